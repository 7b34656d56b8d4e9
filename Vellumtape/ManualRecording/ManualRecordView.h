#pragma once

#include "Vellumtape/ManualRecording/PromptEditor.h"

#include <QPointer>
#include <QTextCursor>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QTextEdit;
class QPushButton;
class QHBoxLayout;
class QToolButton;

namespace vt {

class LevelMeter;
class ManualChatPanel;
class ManualChipEntry;
class ManualRecordModel;
class Preferences;
class RecordDot;

// The content of the manual-recording window: header (record dot, recorded time against
// the three-hour limit, phase caption, live badge and level meter, upload and settings
// buttons), the attendee and keyword chips, the live transcript beside the assistant's
// panel, and the footer that moves the recording through its phases. Redrawn from the
// model on every change; owns no recording logic.
class ManualRecordView : public QWidget {
    Q_OBJECT
public:
    static constexpr int chatPanelWidth = 360;
    static constexpr int highlightMs = 2000;

    // `preferences`: where the assistant's instructions (the prompt editor's) are kept.
    ManualRecordView(ManualRecordModel* model, Preferences& preferences, QWidget* parent = nullptr);

    // Whether the header has the upload button (none until offered), whose press is
    // `uploadFileRequested`.
    void setUploadOffered(bool offered);

    // A link opened from the window's texts: a timestamp link jumps (and counts as
    // handled); a web link goes to the desktop's browser; anything else is dropped.
    bool handleLink(const QUrl& url);
    void jump(double seconds);
    // The sheet with the assistant's instructions (the chat header's button).
    void showPromptEditor();
    PromptEditor* promptEditor() const { return promptEditor_; }
    ManualChatPanel* chatPanel() const { return chat_; }
    std::optional<QUuid> highlighted() const { return highlighted_; }

    // Parts the tests and the practice recording reach.
    ManualRecordModel* model() const { return model_; }
    QPushButton* footerButton(const QString& title) const;
    QLabel* captionLabel() const { return caption_; }
    QLabel* timeLabel() const { return time_; }
    QLabel* footerStatusLabel() const { return status_; }
    QPushButton* settingsPaneButton() const { return paneButton_; }
    QPushButton* uploadButton() const { return upload_; }
    QLabel* badgeLabel() const { return badge_; }
    LevelMeter* levelMeter() const { return meter_; }
    ManualChipEntry* attendeeEntry() const { return attendeeEntry_; }
    ManualChipEntry* keywordEntry() const { return keywordEntry_; }
    QWidget* fields() const { return fields_; }
    QLabel* autofillLabel() const { return autofill_; }
    QToolButton* copyButton() const { return copy_; }
    QTextEdit* transcriptEdit() const { return transcript_; }

signals:
    // The footer's "txt로 저장…", or Ctrl+S while stopped with something to save.
    void saveRequested();
    void newRecordingRequested();
    // The chat header's save button.
    void saveChatRequested();
    // The header's settings button or Ctrl+,.
    void settingsRequested();
    // The header's upload button (see setUploadOffered).
    void uploadFileRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A palette switched while the window is open (light to dark): its texts are drawn again.
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildFields();
    QWidget* buildTranscript();
    QWidget* buildFooter();
    void refresh();
    void refreshFooterButtons();
    void pressReturn();
    void trigger(int action);
    void showTranscript();
    // Brings the transcript's text up to the model's: new committed lines are appended
    // and only the uncommitted tail is replaced, so a selection in committed text stays.
    void updateTranscriptText();
    void appendTranscriptRow(QTextCursor& cursor, const QString& time, const QString& text, bool partial);
    void followTranscriptEnd();
    // Highlights the line `highlighted_` names; returns a cursor at its start.
    QTextCursor markHighlighted();

    QPointer<ManualRecordModel> model_;
    Preferences& preferences_;
    QHBoxLayout* headerRow_ = nullptr;
    QPushButton* settingsButton_ = nullptr;
    RecordDot* dot_ = nullptr;
    QLabel* time_ = nullptr;
    QLabel* limit_ = nullptr;
    QLabel* caption_ = nullptr;
    QLabel* badge_ = nullptr;
    LevelMeter* meter_ = nullptr;
    QPushButton* upload_ = nullptr;
    QWidget* coach_ = nullptr;
    QLabel* coachText_ = nullptr;
    QWidget* fields_ = nullptr;
    QLabel* autofill_ = nullptr;
    ManualChipEntry* attendeeEntry_ = nullptr;
    ManualChipEntry* keywordEntry_ = nullptr;
    QTextEdit* transcript_ = nullptr;
    QLabel* emptyTranscript_ = nullptr;
    QToolButton* copy_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* paneButton_ = nullptr;
    QHBoxLayout* buttonsRow_ = nullptr;
    QWidget* spinner_ = nullptr;
    QLabel* stoppingLabel_ = nullptr;
    QList<QPushButton*> buttons_;
    QString buttonsKey_;
    // What the transcript's document shows: its first `shownLines_` blocks are the
    // model's first lines (the last of them `shownLastLine_`), then the uncommitted tail.
    int shownLines_ = 0;
    QUuid shownLastLine_;
    QString shownPartial_;
    // Whether the transcript keeps its end in view: true while it is scrolled to the end.
    bool followEnd_ = true;
    bool scrollingOurselves_ = false;
    bool mouseSelecting_ = false;
    std::optional<QUuid> highlighted_;
    ManualChatPanel* chat_ = nullptr;
    QPointer<PromptEditor> promptEditor_;
};

} // namespace vt
