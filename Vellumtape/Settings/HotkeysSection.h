#pragma once

#include "VellumtapeCore/Config/RecordingMode.h"
#include "Vellumtape/Settings/SettingsQuestions.h"
#include "Vellumtape/Shortcuts/ShortcutRecorder.h"

#include <QGroupBox>

class QLabel;
class QPushButton;

namespace vt {

class GlobalHotKeys;

// The "단축키" section: a recorder for each shortcut the mode offers, the reset of all
// three to their defaults and the notes. A shortcut another action already has is refused.
// Where the program's key grabs do not reach every app (GNOME on Wayland), the shortcuts
// can be entered in GNOME's own shortcut settings, after the user said yes.
class HotkeysSection : public QGroupBox, private ShortcutRecorder::Validator {
    Q_OBJECT
public:
    HotkeysSection(RecordingMode mode, GlobalHotKeys& hotKeys, QWidget* parent = nullptr);

    // Draws the section again for another mode.
    void setMode(RecordingMode mode);
    RecordingMode mode() const { return mode_; }

    QList<ShortcutRecorder*> recorders() const { return recorders_; }
    QPushButton* resetButton() const { return reset_; }
    // The manual-only note is shown.
    bool showsManualOnlyNote() const;
    // The note on when and where the shortcuts work in this session.
    QLabel* reachNote() const { return reachNote_; }
    // Enters the shortcuts in GNOME's settings (asking first), or takes them out.
    QPushButton* desktopRouteButton() const { return route_; }

    // Who is asked before the shortcuts are entered in GNOME's settings; `questions`
    // outlives the section; none: the modal question.
    void setQuestions(SettingsQuestions* questions) { questions_ = questions; }

private:
    // A shortcut another action already has is refused.
    std::optional<QString> refusal(const QString& name, const Shortcut& candidate) const override;
    void rebuild();
    void toggleDesktopRoute();

    RecordingMode mode_;
    GlobalHotKeys& hotKeys_;
    SettingsQuestions* questions_ = nullptr;
    QWidget* rows_;
    QList<ShortcutRecorder*> recorders_;
    QPushButton* reset_;
    QLabel* manualNote_;
    QLabel* reachNote_;
    QPushButton* route_;
};

} // namespace vt
