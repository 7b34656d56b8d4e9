#pragma once

#include <QString>

class QDateTime;
class QFileDialog;

namespace vt {

// Qt's own file dialog as the rest of the program reads: its dates and the kinds of its
// entries in Korean (Qt writes dates in the system's locale, English on most machines here,
// and names a folder "Folder" whatever language the program speaks) and its columns as
// wide as their text. A desktop's own dialog, where the
// desktop gives one, follows the desktop and is left as it is.
struct KoreanFileDialog {
    static void prepare(QFileDialog& dialog);
    // A file's time as the dialog's date column shows it: "2026. 3. 5. 14:07".
    static QString dateText(const QDateTime& at);
    // An entry's kind as the type column shows it: Qt's own words for a folder, a drive, a
    // link or an unknown entry in Korean; a file type's name (already in the program's
    // language) as it is.
    static QString typeText(const QString& qtText, bool isFolder);
};

} // namespace vt
