#pragma once

#include <QString>

class QDateTime;
class QFileDialog;

namespace vt {

// Qt's own file dialog as the rest of the program reads: its dates in Korean (Qt writes
// them in the system's locale, English on most machines here, whatever language the
// program speaks) and its columns as wide as their text. A desktop's own dialog, where the
// desktop gives one, follows the desktop and is left as it is.
struct KoreanFileDialog {
    static void prepare(QFileDialog& dialog);
    // A file's time as the dialog's date column shows it: "2026. 3. 5. 14:07".
    static QString dateText(const QDateTime& at);
};

} // namespace vt
