#pragma once

#include <QString>
#include <qnamespace.h>

#include <optional>

namespace vt {

// One keyboard shortcut: a key (Qt::Key) with Ctrl, Alt, Shift and Super (Qt::MetaModifier).
// Written and stored as text such as "Ctrl+Alt+Super+P".
struct Shortcut {
    int key = 0;
    Qt::KeyboardModifiers modifiers;

    static constexpr Qt::KeyboardModifiers relevantModifiers =
        Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier;

    Shortcut() = default;
    Shortcut(int k, Qt::KeyboardModifiers mods) : key(k), modifiers(mods & relevantModifiers) {}

    // Modifiers in the order Ctrl, Alt, Shift, Super, then the key's name.
    QString text() const;
    // The key alone ("P", "F5", "Space"); empty for a key without a name.
    static QString keyName(int key);
    // The inverse of text(); none for text it does not know.
    static std::optional<Shortcut> parse(const QString& text);
    // A key that can stand in a global shortcut: a named key that is not a modifier.
    static bool isUsableKey(int key);

    friend bool operator==(const Shortcut& a, const Shortcut& b) {
        return a.key == b.key && a.modifiers == b.modifiers;
    }
};

} // namespace vt
