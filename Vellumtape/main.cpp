#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "Vellumtape/AppDelegate.h"
#include "Vellumtape/Support/AppServices.h"
#include "Platform/Audio/FfmpegAudioDecoder.h"
#include "Platform/Audio/FfmpegAudioMedia.h"
#include "Platform/Audio/PulseAudioBackend.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Directory/DirectoryService.h"
#include "VellumtapeCore/Program/CommandLine.h"
#include "VellumtapeCore/Program/QtKoreanTexts.h"
#include "Vellumtape/Widgets/KdePalette.h"
#include "Vellumtape/Widgets/RoleColor.h"
#include "Platform/System/AppIcon.h"
#include "Platform/System/FreedMemory.h"
#include "Platform/System/QtPlatformChoice.h"
#include "Platform/System/SingleInstance.h"
#include "Platform/System/WindowActivation.h"
#include "Vellumtape/Viewer/SessionViewerServices.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // `--help`, `--version` and a mistyped option answer before anything starts: no
    // window system, no recorder, no word to a running copy.
    const vt::CommandLine command = vt::CommandLine::parse(vt::CommandLine::fromArgv(argc, argv));
    if (command.action != vt::CommandLine::Action::run) return command.answer();

    vt::FreedMemory::returnLargeBlocks(); // before Qt starts its threads
    vt::QtPlatformChoice::apply(); // xcb wherever an X display answers, XWayland included
    // The token of the user's action that started this copy, before Qt's X11 plugin takes
    // it from the environment: a running copy brings its window forward with it.
    const QByteArray activationToken = vt::WindowActivation::launchToken();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vellumtape"));
    vt::AppIcon::apply(); // every window shows the program's icon; the desktop finds its menu entry
    QApplication::setQuitOnLastWindowClosed(false); // lives with no window open
    vt::installQtKoreanTexts(app);
    QApplication::setPalette(vt::RoleColor::withReadablePlaceholder(QApplication::palette()));
    vt::KdePalette::follow(vt::KdePalette::sessionFile(), &app);

    // `--hotkey NAME` (what a GNOME custom shortcut runs) asks the running copy to do a
    // hot key's action; with none running, the program starts and, once its launch has
    // shown what it shows, does the action itself.
    vt::SingleInstance instance(QStringLiteral("vellumtape"));
    if (!instance.claim(command.hotkey, activationToken)) return 0;

    // The program's services, made here once and handed in. The preferences are the one
    // instance of the process (the settings file has one reader and writer), which the
    // free functions that read a setting reach as well.
    vt::GoogleAuth account;
    const vt::FfmpegAudioDecoder decoding;
    const vt::FfmpegAudioMedia media(decoding);
    vt::DirectoryService directory;
    const vt::AppServices services{vt::Preferences::shared(), account, media, decoding,
                                   std::make_shared<vt::PulseAudioBackend>(), &directory};
    vt::SessionViewerServices::install(services);
    vt::AppDelegate delegate(services);
    QObject::connect(&instance, &vt::SingleInstance::anotherInstanceStarted, &delegate, &vt::AppDelegate::handleReopen);
    QObject::connect(&instance, &vt::SingleInstance::hotkeyRequested, &delegate, &vt::AppDelegate::triggerHotkey);
    delegate.setLaunchHotkey(command.hotkey);
    delegate.applicationDidFinishLaunching();
    const int code = QApplication::exec();
    delegate.applicationWillTerminate();
    return code;
}
