#pragma once

#include "VellumtapeCore/Accounts/CalendarReauthModel.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace vt {

class CalendarReauthView;

// The small window that explains a missing calendar permission and signs in again.
// The creator supplies the work; the window knows nothing of sign-in or calendars.
class CalendarReauthWindowController : public QObject {
    Q_OBJECT
public:
    static const QString title; // "캘린더 권한 다시 받기"

    explicit CalendarReauthWindowController(CalendarReauthModel::Work& work, QObject* parent = nullptr);
    ~CalendarReauthWindowController() override;

    QWidget* window() const { return window_.get(); }
    CalendarReauthModel* model() const { return model_; }
    CalendarReauthView* view() const { return view_; }
    // Centres the window, shows it and makes it the key window.
    void show();

signals:
    // The window has closed (emitted from its close; an owner that deletes the controller
    // connects queued).
    void closed();

private:
    class Window;
    CalendarReauthModel* model_;
    std::unique_ptr<QWidget> window_;
    CalendarReauthView* view_;
};

} // namespace vt
