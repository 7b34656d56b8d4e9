/*
 * Checks the command line at two levels: CommandLine::parse in-process against a table of argument
 * lists, then the built binary run as a child process. The first level compares the action, the
 * hot-key name and the output text; the second compares exit code, stdout and stderr, and that the
 * run leaves its home folder empty.
 */
#include "CommandLine.h"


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
    // Columns are arguments, action, hotkey and a piece of the output. A refused hot-key name
    // leaves hotkey empty, so "upload" shows up in the message alone.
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
    };
    for (const Case& c : cases) {
        // The program's own path goes first, as in argv; the row with no arguments therefore still
        // passes one element and must come back as run.
        const CommandLine line = CommandLine::parse(QStringList{"/usr/bin/vellumtape"} + c.arguments);
        const std::string what = c.arguments.join(' ').toStdString();
        EXPECT_EQ(line.action, c.action) << what;
        EXPECT_EQ(line.hotkey, c.hotkey) << what;
        // contains() is true for an empty QString, so the rows with {} in the last column demand
        // nothing of the output.
        EXPECT_TRUE(line.output.contains(c.outputHas)) << what << ": " << line.output.toStdString();
        // A refusal is one line.
        if (c.action == Action::refuse) {
            // Exactly one newline: a message without its line end would count 0, a two-line one 2.
            EXPECT_EQ(line.output.count(u'\n'), 1) << what;
        }
    }
    // Every hot-key name is listed in the help.
    const QString help = CommandLine::parse({"vellumtape", "--help"}).output;
    for (const char* name : {"togglePause", "uploadFile", "showSettings"}) EXPECT_TRUE(help.contains(name)) << name;
}

// The program itself: help and version come back at once and touch nothing; a wrong
// option ends with a non-zero exit and one line on standard error.
TEST(CommandLine, TheProgramAnswersAndEndsWithoutStarting) {
    // One home serves all the cases, so something left behind by one run also fails the check
    // after the next.
    QTemporaryDir home;
    struct Case {
        QStringList arguments;
        int exit;
        const char* stdoutHas;
        const char* stderrHas;
    };
    for (const Case& c : {Case{{"--help"}, 0, "--hotkey NAME", ""}, Case{{"--version"}, 0, "vellumtape ", ""},
                          Case{{"--no-such"}, 2, "", "--no-such"}, Case{{"--hotkey", "nope"}, 2, "", "nope"}}) {
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        // These folders lie inside home and are not created here, and the runtime directory is
        // home itself, so whatever the program makes in them shows in the listing below.
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", home.path());
        // Without DISPLAY the answers have to come with no X server to connect to.
        env.remove("DISPLAY");
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(VT_BINARY_DIR "/Vellumtape/vellumtape"), c.arguments);
        // False on a timeout and also when the binary could not be started; the exit code would
        // mean nothing then, so the test stops here.
        ASSERT_TRUE(app.waitForFinished(10000)) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), c.exit) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(QString::fromUtf8(app.readAllStandardOutput()).contains(QString::fromUtf8(c.stdoutHas)));
        const QString err = QString::fromUtf8(app.readAllStandardError());
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.stderrHas))) << err.toStdString();
        // Nothing was made: no data folder, no configuration, no instance socket.
        EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{})
            << c.arguments.join(' ').toStdString();
    }
}
