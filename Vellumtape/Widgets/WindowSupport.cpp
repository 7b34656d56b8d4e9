/*
 * Places windows on the screen, keeps the wheel from changing unfocused controls, and sizes
 * message boxes to their texts. The placing functions gather live values (screen, frame, open
 * windows) and pass them to sizeFitting and cascadeInside, which work on plain values alone.
 * Message boxes go through fitToText, which attaches one helper object to the box; it measures at
 * once and again on each show.
 */
#include "Vellumtape/Widgets/WindowSupport.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QTextDocument>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <typeinfo>

namespace vt {

void centreOnScreen(QWidget* window) {
    // Fitting comes first because it may resize the window, and the centring below needs the final
    // size.
    fitOnScreen(window);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

namespace {

// A window not yet shown has no frame: this much is kept free for the title bar and borders.
const QSize assumedFrame(8, 36);

QSize frameExtraOf(const QWidget* window) {
    const QSize extra = window->frameGeometry().size() - window->geometry().size();
    // The frame counts only once the window is visible and the difference has a height; until then
    // the assumed one stands in.
    return window->isVisible() && extra.height() > 0 ? extra : assumedFrame;
}

class WheelWhenFocused : public QObject {
public:
    using QObject::QObject;
    // Returning true keeps the event from the control; other events, and the wheel over a focused
    // control, pass through untouched.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        auto* control = qobject_cast<QWidget*>(watched);
        if (!control || control->hasFocus()) return false;
        // Unaccepted, the wheel goes on to the page that holds the control.
        event->ignore();
        return true;
    }
};

} // namespace

QSize sizeFitting(const QSize& wanted, const QRect& available, const QSize& frameExtra) {
    // Wanted 1200 x 900 in a free area of 1280 x 800 with a frame of 8 x 36 gives 1200 x 764. The
    // floor of 1 keeps the size valid when the frame alone exceeds the area.
    return {std::max(1, std::min(wanted.width(), available.width() - frameExtra.width())),
            std::max(1, std::min(wanted.height(), available.height() - frameExtra.height()))};
}

void fitOnScreen(QWidget* window) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    const QSize extra = frameExtraOf(window);
    const QSize fitted = sizeFitting(window->size(), available, extra);
    if (fitted != window->size()) {
        // A minimum larger than the screen gives way: the window must fit.
        window->setMinimumSize(window->minimumSize().boundedTo(fitted));
        // The minimum is lowered before this, or resize would stop at the old one.
        window->resize(fitted);
    }
    QRect frame(window->pos(), window->size() + extra);
    if (frame.right() > available.right()) frame.moveRight(available.right());
    if (frame.bottom() > available.bottom()) frame.moveBottom(available.bottom());
    // Left and top are corrected last, so a frame still too large keeps its top left corner, and
    // with it the title bar, on the screen.
    if (frame.left() < available.left()) frame.moveLeft(available.left());
    if (frame.top() < available.top()) frame.moveTop(available.top());
    if (frame.topLeft() != window->pos()) window->move(frame.topLeft());
}

QPoint cascadeInside(QPoint wanted, const QSize& frame, const QRect& available, const QList<QPoint>& taken) {
    constexpr int step = 28;
    const auto inside = [&](QPoint at) {
        QRect r(at, frame);
        if (r.right() > available.right()) r.moveRight(available.right());
        if (r.bottom() > available.bottom()) r.moveBottom(available.bottom());
        if (r.left() < available.left()) r.moveLeft(available.left());
        if (r.top() < available.top()) r.moveTop(available.top());
        return r.topLeft();
    };
    const auto fits = [&](QPoint at) { return available.contains(QRect(at, frame)); };
    QPoint at = inside(wanted);
    int round = 0;
    // As many tries as could be told apart (and a few more): a frame as large as the free
    // area has nowhere else to go.
    for (int i = 0; i < 64 && taken.contains(at); ++i) {
        QPoint next = at + QPoint(step, step);
        if (!fits(next)) {
            // In a 1000 x 800 area at 0,0, a 600 x 400 frame at 380,380 cannot step to 408,408, as
            // 808 passes the bottom; it goes to 28,0 on the first round. When a round's start no
            // longer fits either, the rounds begin again at the corner.
            ++round;
            next = inside(QPoint(available.left() + round * step, available.top()));
            if (!fits(QPoint(available.left() + round * step, available.top()))) {
                round = 0;
                next = available.topLeft();
            }
        }
        // No movement means that further tries would repeat this one.
        if (next == at) break;
        at = next;
    }
    return at;
}

