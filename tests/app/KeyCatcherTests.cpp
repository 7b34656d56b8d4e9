/*
 * Sends synthetic keys to a button, a text field and a button in a second window, and compares the
 * catcher's signals with the clicks that get through. The counters run on through the whole test,
 * so each step builds on the totals before it.
 */
#include "Vellumtape/Widgets/KeyCatcher.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace vt;

TEST(KeyCatcher, SpaceIsToldUnlessATextFieldHasTheFocus) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QPushButton(QStringLiteral("재생"));
    auto* field = new QLineEdit();
    layout->addWidget(button);
    layout->addWidget(field);
    int spaces = 0, clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    KeyCatcher catcher(&window);
    const auto first = QObject::connect(&catcher, &KeyCatcher::spacePressed, &window, [&] { ++spaces; });
    window.show();
    window.activateWindow();
    // setFocus gives a widget the keyboard focus only while its window is active, so the steps
    // below depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    QTest::keyClick(button, Qt::Key_Space, Qt::ShiftModifier);
    QTest::keyPress(button, Qt::Key_Space, Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Press, button, Qt::Key_Space, QStringLiteral(" "), Qt::NoModifier); // a repeat
    QTest::keyRelease(button, Qt::Key_Space);
    // Plain click 1, Shift click 2, press 3, second press without a release 4: presses count,
    // releases add nothing.
    EXPECT_EQ(spaces, 4);
    EXPECT_EQ(clicks, 0); // the focused button never saw the space

    QTest::keyClick(button, Qt::Key_A);
    EXPECT_EQ(spaces, 4);

    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("a b"));
    EXPECT_EQ(field->text(), QStringLiteral("a b"));
    EXPECT_EQ(spaces, 4);

    // A receiver connected later hears it; one that let go does not.
    int later = 0;
    QObject::disconnect(first);
    QObject::connect(&catcher, &KeyCatcher::spacePressed, &window, [&] { ++later; });
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(later, 1);

    // Another window of the program is left alone.
    QWidget other;
    auto* otherButton = new QPushButton(QStringLiteral("설정"), &other);
    QObject::connect(otherButton, &QPushButton::clicked, [&] { ++clicks; });
    other.show();
    otherButton->setFocus();
    QTest::keyClick(otherButton, Qt::Key_Space);
    EXPECT_EQ(spaces, 4);
    // `first` is disconnected by now, so `later` staying at 1 is what shows that no signal came
    // from this window.
    EXPECT_EQ(later, 1);
    EXPECT_EQ(clicks, 1);

}
