#include "VellumtapeCore/Program/QtKoreanTexts.h"

#include "VellumtapeCore/Logging/DebugLog.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace vt {

QTranslator* installQtKoreanTexts(QCoreApplication& app) {
    // The program's own locale, whatever the desktop's: what Qt writes by it (a file type's
    // name in a file dialog, say) reads in Korean as everything else.
    QLocale::setDefault(QLocale(QLocale::Korean, QLocale::SouthKorea));
    auto* translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Korean, QLocale::SouthKorea), QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        delete translator;
        DebugLog::shared().record(QStringLiteral("Qt 한국어 번역을 찾지 못함 (") + folder + QLatin1Char(')'));
        return nullptr;
    }
    app.installTranslator(translator);
    return translator;
}

} // namespace vt
