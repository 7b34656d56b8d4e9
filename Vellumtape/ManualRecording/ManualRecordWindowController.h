#pragma once

#include "Vellumtape/ManualRecording/ManualRecordView.h"
#include "Vellumtape/ManualRecording/ManualRecordCloseQuestion.h"

#include <QObject>
#include <QWidget>

#include <functional>
#include <memory>

namespace vt {

class ManualRecordModel;

// The manual-recording window around a model (the controller's, or the practice
// recording's). Asks before it closes while a recording is active.
class ManualRecordWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int contentWidth = 1000;
    static constexpr int contentHeight = 640;

    // Takes the model (reparented to this controller).
    // The view's buttons are told by its signals (view()).
    ManualRecordWindowController(ManualRecordModel* model, Preferences& preferences, QObject* parent = nullptr);
    ~ManualRecordWindowController() override;

    QWidget* window() const { return window_.get(); }
    ManualRecordModel* model() const { return model_; }
    ManualRecordView* view() const { return view_; }

    // Asked while the model is recording or paused; none: the window closes.
    void setCloseQuestion(ManualRecordCloseQuestion* question) { closeQuestion_ = question; }
    bool windowShouldClose() const;
    // The window has been closed: from the close on, before the queued closed() is heard.
    bool isClosed() const { return closed_; }
    // Centres the window (first time), shows it and makes it key and front.
    void show();

signals:
    // The window has closed (emitted from its close; an owner that deletes the controller
    // connects queued).
    void closed();

private:
    class Window;
    ManualRecordModel* model_;
    std::unique_ptr<QWidget> window_;
    ManualRecordView* view_;
    ManualRecordCloseQuestion* closeQuestion_ = nullptr;
    bool placed_ = false;
    bool closed_ = false;
};

} // namespace vt
