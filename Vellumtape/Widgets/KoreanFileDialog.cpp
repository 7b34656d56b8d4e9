#include "Vellumtape/Widgets/KoreanFileDialog.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QEvent>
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
constexpr int typeColumn = 2;
constexpr int dateColumn = 3;

// Writes the type and date columns of the dialog's detail view in Korean: the model's own
// dates follow the system's locale, and the words Qt gives folders, drives and links stay
// English in Qt's Korean translation. A delegate rather than a proxy model: the dialog maps
// a proxy's indexes only in part, and with one it took picked files for a folder.
class KoreanColumns : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const auto* files = qobject_cast<const QFileSystemModel*>(index.model());
        if (!files) return;
        if (index.column() == typeColumn) {
            option->text = KoreanFileDialog::typeText(option->text, files->isDir(index));
        } else if (index.column() == dateColumn) {
            const QDateTime at = files->lastModified(index);
            if (at.isValid()) option->text = KoreanFileDialog::dateText(at);
        }
    }
};

// Qt builds its own dialog's widgets only as the dialog shows (a desktop's dialog never
// gets them): the view is fitted when it first shows.
class FitOnShow : public QObject {
public:
    explicit FitOnShow(QFileDialog* dialog) : QObject(dialog), dialog_(dialog) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == dialog_ && event->type() == QEvent::Show) {
            dialog_->removeEventFilter(this);
            fit();
            deleteLater();
        }
        return false;
    }

private:
    void fit() {
        auto* files = dialog_->findChild<QFileSystemModel*>();
        auto* details = dialog_->findChild<QTreeView*>(QStringLiteral("treeView"));
        if (!files || !details) return;
        // Wide enough for a name beside its size, type and date, on any screen it fits.
        const QScreen* screen = dialog_->screen() ? dialog_->screen() : QGuiApplication::primaryScreen();
        const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        const QSize wanted(std::min(920, room.width() * 9 / 10), std::min(560, room.height() * 8 / 10));
        if (dialog_->width() < wanted.width() || dialog_->height() < wanted.height()) {
            dialog_->resize(dialog_->size().expandedTo(wanted));
            // Still centred over the window it belongs to (or the screen), and on the screen.
            const QWidget* over = dialog_->parentWidget() ? dialog_->parentWidget()->window() : nullptr;
            const QPoint centre = over && over->isVisible() ? over->frameGeometry().center() : room.center();
            QRect placed(QPoint(0, 0), dialog_->frameGeometry().size());
            placed.moveCenter(centre);
            placed.moveLeft(std::clamp(placed.left(), room.left(), std::max(room.left(), room.right() - placed.width())));
            placed.moveTop(std::clamp(placed.top(), room.top(), std::max(room.top(), room.bottom() - placed.height())));
            dialog_->move(placed.topLeft());
        }
        auto* korean = new KoreanColumns(details);
        details->setItemDelegateForColumn(typeColumn, korean);
        details->setItemDelegateForColumn(dateColumn, korean);
        const auto columns = [details] {
            for (int column = 1; column <= dateColumn; ++column) details->resizeColumnToContents(column);
        };
        QObject::connect(files, &QFileSystemModel::directoryLoaded, details, columns);
        columns();
    }

    QFileDialog* dialog_;
};

} // namespace

void KoreanFileDialog::prepare(QFileDialog& dialog) { dialog.installEventFilter(new FitOnShow(&dialog)); }

QString KoreanFileDialog::dateText(const QDateTime& at) {
    return QLocale(QLocale::Korean, QLocale::SouthKorea).toString(at.toLocalTime(), QStringLiteral("yyyy. M. d. HH:mm"));
}

QString KoreanFileDialog::typeText(const QString& qtText, bool isFolder) {
    if (qtText == QLatin1String("Drive")) return QStringLiteral("드라이브");
    if (isFolder || qtText == QLatin1String("Folder") || qtText == QLatin1String("File Folder")) return QStringLiteral("폴더");
    if (qtText == QLatin1String("Alias") || qtText == QLatin1String("Shortcut")) return QStringLiteral("바로 가기");
    if (qtText == QLatin1String("Unknown")) return QStringLiteral("알 수 없음");
    if (qtText == QLatin1String("File")) return QStringLiteral("파일");
    return qtText;
}

} // namespace vt
