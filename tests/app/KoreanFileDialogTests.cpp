#include "Widgets/KoreanFileDialog.h"

#include "support/Await.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::spinUntil;

// Qt's own file dialog, over a window or alone: dates in Korean, its size, type and date
// columns as wide as their text, and room for them on the screen.
TEST(KoreanFileDialog, ShowsKoreanDatesAndColumnsThatFit) {
    vt::test::TestHome home;
    QFile file(home.root() + QStringLiteral("/주간 회의 녹음.m4a"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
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
        const QRect room = dialog.screen()->availableGeometry();
        EXPECT_GE(dialog.width(), std::min(920, room.width() * 9 / 10)) << (parent ? "over a window" : "alone");
        // Nothing cut: every column holds its heading, and all of them fit the view's width.
        for (int column = 1; column <= 3; ++column)
            EXPECT_GE(details->header()->sectionSize(column), details->header()->sectionSizeHint(column)) << column;
        EXPECT_LE(details->header()->length(), details->viewport()->width()) << (parent ? "over a window" : "alone");
        dialog.reject();
    }
    EXPECT_EQ(KoreanFileDialog::dateText(QDateTime(QDate(2026, 3, 5), QTime(14, 7))), QStringLiteral("2026. 3. 5. 14:07"));
}
