#pragma once

#include "VellumtapeCore/Shortcuts/Shortcut.h"

#include <QPointer>
#include <QWidget>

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
    // What the recorder asks its owner of a candidate.
    class Validator {
    public:
        virtual ~Validator() = default;
        // The reason to refuse `candidate` for the shortcut stored under `name`, or none to accept it.
        virtual std::optional<QString> refusal(const QString& name, const Shortcut& candidate) const = 0;
    };

    // `validator` outlives the recorder; none: every candidate is taken.
    ShortcutRecorder(const QString& title, const QString& name, GlobalHotKeys& hotKeys, const Validator* validator,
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
    const Validator* validator_;
    QPushButton* button_;
    QPushButton* clear_;
    QLabel* note_;
    bool recording_ = false;
    QPointer<QMessageBox> alert_;
};

} // namespace vt
