/*
 * Converts shortcuts between a Qt key with modifiers and stored text such as "Ctrl+Alt+Super+P".
 * Both directions read the same two tables, so a name changed there changes what is written and
 * what is understood, and text stored under the old name no longer parses. Keys outside the tables
 * are function keys or single ASCII characters, whose rules are repeated in keyName and parse and
 * must stay in step.
 */
#include "VellumtapeCore/Shortcuts/Shortcut.h"

#include <array>
#include <utility>

namespace vt {
namespace {

struct NamedKey {
    int key;
    const char* name;
};

constexpr std::array<NamedKey, 18> namedKeys{{
    {Qt::Key_Space, "Space"},      {Qt::Key_Return, "Return"},   {Qt::Key_Enter, "Enter"},
    {Qt::Key_Tab, "Tab"},          {Qt::Key_Escape, "Esc"},      {Qt::Key_Backspace, "Backspace"},
    {Qt::Key_Delete, "Del"},       {Qt::Key_Insert, "Ins"},      {Qt::Key_Home, "Home"},
    {Qt::Key_End, "End"},          {Qt::Key_PageUp, "PgUp"},     {Qt::Key_PageDown, "PgDown"},
    {Qt::Key_Left, "Left"},        {Qt::Key_Right, "Right"},     {Qt::Key_Up, "Up"},
    {Qt::Key_Down, "Down"},        {Qt::Key_Print, "Print"},     {Qt::Key_Pause, "Pause"},
}};

// The order here is the order in which text() writes the modifiers.
constexpr std::array<std::pair<Qt::KeyboardModifier, const char*>, 4> modifierNames{{
    {Qt::ControlModifier, "Ctrl"},
    {Qt::AltModifier, "Alt"},
    {Qt::ShiftModifier, "Shift"},
    {Qt::MetaModifier, "Super"},
}};

} // namespace

QString Shortcut::keyName(int key) {
    // Key_F1 to Key_F35 are consecutive, so Key_F12 gives 11 + 1, "F12".
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    for (const NamedKey& k : namedKeys)
        if (k.key == key) return QString::fromLatin1(k.name);
    // Printable ASCII (Qt names letters by their capital): the character itself.
    if (key > 0x20 && key < 0x7f && !(key >= 'a' && key <= 'z')) return QString(QChar(key));
    return {};
}

bool Shortcut::isUsableKey(int key) { return !keyName(key).isEmpty(); }

QString Shortcut::text() const {
    QString out;
    for (const auto& [mod, name] : modifierNames)
        if (modifiers.testFlag(mod)) out += QString::fromLatin1(name) + u'+';
    return out + keyName(key);
}

std::optional<Shortcut> Shortcut::parse(const QString& text) {
    QString rest = text;
    Qt::KeyboardModifiers mods;
    // Passes repeat until one strips nothing, so modifiers may come in any order: "Super+Ctrl+P"
    // loses "Super+" in the first pass and "Ctrl+" in the second. A repeated modifier just sets
    // the same flag again.
    for (bool found = true; found;) {
        found = false;
        for (const auto& [mod, name] : modifierNames) {
            const QString prefix = QString::fromLatin1(name) + u'+';
            // The strict size test leaves at least one character for the key, so "Ctrl++" parses
            // as Ctrl with the plus key.
            if (rest.size() > prefix.size() && rest.startsWith(prefix)) {
                mods |= mod;
                rest = rest.mid(prefix.size());
                found = true;
            }
        }
    }
    // Single characters are settled before the function keys, so "F" is the letter and "F1" the
    // function key.
    if (rest.size() == 1) {
        const int code = rest.at(0).unicode();
        if (code > 0x20 && code < 0x7f && !(code >= 'a' && code <= 'z')) return Shortcut(code, mods);
        return std::nullopt;
    }
    if (rest.size() > 1 && rest.startsWith(u'F')) {
        bool ok = false;
        const int n = rest.mid(1).toInt(&ok);
        if (ok && n >= 1 && n <= 35) return Shortcut(Qt::Key_F1 + n - 1, mods);
    }
    for (const NamedKey& k : namedKeys)
        if (rest == QLatin1String(k.name)) return Shortcut(k.key, mods);
    return std::nullopt;
}

} // namespace vt
