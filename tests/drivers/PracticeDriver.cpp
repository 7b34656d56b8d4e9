// Opens the tutorial's practice windows as the onboarding's practice step does, for trying
// them by hand and for screenshots under Xvfb:
//   vt-practice-driver [--mode range|manual] [--no-coach]
// "range" (always-on mode) opens the practice range selection over the sample, then the
// viewer; "manual" (manual-only mode) opens the practice manual recording first. The
// preferences live in a temporary home. Prints "practice finished: done|left" and quits
// when the practice ends.
#include "Practice/PracticeSessions.h"
#include "Viewer/SessionViewerServices.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

using namespace vt;

int main(int argc, char* argv[]) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption mode(QStringLiteral("mode"), QStringLiteral("range or manual"), QStringLiteral("mode"),
                                  QStringLiteral("range"));
    const QCommandLineOption noCoach(QStringLiteral("no-coach"), QStringLiteral("the viewer closes at any time"));
    parser.addOptions({mode, noCoach});
    parser.process(app);

    SessionViewerServices::install();
    PracticeSessions practice;
    practice.requireCoach = !parser.isSet(noCoach);
    practice.onFinished = [](bool done) {
        std::printf("practice finished: %s\n", done ? "done" : "left");
        std::fflush(stdout);
        QApplication::quit();
    };
    if (parser.value(mode) == QStringLiteral("manual")) practice.startPracticeManual();
    else practice.startPracticeRange();
    return QApplication::exec();
}
