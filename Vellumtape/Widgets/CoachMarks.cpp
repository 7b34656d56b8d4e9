/*
 * Keeps track of the controls a coach mark can point at, and draws the bubbles that do so.
 * CoachAnchors stores only which control goes with which target and works out rectangles when
 * asked, so a listener that asks again on `changed` gets current positions. A CoachBubble takes
 * its size from its text and side, is put in place by placeAt or placeBeside, and is painted from
 * a BubbleShape. Both placing methods first set the side, because size, body and tail all depend
 * on it.
 */
#include "Vellumtape/Widgets/CoachMarks.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace vt {

CoachAnchors::CoachAnchors(QWidget* window) : QObject(window), window_(window) {}

void CoachAnchors::coachTarget(QWidget* control, CoachTarget target, bool active) {
    // One entry per pair of control and target: a repeated call only switches `active`. The entry
    // keeps its first place in the list, and anchors() settles duplicates by that order.
    for (Entry& e : entries_) {
        if (e.control == control && e.target == target) {
            e.active = active;
            emit changed();
            return;
        }
    }
    entries_.append({control, target, active});
    // A control whose parent moves gets no move event of its own, so the parents below the window
    // are watched too. Qt runs a filter once per event even if it was installed again on a shared
    // parent.
    for (QWidget* w = control; w && w != window_; w = w->parentWidget()) w->installEventFilter(this);
    emit changed();
}

bool CoachAnchors::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide: emit changed(); break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

QHash<CoachTarget, QRect> CoachAnchors::anchors() const {
    QHash<CoachTarget, QRect> map;
    if (!window_) return map;
    for (const Entry& e : entries_) {
        // The QPointer turns null when its control is deleted; such entries stay in the list and
        // are passed over here.
        if (!e.active || !e.control) continue;
        // Inserting replaces an earlier rectangle for the same target. mapTo needs the window to
        // be a parent of the control.
        map.insert(e.target, QRect(e.control->mapTo(window_, QPoint(0, 0)), e.control->size()));
    }
    return map;
}

std::optional<QRect> CoachAnchors::anchor(CoachTarget target) const {
    const auto map = anchors();
    const auto it = map.find(target);
    if (it == map.end()) return std::nullopt;
    return *it;
}

// Cuts the tail's length off the frame on the side that carries the tail. With a tail 5 high, a
// 100 × 30 frame leaves a body of 95 × 30 beside a target and 100 × 25 above or below it.
QRectF BubbleShape::body(const QRectF& r) const {
    using Side = CoachPlacement::Side;
    if (beside == Side::right) return QRectF(r.left() + tail.height(), r.top(), r.width() - tail.height(), r.height());
    if (beside == Side::left) return QRectF(r.left(), r.top(), r.width() - tail.height(), r.height());
    return tailOnBottom ? QRectF(r.left(), r.top(), r.width(), r.height() - tail.height())
                        : QRectF(r.left(), r.top() + tail.height(), r.width(), r.height() - tail.height());
}

QPainterPath BubbleShape::path(const QRectF& r) const {
    using Side = CoachPlacement::Side;
    const QRectF b = body(r);
    QPainterPath path;
    path.addRoundedRect(b, 7, 7);
    QPainterPath triangle;
    if (beside == Side::right || beside == Side::left) {
        // The tail points sideways at the target.
        const qreal e = beside == Side::right ? b.left() : b.right();
        const qreal t = beside == Side::right ? r.left() : r.right();
        triangle.moveTo(e, b.center().y() - tail.width() / 2);
        triangle.lineTo(t, b.center().y());
        triangle.lineTo(e, b.center().y() + tail.width() / 2);
    } else {
        const bool onBottom = beside ? beside == Side::above : tailOnBottom;
        const qreal e = onBottom ? b.bottom() : b.top();
        const qreal t = onBottom ? r.bottom() : r.top();
        // A tail off the middle stays on the straight part of the edge.
        const qreal lo = b.left() + 7 + tail.width() / 2, hi = b.right() - 7 - tail.width() / 2;
        // std::clamp requires lo <= hi, so a body too narrow for that range gets a centred tail.
        // For a body from 0 to 100 and a tail 11 wide the range is 12.5 to 87.5, and a wish of 95
        // becomes 87.5.
        const qreal x = tailX && lo <= hi ? std::clamp(*tailX, lo, hi) : b.center().x();
        triangle.moveTo(x - tail.width() / 2, e);
        triangle.lineTo(x, t);
        triangle.lineTo(x + tail.width() / 2, e);
    }
    triangle.closeSubpath();
    return path.united(triangle);
}

CoachBubble::CoachBubble(const QString& text, bool tailOnBottom, QWidget* parent)
    : QWidget(parent), text_(text), tailOnBottom_(tailOnBottom) {
    setAccessibleName(text);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(sizeHint());
}

QFont CoachBubble::captionFont(const QFont& base) {
    QFont f = base;
    f.setPixelSize(11);
    f.setWeight(QFont::DemiBold);
    return f;
}

