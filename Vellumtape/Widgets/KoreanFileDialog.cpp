#include "Widgets/KoreanFileDialog.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <algorithm>

namespace vt {

namespace {

// The file system model's columns: name, size, type, date modified.
constexpr int dateColumn = 3;

// Writes the date column of the dialog's detail view (the model's own text follows the
// system's locale). A delegate rather than a proxy model: the dialog maps a proxy's indexes
// only in part, and with one it took picked files for a folder.
class KoreanDates : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const auto* files = qobject_cast<const QFileSystemModel*>(index.model());
        if (!files) return;
        const QDateTime at = files->lastModified(index);
        if (at.isValid())
            option->text = QLocale(QLocale::Korean, QLocale::SouthKorea).toString(at.toLocalTime(), QStringLiteral("yyyy. M. d. HH:mm"));
    }
};

} // namespace

void KoreanFileDialog::prepare(QFileDialog& dialog) {
    // Wide enough for a name beside its size, type and date, on any screen it fits.
    const QScreen* screen = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    dialog.resize(std::min(920, room.width() * 9 / 10), std::min(560, room.height() * 8 / 10));
    auto* files = dialog.findChild<QFileSystemModel*>();
    auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!files || !details) return;
    details->setItemDelegateForColumn(dateColumn, new KoreanDates(details));
    const auto fit = [details] {
        for (int column = 1; column <= dateColumn; ++column) details->resizeColumnToContents(column);
    };
    QObject::connect(files, &QFileSystemModel::directoryLoaded, details, fit);
    fit();
}

} // namespace vt
