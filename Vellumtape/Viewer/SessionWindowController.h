#pragma once

#include "VellumtapeCore/Send/SendModel.h"
#include "VellumtapeCore/Session/SessionModel.h"
#include "VellumtapeCore/Support/CancelToken.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace vt {

class KeyCatcher;
struct AppServices;
class SessionWindowController;
class TranscriptView;

// The session window: asks its controller before it closes.
class SessionWindow : public QWidget {
    Q_OBJECT
public:
    explicit SessionWindow(SessionWindowController* controller);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    SessionWindowController* controller_;
};

// What a session window asks before it closes, answered by the send model and a warning
// alert unless its owner (a test) hands in other answers.
class SessionCloseQuestions {
public:
    virtual ~SessionCloseQuestions() = default;
    // Whether `send`, the window's, is under way (the window then refuses to close).
    virtual bool isSending(const SendModel& send) const = 0;
    // A close alert: the first button (`stay`) keeps the window; true when the second
    // (`close`) was chosen.
    virtual bool closeAnyway(const QString& message, const QString& informative, const QString& stay,
                             const QString& close) = 0;
};

// One capture's window: owns the session model and the window, keeps the title on the
// capture's start, decides whether a close may go ahead (asking where a result would be
// lost, refusing with a shake where closing must wait), and on close cancels the work tied
// to the window and has the model delete its working folder.
class SessionWindowController : public QObject {
    Q_OBJECT
public:
    // Takes ownership of the model. Builds the window and its send model (the send targets
    // in the services' preferences with the workflow URL rule of the build, the account's
    // e-mail, id token and Drive, the services' media layer for the trimmer); does not
    // show the window.
    SessionWindowController(SessionModel* model, const AppServices& services, QObject* parent = nullptr);
    // The send model over `store` with `send`'s outside world (what it leaves empty is
    // the real one, SendDependencies; without its media the audio export fails).
    SessionWindowController(SessionModel* model, SendModel::Dependencies send, SendTargetStore store,
                            QObject* parent = nullptr);
    ~SessionWindowController() override;

    SessionModel* model() const { return model_; }
    QWidget* window() const { return window_.get(); }
    TranscriptView* view() const { return view_; }
    SendModel* sendModel() const { return send_; }

    // The job the opener runs for this window (composition and upload); cancelled on close.
    std::optional<CancelSource> work;
    // Who answers the questions before a close (kept by the caller, outliving the window);
    // none: the send model and a warning alert.
    void setCloseQuestions(SessionCloseQuestions* questions) { questions_ = questions; }

    QString title() const;
    // Shows the window, brings it to the front and makes it key.
    void present();
    // Points the user at an open tutorial window.
    void nudge();
    void shake();
    bool windowShouldClose();
    void windowWillClose();

signals:
    // The window has closed and its work is cancelled: the last thing a close does (an
    // owner that deletes the controller connects queued or deletes it later).
    void closed();

private:
    void applyTitle();
    bool isSending() const;
    bool closeAnyway(const QString& message, const QString& informative, const QString& stay, const QString& close);

    SessionModel* model_;
    const AudioMedia* media_; // the send's, for the audio export
    SendModel* send_ = nullptr;
    std::unique_ptr<SessionWindow> window_;
    TranscriptView* view_ = nullptr;
    KeyCatcher* keys_ = nullptr;
    SessionCloseQuestions* questions_ = nullptr;
    bool closed_ = false;
};

} // namespace vt
