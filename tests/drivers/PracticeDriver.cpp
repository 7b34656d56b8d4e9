// Opens the tutorial's practice windows as the onboarding's practice step does, for trying
// them by hand and for screenshots under Xvfb:
//   vt-practice-driver [--mode range|manual] [--no-coach]
// Ctrl+W closes the active window (for xdotool under Xvfb, which runs no window manager).
// "range" (always-on mode) opens the practice range selection over the sample, then the
// viewer; "manual" (manual-only mode) opens the practice manual recording first. The
// preferences live in a temporary home. Prints "practice finished: done|left" and quits
// when the practice ends.
#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "Vellumtape/Support/AppServices.h"
#include "Platform/Audio/FfmpegAudioDecoder.h"
#include "Platform/Audio/FfmpegAudioMedia.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "Vellumtape/Onboarding/PracticeSessions.h"
#include "Vellumtape/Practice/PracticeChain.h"
#include "Vellumtape/Viewer/SessionViewerServices.h"

#include <QApplication>
#include <QKeyEvent>
#include <QCommandLineParser>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>

using namespace vt;

namespace {

// Ctrl+W closes the active window as the title bar's close button would (Xvfb runs no
// window manager to send the close request).
class CloseKey : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_W && key->modifiers() == Qt::ControlModifier) {
                if (QWidget* window = QApplication::activeWindow()) window->close();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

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

    CloseKey closeKey;
    app.installEventFilter(&closeKey);
    GoogleAuth account;
    const FfmpegAudioDecoder decoding;
    const FfmpegAudioMedia media(decoding);
    const AppServices services{Preferences::shared(), account, media, decoding, {}};
    SessionViewerServices::install(services);
    PracticeChain practice(PracticeSessions::sampleWindows(services));
    QObject::connect(&practice, &PracticeChain::ended, &practice, [](bool done) {
        std::printf("practice finished: %s\n", done ? "done" : "left");
        std::fflush(stdout);
        QApplication::quit();
    });
    practice.start(parser.value(mode) == QStringLiteral("manual") ? RecordingMode::manualOnly : RecordingMode::always,
                   !parser.isSet(noCoach));
    return QApplication::exec();
}
