/*
 * Loads Qt's own Korean texts, so that standard dialogs and buttons read in Korean, and installs
 * them on the application, or logs the folder and returns null when they can't be loaded.
 */
#include "QtKoreanTexts.h"

#include "Logging/DebugLog.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace vt {

QTranslator* installQtKoreanTexts(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The locale lookup also tries shorter names, so qtbase_ko serves when qtbase_ko_KR is absent.
    if (!translator->load(QLocale(QLocale::Korean, QLocale::SouthKorea), QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        delete translator;
        DebugLog::shared().record(QStringLiteral("Qt 한국어 번역을 찾지 못함 (") + folder + QLatin1Char(')'));
        return nullptr;
    }
    app.installTranslator(translator);
    return translator;
}

} // namespace vt