QSize CoachBubble::sizeFor(const QString& text, CoachPlacement::Side side) {
    const QFontMetrics fm(captionFont(QFont()));
    // Text, 9 px left and right, 5 px top and bottom, 5 px more for the tail; 4 px of shadow room.
    const bool sideways = side == CoachPlacement::Side::right || side == CoachPlacement::Side::left;
    const QStringList lines = text.split(u'\n');
    int width = 0;
    for (const QString& line : lines) width = std::max(width, fm.horizontalAdvance(line));
    return QSize(width + 18 + (sideways ? 5 : 0), fm.height() * int(lines.size()) + 10 + (sideways ? 0 : 5) + 4);
}

QString CoachBubble::brokenInTwo(const QString& text) {
    // At the space that leaves the longer line shortest.
    const QFontMetrics fm(captionFont(QFont()));
    qsizetype best = -1;
    int narrowest = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u' ') continue;
        // The space itself is left out of both halves, as the line break replaces it. With every
        // character 10 px wide, "aa bb cccc" scores 70 at the first space and 50 at the second, so
        // it breaks after "bb". On a tie the earlier space stays, and a text without spaces comes
        // back unchanged.
        const int wide = std::max(fm.horizontalAdvance(text.left(i)), fm.horizontalAdvance(text.mid(i + 1)));
        if (best < 0 || wide < narrowest) {
            best = i;
            narrowest = wide;
        }
    }
    if (best < 0) return text;
    return text.left(best) + u'\n' + text.mid(best + 1);
}

// Repaints but does not resize; the new size is taken up by the next placeAt or placeBeside, so
// call this before placing.
void CoachBubble::setTwoLines(bool on) {
    if (twoLines_ == on) return;
    twoLines_ = on;
    update();
}

QSize CoachBubble::sizeHint() const {
    using Side = CoachPlacement::Side;
    return sizeFor(twoLines_ ? brokenInTwo(text_) : text_, beside_.value_or(tailOnBottom_ ? Side::above : Side::below));
}

CoachPlacement::Side CoachBubble::side() const {
    return beside_.value_or(tailOnBottom_ ? CoachPlacement::Side::above : CoachPlacement::Side::below);
}

void CoachBubble::placeBeside(const QRect& target, const QList<QRect>& keepClear, const QList<CoachPlacement::Side>& order) {
    const QRect area = parentWidget() ? parentWidget()->rect() : QRect();
    const QString text = twoLines_ ? brokenInTwo(text_) : text_;
    // The size is handed over as a function because it differs from side to side.
    const auto spot = CoachPlacement::place(
        target, [&text](CoachPlacement::Side side) { return sizeFor(text, side); }, area, keepClear, order);
    beside_ = spot.side;
    // Without a tailX the shape centres its tail, dropping a position left by an earlier placeAt.
    tailX_.reset();
    // Must agree with beside_: for above and below, body() looks only at tailOnBottom while path()
    // looks at `beside`.
    tailOnBottom_ = spot.side == CoachPlacement::Side::above;
    // sizeHint() reads beside_, so the side has to be stored before this.
    resize(sizeHint());
    move(spot.topLeft);
    show();
    raise();
    update();
}

QPoint CoachBubble::placement(const QRect& target, const QSize& size, const QRect& area, bool tailOnBottom) {
    int x = target.x() + target.width() / 2 - size.width() / 2;
    // QRect::right() is one less than left plus width, hence the + 1. In an area 200 wide the
    // limit is 192: a bubble 60 wide for a target at x 180, width 20, would start at 160 and end
    // at 220, so it is moved to 132.
    const int maxRight = area.right() + 1 - 8;
    if (x + size.width() > maxRight) x = maxRight - size.width();
    const int y = tailOnBottom ? target.top() - 6 - size.height() : target.bottom() + 1 + 6;
    return QPoint(x, y);
}

bool CoachBubble::fitsAbove(const QString& text, const QRect& target, int ceiling) {
    const CoachBubble probe(text, true);
    // Uses the same 6 px gap as placement() and the height of the text on one line.
    return target.top() - 6 - probe.sizeHint().height() >= ceiling;
}

void CoachBubble::placeAt(const QRect& target) {
    // Cleared before sizeHint(), which then goes by tailOnBottom_ alone.
    beside_.reset();
    const QRect area = parentWidget() ? parentWidget()->rect() : QRect();
    resize(sizeHint());
    move(placement(target, size(), area, tailOnBottom_));
    // x() has to be the new position, so this follows move(). A target middle of 190 and a bubble
    // at 132 give 58; in a bubble 60 wide, path() holds that back to 47.5.
    tailX_ = target.x() + target.width() / 2 - x();
    show();
    raise();
    update();
}

void CoachBubble::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0, 0, width(), height() - 4); // room for the shadow below
    const BubbleShape shape{tailOnBottom_, QSizeF(11, 5), beside_,
                            tailX_ ? std::optional<qreal>(*tailX_) : std::nullopt};
    const QPainterPath path = shape.path(frame);
    p.fillPath(path.translated(0, 1), QColor(0, 0, 0, 56)); // shadow: black at 22 %, 1 px down
    p.fillPath(path, palette().highlight());
    p.setFont(captionFont(font()));
    p.setPen(Qt::white);
    p.drawText(shape.body(frame), Qt::AlignCenter, twoLines_ ? brokenInTwo(text_) : text_);
}

} // namespace vt