QPoint cascadedPosition(const QWidget* window, QPoint wanted) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    QList<QPoint> taken;
    // typeid compares the dynamic types, so only visible windows of exactly the same class count
    // as taken.
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != window && other->isVisible() && typeid(*other) == typeid(*window)) taken.append(other->pos());
    if (!screen) {
        // With no screen there are no bounds to keep, so it only steps, at most 12 times.
        for (int i = 0; i < 12 && taken.contains(wanted); ++i) wanted += QPoint(28, 28);
        return wanted;
    }
    return cascadeInside(wanted, window->size() + frameExtraOf(window), screen->availableGeometry(), taken);
}

void takeWheelOnlyWhenFocused(QWidget* control) {
    // StrongFocus leaves out focus by wheel; with it, Qt would focus the control on the first
    // wheel step and the filter would let the event through.
    control->setFocusPolicy(Qt::StrongFocus);
    // One filter serves all controls, as it holds no state. It is made on the first call, with the
    // application as its parent.
    static WheelWhenFocused* filter = new WheelWhenFocused(qApp);
    control->installEventFilter(filter);
}

QString plainToolTip(const QString& text) {
    // Empty text must stay empty: converted, it would become a paragraph tag and no longer count
    // as having no tooltip.
    return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void setPlainInformativeText(QMessageBox& box, const QString& text) {
    box.setInformativeText(Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
    fitToText(box);
}

bool askToConfirm(QWidget* parent, const QString& question, const QString& explanation, const QString& agree) {
    QMessageBox box(QMessageBox::Question, question, question, QMessageBox::NoButton, parent);
    setPlainInformativeText(box, explanation);
    QPushButton* yes = box.addButton(agree, QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    box.exec();
    // Compares the button itself, since exec's return value is not a standard button code for
    // custom buttons; leaving by Escape gives false.
    return box.clickedButton() == yes;
}

int MessageTextWidth::of(int titleWidth, int textWidth, int informativeWidth, int screenWidth) {
    // An informative width of 1000 becomes 1200 with the spare fifth, then 400 over three lines,
    // rounded up. It wins over a title of 200 + 150 = 350 and a text of 300.
    const int wanted = std::max({minimum, titleWidth + titleBarExtra, textWidth,
                                 // a fifth more than the text's own width: lines break at words
                                 (informativeWidth * 6 / 5 + informativeLines - 1) / informativeLines});
    const int cap = screenWidth > 0 ? std::min(maximum, screenWidth * 6 / 10) : maximum;
    // The minimum wins over the screen's share: on a 500 px screen 60 % is 300, but the result is
    // 320.
    return std::min(wanted, std::max(cap, minimum));
}

namespace {

int longestLine(const QFontMetrics& metrics, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split(u'\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// Sets the labels' widths as the box is shown, when its title and texts are final.
class TextFitter : public QObject {
public:
    static constexpr const char* name = "vt_textFitter";
    explicit TextFitter(QMessageBox* box) : QObject(box), box_(box) {
        setObjectName(QLatin1String(name));
        box->installEventFilter(this);
    }

    void fit() const {
        auto* label = box_->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        auto* informative = box_->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        if (!label) return;
        // Measured without its markup, as the tags and escapes would otherwise count toward the
        // width.
        const QString plainInformative = QTextDocumentFragment::fromHtml(box_->informativeText()).toPlainText();
        QFont titleFont = box_->font();
        titleFont.setBold(true);
        const QScreen* screen = box_->screen() ? box_->screen() : QGuiApplication::primaryScreen();
        const int width = MessageTextWidth::of(QFontMetrics(titleFont).horizontalAdvance(box_->windowTitle()),
                                               longestLine(QFontMetrics(label->font()), label->text()),
                                               informative ? QFontMetrics(informative->font()).horizontalAdvance(plainInformative) : 0,
                                               screen ? screen->availableGeometry().width() : 0);
        // Wrapping is needed because the width is capped and a longer line must break.
        label->setWordWrap(true);
        label->setMinimumWidth(width);
        if (informative) informative->setMinimumWidth(width);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == box_ && event->type() == QEvent::Show) fit();
        return false;
    }

private:
    QMessageBox* box_;
};

} // namespace

void fitToText(QMessageBox& box) {
    // Looked up by name as a plain QObject, since TextFitter has no Q_OBJECT for findChild to
    // match. The cast relies on no other direct child using that name; finding it avoids a second
    // event filter on the box.
    auto* fitter = static_cast<TextFitter*>(box.findChild<QObject*>(QLatin1String(TextFitter::name), Qt::FindDirectChildrenOnly));
    if (!fitter) fitter = new TextFitter(&box);
    fitter->fit();
}

} // namespace vt
