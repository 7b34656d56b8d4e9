/*
 * Translates between the program's shortcuts and the texts GNOME's keyboard settings use:
 * accelerators, entry paths, command lines and string arrays in GVariant text form. The functions
 * hold no state and come largely in pairs, `accelerator` with `shortcutOf` and `stringArray` with
 * `parseStringArray`, so what one writes the other can read back. Both accelerator functions share
 * the key table, and a key or text they cannot translate gives no value instead of a guess.
 */
#include "VellumtapeCore/Shortcuts/GnomeShortcutText.h"

#include <array>
#include <utility>

namespace vt::GnomeShortcutText {
namespace {

// X keysym names, which GNOME's accelerators use.
constexpr std::array<std::pair<int, const char*>, 50> keyNames{{
    {Qt::Key_Space, "space"},        {Qt::Key_Return, "Return"},         {Qt::Key_Enter, "KP_Enter"},
    {Qt::Key_Tab, "Tab"},            {Qt::Key_Escape, "Escape"},         {Qt::Key_Backspace, "BackSpace"},
    {Qt::Key_Delete, "Delete"},      {Qt::Key_Insert, "Insert"},         {Qt::Key_Home, "Home"},
    {Qt::Key_End, "End"},            {Qt::Key_PageUp, "Page_Up"},        {Qt::Key_PageDown, "Page_Down"},
    {Qt::Key_Left, "Left"},          {Qt::Key_Right, "Right"},           {Qt::Key_Up, "Up"},
    {Qt::Key_Down, "Down"},          {Qt::Key_Print, "Print"},           {Qt::Key_Pause, "Pause"},
    {Qt::Key_Exclam, "exclam"},      {Qt::Key_QuoteDbl, "quotedbl"},     {Qt::Key_NumberSign, "numbersign"},
    {Qt::Key_Dollar, "dollar"},      {Qt::Key_Percent, "percent"},       {Qt::Key_Ampersand, "ampersand"},
    {Qt::Key_Apostrophe, "apostrophe"}, {Qt::Key_ParenLeft, "parenleft"}, {Qt::Key_ParenRight, "parenright"},
    {Qt::Key_Asterisk, "asterisk"},  {Qt::Key_Plus, "plus"},             {Qt::Key_Comma, "comma"},
    {Qt::Key_Minus, "minus"},        {Qt::Key_Period, "period"},         {Qt::Key_Slash, "slash"},
    {Qt::Key_Colon, "colon"},        {Qt::Key_Semicolon, "semicolon"},   {Qt::Key_Less, "less"},
    {Qt::Key_Equal, "equal"},        {Qt::Key_Greater, "greater"},       {Qt::Key_Question, "question"},
    {Qt::Key_At, "at"},              {Qt::Key_BracketLeft, "bracketleft"}, {Qt::Key_Backslash, "backslash"},
    {Qt::Key_BracketRight, "bracketright"}, {Qt::Key_AsciiCircum, "asciicircum"}, {Qt::Key_Underscore, "underscore"},
    {Qt::Key_QuoteLeft, "grave"},    {Qt::Key_BraceLeft, "braceleft"},   {Qt::Key_Bar, "bar"},
    {Qt::Key_BraceRight, "braceright"}, {Qt::Key_AsciiTilde, "asciitilde"},
}};

// An entry's path is this folder, the prefix and the name, closed with a slash: "togglePause" ends
// in "custom-keybindings/vellumtape-togglePause/". The prefix is what tells the program's entries
// from the user's own in the same folder.
constexpr const char* entryFolder = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
constexpr const char* entryPrefix = "vellumtape-";

// Quoted for GLib's shell-like parser (g_shell_parse_argv): single quotes, with a single
// quote written as '\''.
QString shellQuoted(const QString& s) {
    // "it's" becomes 'it'\''s': the quoting closes, an escaped quote follows, and the quoting
    // opens again.
    QString out = s;
    out.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

} // namespace

// Ctrl+Shift+R becomes "<Control><Shift>r". Modifiers other than the four tested below are left
// out of the text.
std::optional<QString> accelerator(const Shortcut& shortcut) {
    QString key;
    // Letters are written in lower case, with Shift given only as a modifier. Qt's codes for the
    // digits equal their characters, so those convert directly.
    if (shortcut.key >= Qt::Key_A && shortcut.key <= Qt::Key_Z) key = QChar(u'a' + (shortcut.key - Qt::Key_A));
    else if (shortcut.key >= Qt::Key_0 && shortcut.key <= Qt::Key_9) key = QChar(shortcut.key);
    else if (shortcut.key >= Qt::Key_F1 && shortcut.key <= Qt::Key_F35) key = QStringLiteral("F%1").arg(shortcut.key - Qt::Key_F1 + 1);
    else
        for (const auto& [k, name] : keyNames)
            if (k == shortcut.key) key = QString::fromLatin1(name);
    if (key.isEmpty()) return std::nullopt;
    QString out;
    if (shortcut.modifiers.testFlag(Qt::ControlModifier)) out += QLatin1String("<Control>");
    if (shortcut.modifiers.testFlag(Qt::AltModifier)) out += QLatin1String("<Alt>");
    if (shortcut.modifiers.testFlag(Qt::ShiftModifier)) out += QLatin1String("<Shift>");
    if (shortcut.modifiers.testFlag(Qt::MetaModifier)) out += QLatin1String("<Super>");
    return out + key;
}

// Reads more spellings than `accelerator` writes, in any letter case, since the text may come from
// elsewhere: "<Primary>F5" gives Ctrl+F5. An unknown modifier rejects the whole text, because
// dropping it would yield a different shortcut.
std::optional<Shortcut> shortcutOf(const QString& accelerator) {
    Qt::KeyboardModifiers modifiers;
    QString rest = accelerator.trimmed();
    while (rest.startsWith(QLatin1Char('<'))) {
        const qsizetype end = rest.indexOf(QLatin1Char('>'));
        if (end < 0) return std::nullopt;
        // For "<Alt>" the closing bracket is at 4, so three characters from position 1 are the
        // name.
        const QString mod = rest.mid(1, end - 1).toLower();
        rest = rest.mid(end + 1);
        if (mod == QLatin1String("control") || mod == QLatin1String("ctrl") || mod == QLatin1String("primary") ||
            mod == QLatin1String("ctl"))
            modifiers |= Qt::ControlModifier;
        else if (mod == QLatin1String("alt") || mod == QLatin1String("mod1")) modifiers |= Qt::AltModifier;
        else if (mod == QLatin1String("shift")) modifiers |= Qt::ShiftModifier;
        else if (mod == QLatin1String("super") || mod == QLatin1String("meta") || mod == QLatin1String("mod4"))
            modifiers |= Qt::MetaModifier;
        else return std::nullopt;
    }
    // Modifiers alone, or an empty text, make no shortcut.
    if (rest.isEmpty()) return std::nullopt;
    // Zero stands for "not recognised" until one of the forms fits. The tests against 128 keep out
    // letters and digits beyond ASCII, whose codes would give wrong keys in the sums. A function
    // key must read the same when its number is written back, so "F5" passes and "F05" does not.
    int key = 0;
    if (rest.size() == 1 && rest.at(0).isLetter() && rest.at(0).unicode() < 128)
        key = Qt::Key_A + (rest.at(0).toLower().unicode() - u'a');
    else if (rest.size() == 1 && rest.at(0).isDigit() && rest.at(0).unicode() < 128)
        key = rest.at(0).unicode();
    else if (rest.size() >= 2 && (rest.at(0) == u'F' || rest.at(0) == u'f') && rest.mid(1).toInt() >= 1 &&
             rest.mid(1).toInt() <= 35 && QString::number(rest.mid(1).toInt()) == rest.mid(1))
        key = Qt::Key_F1 + rest.mid(1).toInt() - 1;
    else
        for (const auto& [k, name] : keyNames)
            if (rest.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) key = k;
    if (!key) return std::nullopt;
    return Shortcut{key, modifiers};
}

QString entryPath(const QString& name) {
    return QString::fromLatin1(entryFolder) + QString::fromLatin1(entryPrefix) + name + QLatin1Char('/');
}

bool isOwnEntry(const QString& path) {
    return path.startsWith(QString::fromLatin1(entryFolder) + QString::fromLatin1(entryPrefix));
}

// Both parts are quoted, so a program path with spaces stays one argument.
QString command(const QString& program, const QString& name) {
    return shellQuoted(program) + QStringLiteral(" --hotkey ") + shellQuoted(name);
}

// Gives no value for malformed text, which callers can thus tell from an array that is merely
// empty.
std::optional<QStringList> parseStringArray(const QString& text) {
    QString rest = text.trimmed();
    // GVariant prints an empty string array with its type in front, "@as []", as the brackets
    // alone do not show the element type.
    if (rest.startsWith(QLatin1String("@as"))) rest = rest.mid(3).trimmed();
    if (!rest.startsWith(QLatin1Char('[')) || !rest.endsWith(QLatin1Char(']'))) return std::nullopt;
    rest = rest.mid(1, rest.size() - 2);
    QStringList items;
    int i = 0;
    const auto skipSpace = [&] {
        while (i < rest.size() && rest.at(i).isSpace()) ++i;
    };
    skipSpace();
    while (i < rest.size()) {
        const QChar quote = rest.at(i);
        // Either quote may open an item, because GVariant switches to double quotes for a string
        // that contains a single one. The item must close with the same character.
        if (quote != QLatin1Char('\'') && quote != QLatin1Char('"')) return std::nullopt;
        QString item;
        ++i;
        bool closed = false;
        while (i < rest.size()) {
            const QChar c = rest.at(i++);
            // The character after a backslash is taken as it stands, so an escaped quote does not
            // end the item.
            if (c == QLatin1Char('\\') && i < rest.size()) item += rest.at(i++);
            else if (c == quote) {
                closed = true;
                break;
            } else item += c;
        }
        if (!closed) return std::nullopt;
        items << item;
        skipSpace();
        if (i < rest.size()) {
            // Items must be separated by a comma: ['a' 'b'] is rejected, whereas a comma after the
            // last item is accepted.
            if (rest.at(i) != QLatin1Char(',')) return std::nullopt;
            ++i;
            skipSpace();
        }
    }
    return items;
}

QString stringArray(const QStringList& items) {
    if (items.isEmpty()) return QStringLiteral("@as []");
    QStringList quoted;
    for (const QString& item : items) quoted << string(item);
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString string(const QString& value) {
    QString out = value;
    // Backslashes must be doubled first. In the other order the backslash put before a quote would
    // itself be doubled, and the quote would end the string early.
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

} // namespace vt::GnomeShortcutText
