#pragma once

#include "VellumtapeCore/Shortcuts/Shortcut.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMessageBox;
class QPushButton;

namespace vt {

class GlobalHotKeys;

// One row that shows and records the global shortcut stored under a name: the title, a
// button with the shortcut (click, then press the new combination; Esc cancels), and a
// clear button. While it records, the global shortcuts rest so the keys reach it. A
// candidate the validation hook refuses is shown in an alert and not stored. When the
// window system refused to give the program the stored shortcut, a note says so.
class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    // Returns the reason to refuse a candidate, or none to accept it.
    using Validator = std::function<std::optional<QString>(const Shortcut&)>;

    ShortcutRecorder(const QString& title, const QString& name, GlobalHotKeys& hotKeys, Validator validator,
                     QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    bool isRecording() const { return recording_; }
    void startRecording();
    void cancelRecording();
    // What a key press while recording does (public for the tests).
    void offer(const Shortcut& candidate);

    QString buttonText() const;
    QString noteText() const;
    // The refusal alert last shown, while it is open.
    QMessageBox* refusalAlert() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void refresh();

    QString name_;
    GlobalHotKeys& hotKeys_;
    Validator validator_;
    QPushButton* button_;
    QPushButton* clear_;
    QLabel* note_;
    bool recording_ = false;
    QPointer<QMessageBox> alert_;
};

} // namespace vt
