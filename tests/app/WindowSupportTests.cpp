#include "Vellumtape/Widgets/WindowSupport.h"
#include "VellumtapeCore/AppState/AppState.h"
#include "Vellumtape/StatusItem/StatusItemController.h"
#include "Vellumtape/Prepare/NoticeBox.h"
#include "VellumtapeCore/Update/UpdateStatus.h"
#include "Vellumtape/Viewer/ExportPanel.h"
#include "tests/fakes/FakeRecording.h"
#include "tests/support/Await.h"
#include "tests/support/TestHome.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>
#include <vector>

#include <QTextDocumentFragment>

#include <gtest/gtest.h>

using namespace vt;

// Outside text in a tooltip reads as written, markup and all, whatever it looks like.
TEST(PlainToolTip, ShowsMarkupAsWritten) {
    for (const QString& text : {QStringLiteral("<img src=\"file:///etc/passwd\"> 회의"), QStringLiteral("a & b <i>c</i>"),
                               QStringLiteral("kim@corp.com"), QStringLiteral("첫 줄\n둘째 줄")}) {
        const QString tip = plainToolTip(text);
        EXPECT_TRUE(Qt::mightBeRichText(tip)) << tip.toStdString();
        EXPECT_EQ(QTextDocumentFragment::fromHtml(tip).toPlainText().replace(QChar::LineSeparator, u'\n'), text)
            << tip.toStdString();
    }
    EXPECT_EQ(plainToolTip(QString()), QString());
}

TEST(MessageTextWidth, FitsTheTitleTheLongestLineAndThreeLinesOfTheSecondText) {
    using W = MessageTextWidth;
    struct Case {
        const char* name;
        int title, text, informative, screen, width;
    };
    for (const Case& c : {Case{"short texts: the least", 60, 100, 200, 1366, W::minimum},
                          Case{"the title and the window manager's buttons", 250, 100, 0, 1366, 250 + W::titleBarExtra},
                          Case{"the main text's longest line", 60, 450, 0, 1366, 450},
                          Case{"the second text in three lines, a fifth to spare", 60, 100, 1200, 1366, 480},
                          Case{"at most the cap", 60, 100, 4000, 1366, W::maximum},
                          Case{"a narrow screen: 60 % of it", 60, 100, 4000, 800, 480},
                          Case{"a tiny screen still the least", 60, 100, 4000, 300, W::minimum}}) {
        EXPECT_EQ(W::of(c.title, c.text, c.informative, c.screen), c.width) << c.name;
    }
}

// A question with a long second text runs in a few lines, and a notice is wide enough
// for its window title to show whole beside the window manager's buttons.
TEST(MessageTextWidth, BoxesAreSizedToTheirTexts) {
    QMessageBox question(QMessageBox::Question, QStringLiteral("수동 녹음만으로 바꿀까요?"),
                         QStringLiteral("수동 녹음만으로 바꿀까요?"), QMessageBox::NoButton);
    setPlainInformativeText(question, QStringLiteral("트레이 아이콘이 사라지고 수동 녹음 창이 작업 표시줄의 앱 창이 됩니다. 되돌리려면 "
                                                     "수동 녹음 창의 [vellumtape 설정] → 녹음 방식에서 상시 녹음을 고르세요."));
    question.addButton(QStringLiteral("바꾸기"), QMessageBox::AcceptRole);
    question.addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    question.show();
    auto* informative = question.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(informative);
    // The second text runs as wide as three lines of it take (not down a narrow column).
    const QString plain = QTextDocumentFragment::fromHtml(informative->text()).toPlainText();
    const int screen = question.screen()->availableGeometry().width();
    EXPECT_GE(informative->width(),
              MessageTextWidth::of(0, 0, QFontMetrics(informative->font()).horizontalAdvance(plain), screen));
    EXPECT_GE(informative->width(), MessageTextWidth::minimum);

    QMessageBox* notice = NoticeBox::show(nullptr, QStringLiteral("음성을 저장했습니다"),
                                          QStringLiteral("회의.m4a\n폴더: ~/음악"));
    QFont bold = notice->font();
    bold.setBold(true);
    EXPECT_GE(notice->width(), QFontMetrics(bold).horizontalAdvance(notice->windowTitle()) + MessageTextWidth::titleBarExtra);
    notice->close();
}

