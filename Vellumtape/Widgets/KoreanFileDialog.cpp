#include "Widgets/KoreanFileDialog.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QScreen>
#include <QTreeView>

#include <algorithm>

namespace vt {

namespace {

// The file system model's columns: name, size, type, date modified.
constexpr int dateColumn = 3;

class KoreanDates : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole && index.column() == dateColumn)
            if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel())) {
                const QDateTime at = files->lastModified(mapToSource(index));
                if (at.isValid()) return QLocale(QLocale::Korean, QLocale::SouthKorea).toString(at.toLocalTime(), QStringLiteral("yyyy. M. d. HH:mm"));
            }
        return QIdentityProxyModel::data(index, role);
    }
};

} // namespace

void KoreanFileDialog::prepare(QFileDialog& dialog) {
    dialog.setProxyModel(new KoreanDates(&dialog));
    // Wide enough for a name beside its size, type and date, on any screen it fits.
    const QScreen* screen = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    dialog.resize(std::min(920, room.width() * 9 / 10), std::min(560, room.height() * 8 / 10));
    auto* files = dialog.findChild<QFileSystemModel*>();
    auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!files || !details) return;
    const auto fit = [details] {
        for (int column = 1; column <= dateColumn; ++column) details->resizeColumnToContents(column);
    };
    QObject::connect(files, &QFileSystemModel::directoryLoaded, details, fit);
    fit();
}

} // namespace vt
