/*
 * Draws a session's lines along a time axis and turns mouse and key input on it into scrubbing and
 * skipping on the model, beside a play button and two time labels. The model holds the playback
 * state: input handlers change it there, and refresh() reads it back into the widgets and
 * schedules a repaint of the track. The track paints from two cached images, so a moving playhead
 * changes just the clip between them. The touched signal of the track is passed on by the bar, so
 * a listener needs to connect to the bar alone.
 */
#include "Vellumtape/Viewer/PlaybackBar.h"

#include "Vellumtape/Viewer/SpeakerPalette.h"
#include "Vellumtape/Widgets/SecondaryText.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <vector>

namespace vt {

PlaybackTrack::PlaybackTrack(SessionModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    setFixedHeight(20);
    setMinimumWidth(60);
    setAccessibleName(QStringLiteral("재생 위치"));
}

// Scales times to pixels. On a track 600 wide with a duration of 3600, a line from 1800 to 1860
// gives x 300 and width 10. A line of 6 would be 1 pixel wide and is widened to 3, but never past
// the right edge: at x 599 it gets 1. A line starting beyond the duration ends up with width 0.
PlaybackTrack::Span PlaybackTrack::span(double start, double end, double duration, double width) {
    // Written as negations so that a NaN is turned away too, before the division.
    if (!(duration > 0) || !(width > 0)) return {0, 0};
    const double s = width / duration;
    const double x = s * start;
    double w = std::max(s * std::max(end - start, 0.0), 3.0);
    w = std::min(w, width - x);
    return {x, std::max(w, 0.0)};
}

// The inverse of the scaling in span(). The position is clamped first, so a drag beyond either end
// gives 0 or the full duration; x 150 of 600 with a duration of 3600 gives 900.
double PlaybackTrack::timeAt(double x) const {
    const double w = width();
    if (!model_ || !(w > 0)) return 0;
    return std::clamp(x, 0.0, w) / w * model_->duration();
}

// Returns the cached layers, redrawing them when something they depend on has changed. The model
// must be there, which paintEvent checks before calling.
const PlaybackTrack::Segments& PlaybackTrack::segments() {
    const QList<Utterance>& utterances = model_->utterances();
    const QSet<QUuid>& excluded = model_->excluded();
    const double duration = model_->duration();
    const qreal ratio = devicePixelRatioF();
    Segments& c = segments_;
    // The kept copy shares its data with the model's list, so this is a pointer comparison and not
    // a walk over the lines. Holding the copy also makes any edit of the list detach to new data,
    // which is what shows up here as a change. The pixel ratio counts because the window can move
    // to another screen.
    if (c.utterances.isSharedWith(utterances) && c.excluded == excluded && c.duration == duration && c.size == size() &&
        c.ratio == ratio)
        return c;
    c.utterances = utterances;
    c.excluded = excluded;
    c.duration = duration;
    c.size = size();
    c.ratio = ratio;

    const double w = width();
    const double mid = height() / 2.0;
    // Lines of one speaker and state that touch on screen are drawn as one rounded bar: three
    // hours hold thousands of lines on a few hundred pixels.
    struct Run {
        double x = 0;
        double right = 0;
        int speaker = 0;
        bool deleted = false;
    };
    std::vector<Run> runs;
    runs.reserve(size_t(utterances.size()));
    for (const Utterance& u : utterances) {
        const Span s = span(u.start, u.end, duration, w);
        // Lines without a visible part make no bar.
        if (s.w <= 0) continue;
        const int speaker = model_->speakerIndex(u.speakerId);
        const bool deleted = excluded.contains(u.id);
        if (!runs.empty()) {
            Run& last = runs.back();
            // Only the latest run is compared, so a line of another speaker or state in between
            // starts a new bar. With a run ending at 100, a line at 100.4 joins it and one at
            // 100.6 does not.
            if (last.speaker == speaker && last.deleted == deleted && s.x <= last.right + 0.5) {
                // The line may end before the run does, so the larger end is kept.
                last.right = std::max(last.right, s.x + s.w);
                continue;
            }
        }
        runs.push_back({s.x, s.x + s.w, speaker, deleted});
    }
    const auto drawSegments = [&](double layerOpacity) {
        // The image is allocated in device pixels. Setting its ratio next lets the painter below
        // work in the widget's logical coordinates and keeps the bars sharp on scaled screens.
        QImage layer(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(ratio);
        layer.fill(Qt::transparent);
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        for (const Run& r : runs) {
            QColor color = SpeakerPalette::color(r.speaker);
            // Deleted lines are fainter in both layers: 0.22 in the full one and 0.28 * 0.22,
            // about 0.06, in the dim one.
            color.setAlphaF(float(layerOpacity * (r.deleted ? 0.22 : 1.0)));
            p.setBrush(color);
            const double rw = r.right - r.x;
            // A bar a few pixels wide shows no corner: a plain rectangle spares the curves.
            if (rw < 8) p.drawRect(QRectF(r.x, mid - 3.5, rw, 7));
            else p.drawRoundedRect(QRectF(r.x, mid - 3.5, rw, 7), 3.5, 3.5);
        }
        return layer;
    };
    c.dim = drawSegments(0.28);
    c.full = drawSegments(1.0);
    return c;
}

void PlaybackTrack::paintEvent(QPaintEvent*) {
    if (!model_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const double w = width();
    const double mid = height() / 2.0;
    const double duration = model_->duration();
    // Without a duration the thumb rests at the left end; otherwise a time outside the recording
    // is held at the nearer end.
    const double progress = duration > 0 ? std::clamp(model_->currentTime() / duration, 0.0, 1.0) : 0;
    QColor rail = palette().color(QPalette::WindowText);
    rail.setAlphaF(0.16f);
    p.setPen(Qt::NoPen);
    p.setBrush(rail);
    p.drawRoundedRect(QRectF(0, mid - 3.5, w, 7), 3.5, 3.5);

    const Segments& layers = segments();
    p.drawImage(QPointF(0, 0), layers.dim);
    // The full layer is clipped to the played part. The clip must be undone before the thumb is
    // drawn, or its right half would be cut off.
    p.save();
    p.setClipRect(QRectF(0, 0, w * progress, height()));
    p.drawImage(QPointF(0, 0), layers.full);
    p.restore();

    const double cx = w * progress;
    p.setBrush(QColor(0, 0, 0, 46));
    p.drawEllipse(QPointF(cx, mid + 0.5), 5.5, 5.5);
    p.setBrush(palette().color(QPalette::Base));
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.5f);
    p.setPen(QPen(border, 0.5));
    p.drawEllipse(QPointF(cx, mid), 5.25, 5.25);
}

void PlaybackTrack::mousePressEvent(QMouseEvent* event) {
    if (!model_ || event->button() != Qt::LeftButton) return;
    // A scrub already running is continued, so touched is emitted once at its start.
    if (!model_->isScrubbing()) {
        emit touched();
        model_->beginScrub();
    }
    model_->scrub(timeAt(event->position().x()));
}

void PlaybackTrack::mouseMoveEvent(QMouseEvent* event) {
    if (!model_ || !(event->buttons() & Qt::LeftButton)) return;
    // A drag can arrive with no scrub running, for example when the model ended it meanwhile; it
    // then starts one as a press does.
    if (!model_->isScrubbing()) {
        emit touched();
        model_->beginScrub();
    }
    model_->scrub(timeAt(event->position().x()));
}

void PlaybackTrack::mouseReleaseEvent(QMouseEvent* event) {
    if (!model_ || event->button() != Qt::LeftButton) return;
    // The release position is applied before the scrub ends, so the last move is not lost.
    model_->scrub(timeAt(event->position().x()));
    model_->endScrub();
}

void PlaybackTrack::step(double by) {
    if (!model_) return;
    emit touched();
    model_->skip(by);
}

void PlaybackTrack::keyPressEvent(QKeyEvent* event) {
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // Shift makes the step finer, 1 instead of 5.
    if (event->key() == Qt::Key_Left) step(shift ? -1 : -5);
    else if (event->key() == Qt::Key_Right) step(shift ? 1 : 5);
    else {
        // Other keys go to the base class, which leaves them unaccepted so that the parent can
        // handle them.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

PlaybackBar::PlaybackBar(SessionModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(10);
    button_ = new QToolButton(this);
    button_->setAutoRaise(true);
    button_->setFixedWidth(24);
    connect(button_, &QToolButton::clicked, this, [this] {
        if (!model_) return;
        emit touched();
        model_->togglePlayback();
    });
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(9);
    const auto timeLabel = [&](Qt::Alignment align) {
        auto* label = new QLabel(this);
        label->setFont(mono);
        label->setAlignment(align | Qt::AlignVCenter);
        label->setMinimumWidth(46);
        SecondaryText::apply(label);
        return label;
    };
    elapsed_ = timeLabel(Qt::AlignRight);
    track_ = new PlaybackTrack(model, this);
    connect(track_, &PlaybackTrack::touched, this, &PlaybackBar::touched);
    total_ = timeLabel(Qt::AlignLeft);
    row->addWidget(button_);
    row->addWidget(elapsed_);
    row->addWidget(track_, 1);
    row->addWidget(total_);
    refresh();
}

// Nothing in the constructor subscribes to the model's changes, so this has to be called after
// them for the controls to follow.
void PlaybackBar::refresh() {
    if (!model_) return;
    button_->setText(model_->isPlaying() ? QStringLiteral("\u275A\u275A") : QStringLiteral("\u25B6"));
    button_->setToolTip(model_->isPlaying() ? QStringLiteral("일시정지") : QStringLiteral("재생"));
    elapsed_->setText(SessionModel::timeString(model_->currentTime()));
    total_->setText(SessionModel::timeString(model_->duration()));
    // An empty recording takes no keyboard focus, so the arrow keys have nothing to step through.
    track_->setFocusPolicy(model_->duration() > 0 ? Qt::StrongFocus : Qt::NoFocus);
    // Built from the label texts, so it must come after they are set.
    track_->setAccessibleDescription(elapsed_->text() + QStringLiteral(" / ") + total_->text());
    track_->update();
}

} // namespace vt