// The boxes that show a reason of their own (the update dialog's, an export's error): it
// reads as written, its lines and any markup in it alike, and the box is sized to it.
TEST(MessageTextWidth, TheUpdateAndExportErrorBoxesShowTheirReasonAsWrittenAndSizedToIt) {
    vt::test::TestHome home;
    const QString reason = QStringLiteral(
        "릴리스 서버가 응답하지 않았습니다: <b>503</b> [링크](file:///etc/passwd)\n"
        "사내망이나 VPN에 연결되어 있는지 확인한 뒤 잠시 후 다시 확인하세요. 문제가 계속되면 이 사유를 복사해 담당자에게 "
        "보내 주세요.");
    vt::test::FakeRecording recording;
    AppState state;
    StatusItemController item(recording, state);
    struct Case {
        const char* name;
        std::function<void()> open;
    };
    for (const Case& c : {Case{"update dialog", [&] { item.presentUpdateStatus(UpdateStatus::unavailable(reason)); }},
                          Case{"export error", [&] { ExportPanel::showError(reason); }}}) {
        QString shown;
        int width = 0;
        int wanted = 0;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            const auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
            if (informative) {
                const QString plain = QTextDocumentFragment::fromHtml(informative->text()).toPlainText();
                shown = QString(plain).replace(QChar::LineSeparator, u'\n');
                width = informative->width();
                wanted = MessageTextWidth::of(0, 0, QFontMetrics(informative->font()).horizontalAdvance(plain),
                                              box->screen()->availableGeometry().width());
            }
            box->done(0);
        });
        c.open();
        EXPECT_EQ(shown, reason) << c.name;
        EXPECT_GE(width, wanted) << c.name;
        EXPECT_GT(wanted, MessageTextWidth::minimum) << c.name;
    }
}

// Session windows opened one after another step down and to the right past the open ones,
// and every frame stays wholly inside the free area: three windows of 900 x 700 on a
// 1366 x 768 screen with a 24 px panel at the top; a step past the bottom starts again at
// the top; a frame as large as the free area stays where it fits.
TEST(CascadeInside, EveryFrameStaysInsideTheFreeArea) {
    struct Case {
        const char* name;
        QRect available;
        QSize frame;
        QPoint wanted;
        int windows;
    };
    const Case cases[] = {
        {"three at 1366x768", QRect(0, 24, 1366, 744), QSize(908, 736), QPoint(229, 28), 3},
        {"many at 1920x1080", QRect(0, 0, 1920, 1036), QSize(908, 736), QPoint(506, 150), 14},
        {"as large as the screen", QRect(0, 24, 1366, 744), QSize(1366, 744), QPoint(0, 24), 3},
        {"wanted off the screen", QRect(0, 24, 1366, 744), QSize(600, 400), QPoint(1300, 700), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QPoint> taken;
        for (int i = 0; i < c.windows; ++i) {
            const QPoint at = cascadeInside(c.wanted, c.frame, c.available, taken);
            EXPECT_TRUE(c.available.contains(QRect(at, c.frame))) << i << ": " << at.x() << "," << at.y();
            // Only a frame with nowhere else to go lies on another.
            if (c.frame.height() < c.available.height() - 28) {
                EXPECT_FALSE(taken.contains(at)) << i;
            }
            taken.append(at);
        }
    }
}

// The session windows' own road: three shown at 1366x768 (the offscreen screen's size
// here) each lie wholly on the screen.
TEST(CascadeInside, ThreeSessionSizedWindowsLieOnTheScreen) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    std::vector<std::unique_ptr<QWidget>> windows;
    for (int i = 0; i < 3; ++i) {
        auto w = std::make_unique<QWidget>();
        w->resize(std::min(900, available.width() - 40), available.height() - 60);
        centreOnScreen(w.get());
        w->move(cascadedPosition(w.get(), w->pos()));
        w->show();
        EXPECT_TRUE(available.contains(QRect(w->pos(), w->size()))) << i;
        for (const auto& other : windows) EXPECT_NE(other->pos(), w->pos()) << i;
        windows.push_back(std::move(w));
    }
}

// A start's notice over a window that the same start opens after it (a range window): the
// notice keeps the keyboard, so Return closes it and never reaches the window behind; the
// same notice told again while it is up is the one box already shown.
TEST(NoticeBox, AStartsNoticeKeepsTheKeyboardOverAWindowOpenedAfterItAndIsShownOnce) {
    QPointer<QMessageBox> notice =
        NoticeBox::show(nullptr, QStringLiteral("저장하지 못한 오디오 파일이 있습니다"), QStringLiteral("• ~/회의.m4a"), true);
    ASSERT_TRUE(vt::test::spinUntil([&] { return notice && notice->isActiveWindow(); }));

    QWidget later;
    later.setWindowTitle(QStringLiteral("회의록 만들 범위 선택"));
    int returnsBehind = 0;
    auto* start = new QPushButton(QStringLiteral("정식 전사 → 회의록"), &later);
    start->setDefault(true);
    QObject::connect(start, &QPushButton::clicked, [&] { ++returnsBehind; });
    QList<QWindow*> focused;
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &later, [&](QWindow* w) { focused << w; });
    later.show();
    later.raise();
    later.activateWindow();
    // The later window took the focus as it opened, and the notice took it back.
    ASSERT_TRUE(vt::test::spinUntil([&] {
        return notice && focused.contains(later.windowHandle()) && focused.last() == notice->windowHandle();
    }));

    EXPECT_EQ(NoticeBox::show(nullptr, QStringLiteral("저장하지 못한 오디오 파일이 있습니다"), QStringLiteral("• ~/회의.m4a"), true),
              notice.data());
    int boxes = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) boxes += qobject_cast<QMessageBox*>(w) && w->isVisible();
    EXPECT_EQ(boxes, 1);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(vt::test::spinUntil([&] { return !notice; }));
    EXPECT_EQ(returnsBehind, 0);
}
