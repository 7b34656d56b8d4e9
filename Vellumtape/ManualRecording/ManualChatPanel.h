#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace vt {

class ManualRecordModel;

// The assistant's column of the manual-recording window: the header (copy, save, the
// prompt editor), the conversation (questions at the right, answers in titled blocks
// whose time stamps are links, a spinner while waiting, a failure with "다시") and the
// question field. Reads the model and calls its ask() and retryLast(); nothing else.
class ManualChatPanel : public QWidget {
    Q_OBJECT
public:
    static const QString summaryQuestion; // "요약해줘"

    ManualChatPanel(ManualRecordModel* model, QWidget* parent = nullptr);

    void refresh();

    // Parts the tests reach.
    QToolButton* copyButton() const { return copy_; }
    QToolButton* saveButton() const { return save_; }
    QToolButton* promptButton() const { return prompt_; }
    QPushButton* summaryButton() const { return summary_; }
    QLineEdit* questionField() const { return question_; }
    QPushButton* sendButton() const { return send_; }
    QWidget* messageList() const { return list_; }
    QScrollArea* scrollArea() const { return scroll_; }

signals:
    // The header's save button.
    void saveChatRequested();
    // The header's button of the assistant's instructions.
    void promptEditorRequested();
    // A link clicked in an answer.
    void linkActivated(const QUrl& url);

protected:
    // A palette switched while the panel is open: the messages are drawn again in its colours.
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildEmptyState();
    QWidget* buildInput();
    void rebuildMessages();
    QWidget* bubble(int index);
    void askSummary();

    QPointer<ManualRecordModel> model_;
    QToolButton* copy_ = nullptr;
    QToolButton* save_ = nullptr;
    QToolButton* prompt_ = nullptr;
    QStackedWidget* area_ = nullptr;
    QPushButton* summary_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QLineEdit* question_ = nullptr;
    QPushButton* send_ = nullptr;
    QString shownKey_;
    qsizetype shownCount_ = -1;
    bool scrollPending_ = false;
};

} // namespace vt
