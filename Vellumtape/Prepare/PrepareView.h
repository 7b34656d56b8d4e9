#pragma once

#include "VellumtapeCore/Preview/PreviewTranscriber.h"
#include "VellumtapeCore/Prepare/PrepareModel.h"
#include "Vellumtape/Widgets/CoachMarks.h"

#include <QHash>

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QToolButton;

namespace vt {

class ChipField;
class FlowBox;
class KeyCatcher;
class PlaybackButton;
class SegmentListView;
class WaveformView;

// The content of the range selection window, 720 px wide: the headline and notices, the
// timeline, the adjusters and preview of picked files, the channels, the attendee and
// keyword chip fields, and the footer with its actions. It keeps no state of its own:
// everything shown is read from the model, every click calls one of its operations.
class PrepareView : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 720;
    static constexpr double warningSeconds = 10799.5;

    explicit PrepareView(PrepareModel* model, QWidget* parent = nullptr);

    PrepareModel* model() const { return model_; }
    ChipField* attendeeField() const { return attendees_; }
    ChipField* keywordField() const { return keywords_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* sendButton() const { return send_; }
    QLabel* blockerLabel() const { return blocker_; }
    QCheckBox* micBox() const { return mic_; }
    QCheckBox* sysBox() const { return sys_; }
    // The timeline: the segment list for a rewound stretch, the waveform strip for files.
    SegmentListView* segmentList() const { return segmentList_; }
    WaveformView* waveform() const { return waveform_; }

    // Re-reads the model.
    void refresh();

    // The preview's status beside its title: what a running preview waits for, a failure
    // (warning: shown in orange, and with no hourglass, since nothing is waited for), or the
    // number of lines.
    struct PreviewStatus {
        QString text;
        bool warning = false;
        friend bool operator==(const PreviewStatus&, const PreviewStatus&) = default;
    };
    static PreviewStatus previewStatus(bool busy, const PreviewTranscriber::State& transcriber,
                                       const std::optional<QString>& error, qsizetype lines);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildAdjusters();
    QWidget* buildPreview();
    QWidget* buildDetails();
    QWidget* buildFooter();
    QWidget* channelRow(const QString& stream, const QString& label, QCheckBox** box, QLabel** dot);
    void syncFields();
    void refreshPreview();
    void refreshEvents();
    void placeCoach();
    // The bottom of the timeline's column header in this view (0 without a timeline).
    // What the coach bubble of a line leaves readable, in this view's coordinates.
    QList<QRect> readableAround() const;
    int headerBottom() const;
    void publishFirstLine();

    QPointer<PrepareModel> model_;
    SegmentListView* segmentList_ = nullptr;
    WaveformView* waveform_ = nullptr;
    FlowBox* events_ = nullptr;
    QLabel* headline_ = nullptr;
    QLabel* uploadDetail_ = nullptr;
    QLabel* headerWarning_ = nullptr;
    QLabel* apiDisabled_ = nullptr;
    QWidget* reauthRow_ = nullptr;
    QLabel* startLabel_ = nullptr;
    QLabel* lengthLabel_ = nullptr;
    QLabel* adjusterWarning_ = nullptr;
    QLabel* previewStatus_ = nullptr;
    QPushButton* rerun_ = nullptr;
    QTreeWidget* previewList_ = nullptr;
    QLabel* fileSignal_ = nullptr;
    QCheckBox* mic_ = nullptr;
    QCheckBox* sys_ = nullptr;
    QLabel* micDot_ = nullptr;
    QLabel* sysDot_ = nullptr;
    ChipField* attendees_ = nullptr;
    ChipField* keywords_ = nullptr;
    QLabel* keywordNote_ = nullptr;
    QPushButton* send_ = nullptr;
    QLabel* blocker_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* start_ = nullptr;
    KeyCatcher* keys_ = nullptr;
    CoachAnchors* anchors_ = nullptr;
    QHash<CoachTarget, QPointer<CoachBubble>> bubbles_;
};

} // namespace vt
