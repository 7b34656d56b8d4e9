#include "VellumtapeCore/Program/CommandLine.h"


#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vt;
using Action = CommandLine::Action;

TEST(CommandLine, OptionsAndHotKeyNamesAreReadOrRefused) {
    struct Case {
        QStringList arguments;
        Action action;
        QString hotkey;
        QString outputHas;
    };
    const QList<Case> cases{
        {{}, Action::run, {}, {}},
        {{"--hotkey", "uploadFile"}, Action::run, "uploadFile", {}},
        {{"--hotkey=togglePause"}, Action::run, "togglePause", {}},
        {{"--help"}, Action::help, {}, "--hotkey NAME"},
        {{"-h"}, Action::help, {}, "showSettings"},
        {{"--version"}, Action::version, {}, "vellumtape "},
        {{"-v"}, Action::version, {}, "vellumtape "},
        {{"--hotkey", "upload"}, Action::refuse, {}, "알 수 없는 단축키 이름입니다: upload"},
        {{"--hotkey"}, Action::refuse, {}, "--hotkey 뒤에"},
        {{"--verbose"}, Action::refuse, {}, "알 수 없는 옵션입니다: --verbose"},
        {{"-x"}, Action::refuse, {}, "알 수 없는 옵션입니다: -x"},
        {{"meeting.m4a"}, Action::refuse, {}, "알 수 없는 인자입니다: meeting.m4a"},
        // An option that takes no value, given one, is told as that.
        {{"--help=1"}, Action::refuse, {}, "--help 뒤에는 값을 붙이지 않습니다: --help=1"},
        {{"--version=yes"}, Action::refuse, {}, "--version 뒤에는 값을 붙이지 않습니다: --version=yes"},
        {{"-h=x"}, Action::refuse, {}, "-h 뒤에는 값을 붙이지 않습니다: -h=x"},
        // What was typed is shown, never sent to the terminal as it is.
        {{"a\x1b[2Jb"}, Action::refuse, {}, "알 수 없는 인자입니다: a\\e[2Jb"},
        {{"two\nlines\r"}, Action::refuse, {}, "알 수 없는 인자입니다: two\\nlines\\r"},
        {{"--x\ty"}, Action::refuse, {}, "알 수 없는 옵션입니다: --x\\ty"},
        {{"--hotkey", "up\x07\x7f"}, Action::refuse, {}, "알 수 없는 단축키 이름입니다: up\\x07\\x7f"},
        {{QString::fromUtf8("\u202Eevil\u2028")}, Action::refuse, {}, "알 수 없는 인자입니다: \\u{202e}evil\\u{2028}"},
        {{QString::fromUtf8("회의\\록")}, Action::refuse, {}, QString::fromUtf8("알 수 없는 인자입니다: 회의\\\\록")},
    };
    for (const Case& c : cases) {
        const CommandLine line = CommandLine::parse(QStringList{"/usr/bin/vellumtape"} + c.arguments);
        const std::string what = c.arguments.join(' ').toStdString();
        EXPECT_EQ(line.action, c.action) << what;
        EXPECT_EQ(line.hotkey, c.hotkey) << what;
        EXPECT_TRUE(line.output.contains(c.outputHas)) << what << ": " << line.output.toStdString();
        // A refusal is one line of nothing but printable text.
        if (c.action == Action::refuse) {
            EXPECT_EQ(line.output.count(u'\n'), 1) << what;
            for (const QChar ch : line.output.chopped(1))
                EXPECT_TRUE(ch.isPrint()) << what << ": U+" << std::hex << int(ch.unicode());
        }
    }
    // Every hot-key name is listed in the help.
    const QString help = CommandLine::parse({"vellumtape", "--help"}).output;
    for (const char* name : {"togglePause", "uploadFile", "showSettings"}) EXPECT_TRUE(help.contains(name)) << name;
    // With no copy running, `--hotkey` starts the program, and the help says so.
    EXPECT_TRUE(help.contains(QStringLiteral("vellumtape가 실행 중이 아니면 먼저 시작하고"))) << help.toStdString();
}

// The program itself: help and version come back at once and touch nothing; a wrong
// option ends with a non-zero exit and one line on standard error.
TEST(CommandLine, TheProgramAnswersAndEndsWithoutStarting) {
    QTemporaryDir home;
    struct Case {
        QStringList arguments;
        int exit;
        const char* stdoutHas;
        const char* stderrHas;
    };
    for (const Case& c : {Case{{"--help"}, 0, "--hotkey NAME", ""}, Case{{"--version"}, 0, "vellumtape ", ""},
                          Case{{"--no-such"}, 2, "", "--no-such"}, Case{{"--hotkey", "nope"}, 2, "", "nope"},
                          Case{{"--help=1"}, 2, "", "--help 뒤에는 값을 붙이지 않습니다"},
                          Case{{"title\x1b]0;x\x07\n"}, 2, "", "title\\e]0;x\\x07\\n (vellumtape --help 참고)\n"}}) {
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", home.path());
        env.remove("DISPLAY");
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(VT_BINARY_DIR "/Vellumtape/vellumtape"), c.arguments);
        ASSERT_TRUE(app.waitForFinished(10000)) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), c.exit) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(QString::fromUtf8(app.readAllStandardOutput()).contains(QString::fromUtf8(c.stdoutHas)));
        const QString err = QString::fromUtf8(app.readAllStandardError());
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.stderrHas))) << err.toStdString();
        EXPECT_FALSE(err.contains(QChar(0x1b))) << "a terminal's escape went through";
        // Nothing was made: no data folder, no configuration, no instance socket.
        EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{})
            << c.arguments.join(' ').toStdString();
    }
}
