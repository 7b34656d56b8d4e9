#pragma once

#include <QObject>
#include "VellumtapeCore/Prepare/PrepareModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace vt {

class KeyCatcher;
class PrepareView;

// The range selection window: one window for one model. It sizes itself to its content
// (width 720, height the stored "prepare.windowHeight" or more), remembers the height the
// user resizes it to, refuses the close button while audio is being saved or sent, and
// closes the model when the window closes.
class PrepareWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr const char* heightKey = "prepare.windowHeight";
    static constexpr int minimumHeight = 420;

    explicit PrepareWindowController(PrepareModel* model, QObject* parent = nullptr);
    ~PrepareWindowController() override;

    QWidget* window() const { return window_; }
    PrepareView* view() const { return view_; }
    PrepareModel* model() const { return model_; }

    void show();
    // The sizing rule: width 720 and the stored height (never below the fitting height),
    // or the fitting size for a practice window or without a stored height.
    QSize contentSize() const;

    // The window's delegate calls, also for tests.
    bool shouldClose() const;
    void willClose(bool byUser);
    void userResized();

private:
    class Window;
    QPointer<PrepareModel> model_;
    QPointer<QWidget> window_;
    PrepareView* view_ = nullptr;
    KeyCatcher* keys_ = nullptr;
    QMetaObject::Connection pendingCancel_;
};

} // namespace vt
