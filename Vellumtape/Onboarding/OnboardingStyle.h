#pragma once

#include <QColor>
#include <QLabel>
#include <QWidget>

class QAbstractButton;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

#include <functional>
#include <initializer_list>

namespace vt {

// Shared looks of the onboarding, sign-in and what's-new windows.
namespace OnboardingStyle {
QColor accent();
// The secondary foreground; the full text colour at `opacity` (0.55 for secondary text).
QColor secondary(double opacity = 0.55);
// The large bold heading, centred and wrapping.
QLabel* heading(const QString& text, QWidget* parent = nullptr);
// A line of outside-safe plain text at `scale` times the normal size, in the secondary colour.
QLabel* secondaryText(const QString& text, double scale = 0.95, QWidget* parent = nullptr);
// The sign-in windows' warning line: centred, wrapping plain text in orange, 380 px wide.
QLabel* warningText(const QString& text, QWidget* parent = nullptr);
// The column of a small card window (sign-in, what's new): its margins, `spacing` between
// its parts, and a size that follows what it holds.
QVBoxLayout* cardColumn(QWidget* window, int spacing);
// The sign-in windows' badge (a person with a tick), centred, added to `column`.
void addSignInBadge(QVBoxLayout* column, QWidget* parent);
// A card's button: its title with room at either side, whatever it is changed to.
QPushButton* button(const QString& title, QWidget* parent);
// A centred row of a card's buttons, left to right.
QHBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons);
// Centres a window on the primary screen.
void centreOnScreen(QWidget* window);
// Return and Enter press `button` while it is enabled (the window's default action).
void pressOnReturn(QWidget* window, QAbstractButton* button);
// Makes the application show the window in front and key.
void bringToFront(QWidget* window);
} // namespace OnboardingStyle

// A top-level window with a title bar and, unless told otherwise, only a close button;
// `closeAccepted` follows a close it let through. An uncloseable one ignores every close.
class OnboardingWindow : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingWindow(bool closable = true);
    bool closable() const { return closable_; }

signals:
    void closeAccepted();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool closable_;
};

} // namespace vt
