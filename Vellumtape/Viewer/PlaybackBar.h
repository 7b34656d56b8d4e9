#pragma once

#include "VellumtapeCore/Session/SessionModel.h"

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

namespace vt {

// The scrub track of the playback bar: every line as a segment in its speaker's colour,
// dim ahead of the playhead and full behind it, and a thumb on the playhead. `touched`
// comes before the scrub or the step the user's press or key starts.
class PlaybackTrack : public QWidget {
    Q_OBJECT
public:
    explicit PlaybackTrack(SessionModel* model, QWidget* parent = nullptr);

    struct Span {
        double x = 0;
        double w = 0;
    };
    // Where a line of start…end goes on a track of the width.
    static Span span(double start, double end, double duration, double width);
    double timeAt(double x) const;
    void step(double by);

signals:
    void touched();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The lines drawn once per layer (dim ahead of the playhead, full behind it) and kept
    // until the lines, the deleted set or the size change: a frame of playback only blits
    // them, whatever the number of lines.
    struct Segments {
        QList<Utterance> utterances;
        QSet<QUuid> excluded;
        double duration = -1;
        QSize size;
        qreal ratio = 0;
        QImage dim;
        QImage full;
    };
    const Segments& segments();

    QPointer<SessionModel> model_;
    Segments segments_;
};

// Play/pause, elapsed time, the scrub track and the total time. `touched` comes before
// whatever the user does to the playback here.
class PlaybackBar : public QWidget {
    Q_OBJECT
public:
    explicit PlaybackBar(SessionModel* model, QWidget* parent = nullptr);
    void refresh();
    PlaybackTrack* track() const { return track_; }
    QToolButton* button() const { return button_; }

signals:
    void touched();

private:
    QPointer<SessionModel> model_;
    QToolButton* button_;
    QLabel* elapsed_;
    PlaybackTrack* track_;
    QLabel* total_;
};

} // namespace vt
