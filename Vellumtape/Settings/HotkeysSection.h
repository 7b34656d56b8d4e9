#pragma once

#include "Config/RecordingMode.h"

#include <QGroupBox>

class QLabel;
class QPushButton;

namespace vt {

class GlobalHotKeys;
class ShortcutRecorder;

// The "단축키" section: a recorder for each shortcut the mode offers, the reset of all
// three to their defaults and the notes. A shortcut another action already has is refused.
class HotkeysSection : public QGroupBox {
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

private:
    void rebuild();

    RecordingMode mode_;
    GlobalHotKeys& hotKeys_;
    QWidget* rows_;
    QList<ShortcutRecorder*> recorders_;
    QPushButton* reset_;
    QLabel* manualNote_;
};

} // namespace vt
