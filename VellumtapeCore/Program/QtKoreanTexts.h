#pragma once

class QCoreApplication;
class QTranslator;

namespace vt {

// Qt's own texts (file dialogs, standard buttons, a text field's context menu) in Korean,
// whatever the desktop's language, as every other text of the program; the program's
// default locale becomes Korean too. Returns the
// installed translator (owned by the application), or null when Qt's translations are not
// installed: those texts then stay English.
QTranslator* installQtKoreanTexts(QCoreApplication& app);

} // namespace vt
