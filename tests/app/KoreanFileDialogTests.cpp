#include "Vellumtape/Widgets/KoreanFileDialog.h"

#include "tests/support/Await.h"
#include "tests/support/TestHome.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QDir>
#include <QFileSystemModel>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::spinUntil;

namespace {
// A cell of `width` x 24 as `delegate` paints `index` in `view`.
QImage paintedCell(QAbstractItemDelegate& delegate, const QModelIndex& index, const QWidget* view) {
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.widget = view;
    option.rect = QRect(0, 0, 200, 24);
    QImage image(option.rect.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    delegate.paint(&painter, option, index);
    return image;
}
} // namespace

// Qt's own file dialog, over a window or alone: dates in Korean, its size, type and date
// columns as wide as their text, and room for them on the screen.
TEST(KoreanFileDialog, ShowsKoreanDatesAndColumnsThatFit) {
    vt::test::TestHome home;
    QFile file(home.root() + QStringLiteral("/주간 회의 녹음.m4a"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    ASSERT_TRUE(QDir(home.root()).mkdir(QStringLiteral("지난 회의")));
    QWidget window;
    window.resize(300, 200);
    window.show();
    for (QWidget* parent : {static_cast<QWidget*>(nullptr), &window}) {
        QFileDialog dialog(parent, QStringLiteral("고르세요"), home.root());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setViewMode(QFileDialog::Detail);
        KoreanFileDialog::prepare(dialog);
        dialog.open();
        auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_TRUE(details);
        ASSERT_TRUE(spinUntil([&] { return details->model()->rowCount(details->rootIndex()) > 0; }));
        ASSERT_TRUE(details->itemDelegateForColumn(3)) << (parent ? "over a window" : "alone");
        // The folder's kind: Qt's word stays English under its Korean translation.
        auto* files = dialog.findChild<QFileSystemModel*>();
        ASSERT_TRUE(files);
        const QModelIndex folder = files->index(home.root() + QStringLiteral("/지난 회의"), 2);
        ASSERT_TRUE(folder.isValid());
        EXPECT_EQ(files->data(folder).toString(), QStringLiteral("Folder"));
        auto* types = details->itemDelegateForColumn(2);
        ASSERT_TRUE(types) << (parent ? "over a window" : "alone");
        // What the cell shows is what a plain cell reading "폴더" shows.
        QStandardItemModel korean;
        korean.appendRow(new QStandardItem(QStringLiteral("폴더")));
        QStyledItemDelegate plain;
        const QImage shown = paintedCell(*types, folder, details);
        EXPECT_EQ(shown, paintedCell(plain, korean.index(0, 0), details));
        EXPECT_NE(shown, paintedCell(plain, folder, details));
        const QRect room = dialog.screen()->availableGeometry();
        EXPECT_GE(dialog.width(), std::min(920, room.width() * 9 / 10)) << (parent ? "over a window" : "alone");
        // Nothing cut: every column holds its heading, and all of them fit the view's width.
        for (int column = 1; column <= 3; ++column)
            EXPECT_GE(details->header()->sectionSize(column), details->header()->sectionSizeHint(column)) << column;
        EXPECT_LE(details->header()->length(), details->viewport()->width()) << (parent ? "over a window" : "alone");
        dialog.reject();
    }
    EXPECT_EQ(KoreanFileDialog::typeText(QStringLiteral("Drive"), true), QStringLiteral("드라이브"));
    EXPECT_EQ(KoreanFileDialog::typeText(QStringLiteral("MPEG-4 오디오"), false), QStringLiteral("MPEG-4 오디오"));
    EXPECT_EQ(KoreanFileDialog::dateText(QDateTime(QDate(2026, 3, 5), QTime(14, 7))), QStringLiteral("2026. 3. 5. 14:07"));
}
