#include "AppDelegate.h"
#include "QtKoreanTexts.h"
#include "System/FreedMemory.h"
#include "System/QtPlatformChoice.h"
#include "System/SingleInstance.h"
#include "Viewer/SessionViewerServices.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    vt::FreedMemory::returnLargeBlocks(); // before Qt starts its threads
    vt::QtPlatformChoice::apply(); // xcb wherever an X display answers, XWayland included
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("vellumtape"));
    QApplication::setApplicationName(QStringLiteral("vellumtape"));
    QApplication::setQuitOnLastWindowClosed(false); // lives with no window open
    vt::installQtKoreanTexts(app);

    vt::SingleInstance instance(QStringLiteral("vellumtape"));
    if (!instance.claim()) return 0;

    vt::SessionViewerServices::install();
    vt::AppDelegate delegate;
    QObject::connect(&instance, &vt::SingleInstance::anotherInstanceStarted, &delegate, &vt::AppDelegate::handleReopen);
    delegate.applicationDidFinishLaunching();
    const int code = QApplication::exec();
    delegate.applicationWillTerminate();
    return code;
}
