/*
 * Turns the program's arguments into one CommandLine value: what to do, the text to print for it,
 * and the hotkey name if one was given. fromArgv decodes the raw argv, parse decides and fills the
 * value, and answer later prints its text and yields the exit status. parse itself prints nothing
 * and does not exit; a bad argument comes back as a refuse value built by refused. User text
 * quoted in a refusal goes through shown first.
 */
#include "VellumtapeCore/Program/CommandLine.h"

#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Shortcuts/HotkeyAction.h"

#include <QCommandLineParser>

#include <cstdio>

namespace vt {

namespace {

QString helpText(const QString& program) {
    QString names;
    // The negative width pads the name on the right to 12 columns so the titles line up; a longer
    // name is not cut.
    for (HotkeyAction a : HotkeyActions::all)
        names += QStringLiteral("                    %1  %2\n").arg(HotkeyActions::name(a), -12).arg(HotkeyActions::title(a));
    return QStringLiteral("사용법: %1 [옵션]\n"
                          "회의 녹음기 vellumtape를 시작합니다. 이미 실행 중이면 실행 중인 것을 앞으로 불러옵니다.\n"
                          "\n"
                          "옵션:\n"
                          "  --hotkey NAME     단축키의 동작을 시킵니다. vellumtape가 실행 중이 아니면 먼저 시작하고,\n"
                          "                    시작을 마친 뒤 그 동작을 합니다. NAME은 다음 중 하나:\n"
                          "%2"
                          "  -h, --help        이 도움말을 보여 주고 끝냅니다\n"
                          "  -v, --version     버전을 보여 주고 끝냅니다\n")
        .arg(program, names);
}

// An argument as the refusal shows it: control and format characters (escape sequences,
// line breaks, direction overrides) and the backslash written out, so that what the user
// typed can neither break the line nor act on the terminal.
QString shown(const QString& argument) {
    QString out;
    // Walks whole code points, not UTF-16 halves, so a character outside the basic plane is
    // classified once. Each continue in the switch moves on to the next character.
    for (const char32_t c : argument.toUcs4()) {
        switch (c) {
        case U'\\': out += QStringLiteral("\\\\"); continue;
        case U'\n': out += QStringLiteral("\\n"); continue;
        case U'\r': out += QStringLiteral("\\r"); continue;
        case U'\t': out += QStringLiteral("\\t"); continue;
        case U'\x1b': out += QStringLiteral("\\e"); continue;
        default: break;
        }
        const QChar::Category category = QChar::category(c);
        // Private-use characters are not in this list and pass through unchanged.
        const bool hidden = category == QChar::Other_Control || category == QChar::Other_Format ||
                            category == QChar::Separator_Line || category == QChar::Separator_Paragraph ||
                            category == QChar::Other_Surrogate || category == QChar::Other_NotAssigned;
        if (!hidden) {
            out += QString::fromUcs4(&c, 1);
        } else if (c <= 0xff) {
            // Two hex digits at least: the bell, 7, becomes \x07.
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        } else {
            out += QStringLiteral("\\u{%1}").arg(uint(c), 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}

CommandLine refused(const QString& program, const QString& why) {
    CommandLine line;
    line.action = CommandLine::Action::refuse;
    // Both values go into one arg call, so a percent sign followed by a digit inside the reason is
    // not taken for a placeholder.
    line.output = QStringLiteral("%1: %2 (%1 --help 참고)\n").arg(program, why);
    return line;
}

} // namespace

QStringList CommandLine::fromArgv(int argc, char* argv[]) {
    QStringList out;
    // The program name at index 0 is kept, because parse skips the first entry.
    for (int i = 0; i < argc; ++i) out << QString::fromLocal8Bit(argv[i]);
    return out;
}

// Checks run from malformed to valid, and the first match decides. A stray argument is refused
// even beside --help, while help wins over version, and both win over a wrong hotkey name.
CommandLine CommandLine::parse(const QStringList& arguments) {
    const QString program = QStringLiteral("vellumtape");
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption hotkey(QStringLiteral("hotkey"), QString(), QStringLiteral("NAME"));
    parser.addOptions({help, version, hotkey});
    // The options that take no value, given one ("--help=1", "-v=x"): the parser only says
    // that something went wrong, so they are told apart here.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // What follows a bare -- is positional, so an equals sign there gives no option a value.
        if (argument == QStringLiteral("--")) break;
        const qsizetype equals = argument.indexOf(u'=');
        if (equals < 0) continue;
        const QString name = argument.left(equals);
        // --hotkey=NAME also holds an equals sign but is not listed, so it passes on to the
        // parser.
        if (QStringList{QStringLiteral("--help"), QStringLiteral("-h"), QStringLiteral("--version"), QStringLiteral("-v")}
                .contains(name))
            return refused(program, QStringLiteral("%1 뒤에는 값을 붙이지 않습니다: %2").arg(name, shown(argument)));
    }
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            // Only the first unknown name is reported. The parser gives names without dashes, so
            // they are put back by length.
            const QString& name = unknown.constFirst();
            return refused(program, QStringLiteral("알 수 없는 옵션입니다: %1%2")
                                        .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), shown(name)));
        }
        // Reached when parsing failed without an unknown option, as when --hotkey is the last
        // argument.
        return refused(program, QStringLiteral("--hotkey 뒤에 단축키 이름이 없습니다"));
    }
    if (!parser.positionalArguments().isEmpty())
        return refused(program, QStringLiteral("알 수 없는 인자입니다: %1").arg(shown(parser.positionalArguments().constFirst())));
    CommandLine line;
    if (parser.isSet(help)) {
        line.action = Action::help;
        line.output = helpText(program);
        return line;
    }
    if (parser.isSet(version)) {
        line.action = Action::version;
        line.output = program + u' ' + Config::versionOrDev() + u'\n';
        return line;
    }
    if (parser.isSet(hotkey)) {
        // If --hotkey is repeated, value returns the last one.
        line.hotkey = parser.value(hotkey);
        if (!HotkeyActions::allNames().contains(line.hotkey))
            return refused(program, QStringLiteral("알 수 없는 단축키 이름입니다: %1 (%2 중 하나)")
                                        .arg(shown(line.hotkey), HotkeyActions::allNames().join(QStringLiteral(", "))));
    }
    return line;
}

// Returns the exit status: 2 for a refusal, which goes to stderr, otherwise 0. A run value prints
// nothing.
int CommandLine::answer() const {
    switch (action) {
    case Action::run: return 0;
    case Action::help:
    case Action::version: std::fputs(output.toLocal8Bit().constData(), stdout); return 0;
    case Action::refuse: std::fputs(output.toLocal8Bit().constData(), stderr); return 2;
    }
    return 0;
}

} // namespace vt
