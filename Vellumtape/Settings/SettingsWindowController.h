#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace vt {

class SettingsView;

// The settings window: 440 × 550, titled "vellumtape 설정", closable and resizable (not
// minimizable), centred, holding the form. Closing it emits `closed`.
class SettingsWindowController : public QObject {
    Q_OBJECT
public:
    explicit SettingsWindowController(SettingsView* view, QObject* parent = nullptr);
    ~SettingsWindowController() override;

    QWidget* window() const { return window_; }
    SettingsView* view() const { return view_; }
    // Brings the window to the front and gives it the keyboard.
    void showAndActivate();

signals:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    SettingsView* view_;
    bool closed_ = false;
};

} // namespace vt
