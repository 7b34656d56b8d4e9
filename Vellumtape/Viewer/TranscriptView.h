#pragma once

#include "VellumtapeCore/Send/SendModel.h"
#include "VellumtapeCore/Session/SessionModel.h"
#include "Vellumtape/Viewer/TranscriptCoach.h"
#include "Vellumtape/Viewer/TranscriptListView.h"
#include "Vellumtape/Viewer/TranscriptViewState.h"
#include "Vellumtape/Widgets/CoachMarks.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QFrame;

namespace vt {

class PlaybackBar;
class SendFooterView;
class SpeakerPanel;

// The whole content of a session window: a header, the phase's page (composing, uploading,
// transcribing, failed, the transcript list or its empty page) with the speaker panel
// beside it, the playback bar and the footer (line selection, or the copy and save
// controls, inside the send footer when the window has a send model). Follows its model by
// its signals. The save menu's two entries ask the owner by `saveRequested` and
// `saveAudioRequested`.
class TranscriptView : public QWidget, public TranscriptCoach::Places, public TranscriptListView::Panel {
    Q_OBJECT
public:
    explicit TranscriptView(SessionModel* model, SendModel* send = nullptr, QWidget* parent = nullptr);

    static QString headerText(const SessionModel& model);
    SessionModel* model() const { return model_; }
    bool canEdit() const;
    bool showsSpeakerPanel() const override;
    std::optional<QString> panelSelection() const override;
    TranscriptViewState& state() { return state_; }

    // The space bar of the window.
    void spacePressed();
    void openRename(const QString& speakerId);
    void beginSelecting();

    TranscriptListView* list() const { return list_; }
    SpeakerPanel* panel() const { return panel_; }
    PlaybackBar* playbackBar() const { return bar_; }
    QStackedWidget* pages() const { return pages_; }
    QPushButton* copyButton() const { return copy_; }
    SendFooterView* sendFooter() const { return sendFooter_; }
    QToolButton* saveButton() const { return save_; }
    QPushButton* deleteButton() const { return deleteSelected_; }
    QPushButton* checkSpeakersButton() const { return checkSpeakers_; }
    QPushButton* selectButton() const { return select_; }
    QLabel* countsLabel() const { return counts_; }
    QLabel* pageTitle() const { return busyTitle_; }
    // The practice coaching (sample sessions only).
    TranscriptCoach* coach() const { return coach_; }
    // Where a coach target is, in this view's coordinates; nothing when it is not on screen.
    std::optional<TranscriptCoach::Anchor> coachAnchor(CoachTarget target) const override;
    QList<QRect> coachReadableRects() const override;

signals:
    void saveRequested();
    void saveAudioRequested();

public slots:
    void refresh();
    void refreshPlayback();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildBusyPage();
    QWidget* buildFailedPage();
    QWidget* buildEmptyPage();
    QWidget* buildFooter();
    void refreshFooter();

    QPointer<SessionModel> model_;
    TranscriptViewState state_;
    std::optional<QString> lastScrollTarget_;

    QLabel* badge_ = nullptr;
    QLabel* header_ = nullptr;
    QLabel* counts_ = nullptr;
    QPushButton* checkSpeakers_ = nullptr;
    QPushButton* select_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLabel* busyTitle_ = nullptr;
    QLabel* busyDetail_ = nullptr;
    QLabel* busyHint_ = nullptr;
    QWidget* busySpinner_ = nullptr;
    QLabel* failedMessage_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* copyError_ = nullptr;
    TranscriptListView* list_ = nullptr;
    QFrame* panelDivider_ = nullptr;
    SpeakerPanel* panel_ = nullptr;
    QFrame* barDivider_ = nullptr;
    PlaybackBar* bar_ = nullptr;
    QStackedWidget* footer_ = nullptr;
    QLabel* footerHint_ = nullptr;
    QPushButton* deleteSelected_ = nullptr;
    QPushButton* copy_ = nullptr;
    QToolButton* save_ = nullptr;
    QAction* saveText_ = nullptr;
    QAction* saveAudio_ = nullptr;
    QPointer<SendModel> send_;
    SendFooterView* sendFooter_ = nullptr;
    TranscriptCoach* coach_ = nullptr;
};

} // namespace vt
