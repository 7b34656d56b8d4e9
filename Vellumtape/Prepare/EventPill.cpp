/*
 * Paints a calendar event as a small coloured pill and shows its details in a floating panel while
 * the pointer rests on it. Entering the pill starts a delay timer that opens the panel; leaving
 * either one checks the real pointer position before closing it. While the panel is open the pill
 * also filters the whole application's events, so Escape or a press elsewhere closes it. Opening
 * and closing must go through `showDetail` and `hideDetail`, which keep that filter in step with
 * the panel.
 */
#include "Vellumtape/Prepare/EventPill.h"

#include "VellumtapeCore/Prepare/EventDetailText.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace vt {

namespace {

// `scale` multiplies the default point size and `alpha` fades the text colour. Plain text format
// keeps markup in event data from being rendered, and the text can be selected with the mouse.
QLabel* plain(const QString& text, double scale, double alpha, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    label->setFont(f);
    QPalette p = label->palette();
    QColor c = p.color(QPalette::WindowText);
    c.setAlphaF(float(alpha));
    p.setColor(QPalette::WindowText, c);
    label->setPalette(p);
    return label;
}

QFrame* line(QWidget* parent) {
    auto* l = new QFrame(parent);
    l->setFrameShape(QFrame::HLine);
    return l;
}

} // namespace

// The parsed value is combined with an opaque alpha byte: 0x3366CC becomes 0xFF3366CC. A missing
// or unparsable colour falls back to the palette's highlight.
QColor EventPill::color(const MeetingEvent& event, const QPalette& palette) {
    if (event.colorHex) {
        if (const auto rgb = EventDetailText::hexColor(*event.colorHex)) return QColor::fromRgb(QRgb(0xFF000000u | *rgb));
    }
    return palette.color(QPalette::Highlight);
}

// The panel is a top-level window of tooltip type that does not activate when shown, so keyboard
// focus stays in the window below. Its contents are built once from the event and never updated.
EventDetail::EventDetail(const MeetingEvent& event, QWidget* parent) : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint) {
    setFrameShape(QFrame::StyledPanel);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMinimumWidth(260);
    setMaximumWidth(340);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(6);
    auto* icon = new QLabel(QStringLiteral("📅"), this);
    titleRow->addWidget(icon, 0, Qt::AlignTop);
    auto* title = plain(event.title, 1.1, 1.0, this);
    QFont tf = title->font();
    tf.setBold(true);
    title->setFont(tf);
    title->setWordWrap(true);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
    auto* time = plain(EventDetailText::timeLine(event), 0.85, 0.6, this);
    time->setObjectName(QStringLiteral("timeLine"));
    column->addWidget(time);
    if (event.location && !event.location->isEmpty()) column->addWidget(plain(QStringLiteral("📍 ") + *event.location, 0.85, 0.6, this));
    const QStringList attendees = EventDetailText::attendeeLines(event);
    if (!attendees.isEmpty()) {
        column->addWidget(line(this));
        auto* list = new QVBoxLayout();
        list->setSpacing(3);
        list->addWidget(plain(QStringLiteral("참석자 %1명").arg(attendees.size()), 0.8, 0.6, this));
        for (const QString& a : attendees) {
            auto* l = plain(a, 0.85, 1.0, this);
            l->setObjectName(QStringLiteral("attendee"));
            list->addWidget(l);
        }
        column->addLayout(list);
    }
    if (event.hangoutLink || event.htmlLink) {
        column->addWidget(line(this));
        auto* links = new QHBoxLayout();
        links->setSpacing(10);
        // A link that is absent or that `openableLink` rejects yields no button, so this section
        // can end up with one button or none. The handler keeps its own copy of the URL, as the
        // local one is gone by the time of a click.
        auto addLink = [&](const std::optional<QString>& text, const QString& label) {
            const auto url = EventDetailText::openableLink(text);
            if (!url) return;
            auto* b = new QToolButton(this);
            b->setText(label);
            b->setAutoRaise(true);
            b->setObjectName(QStringLiteral("link"));
            connect(b, &QToolButton::clicked, this, [u = *url] { QDesktopServices::openUrl(u); });
            links->addWidget(b);
        };
        addLink(event.hangoutLink, QStringLiteral("🎥 회의 참여"));
        addLink(event.htmlLink, QStringLiteral("↗ 캘린더에서 열기"));
        links->addStretch(1);
        column->addLayout(links);
    }
}

EventPill::EventPill(MeetingEvent event, bool isPrimary, QWidget* parent)
    : QWidget(parent), event_(std::move(event)), isPrimary_(isPrimary) {
    setFixedHeight(18);
    setAttribute(Qt::WA_Hover);
    setToolTip(QString());
    // Single shot, so one hover opens the panel at most once, and stopping the timer before the
    // delay ends cancels it.
    pendingShow_.setSingleShot(true);
    pendingShow_.setInterval(hoverDelayMs);
    connect(&pendingShow_, &QTimer::timeout, this, &EventPill::showDetail);
}

// Uses the same 0.8 font scale as `paintEvent`, so the two must change together. A title 100
// pixels wide asks for 128; painting reserves 23 of those, which leaves 105 and avoids an
// ellipsis.
QSize EventPill::sizeHint() const {
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 0.8);
    return {QFontMetrics(f).horizontalAdvance(event_.title) + 28, 18};
}

void EventPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = color(event_, palette());
    QColor fill = c;
    fill.setAlphaF(isPrimary_ ? 0.3f : 0.12f);
    QColor stroke = c;
    stroke.setAlphaF(isPrimary_ ? 0.9f : 0.5f);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(fill);
    p.setPen(QPen(stroke, 1));
    p.drawRoundedRect(r, 3, 3);
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 0.8);
    p.setFont(f);
    p.setPen(c);
    p.drawText(QRectF(4, 0, 12, height()), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("▣"));
    p.setPen(palette().color(QPalette::WindowText));
    // The title starts at 19, after the icon, and its width of `width() - 23` leaves 4 pixels free
    // on the right.
    p.drawText(QRectF(19, 0, width() - 23, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(f).elidedText(event_.title, Qt::ElideRight, width() - 23));
}

void EventPill::enterEvent(QEnterEvent*) {
    pendingShow_.start();
}

// The timer is stopped first, so a pointer that merely passes over never opens the panel. An open
// panel stays if the pointer has moved onto it.
void EventPill::leaveEvent(QEvent*) {
    pendingShow_.stop();
    closeUnlessHovered();
}

// Stopping the timer keeps a hidden pill from opening its panel later, and `hideDetail` takes the
// filter off the application.
void EventPill::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    pendingShow_.stop();
    hideDetail();
}

// Releasing outside the pill emits nothing, so a press can be cancelled by dragging away.
void EventPill::mouseReleaseEvent(QMouseEvent* event) {
    if (rect().contains(event->position().toPoint())) emit selected();
}

// The panel is created on first use and reused afterwards. It is sized before it is moved and
// shown, and the application filter goes on only when the panel was not yet visible.
void EventPill::showDetail() {
    if (!detail_) {
        detail_ = new EventDetail(event_, this);
        detail_->installEventFilter(this);
    }
    detail_->adjustSize();
    // Flush with the pill's bottom edge: the pointer goes from the pill straight onto the
    // detail, never through a gap that would count as leaving both.
    detail_->move(mapToGlobal(QPoint(0, height())));
    if (!detail_->isVisible()) qApp->installEventFilter(this);
    detail_->show();
}

// Can be called with no panel open: removing a filter that is not installed does nothing.
void EventPill::hideDetail() {
    qApp->removeEventFilter(this);
    if (detail_) detail_->hide();
}

void EventPill::closeUnlessHovered() {
    if (!detail_ || !detail_->isVisible()) return;
    // The pointer's own position, not the hover flags: on X11 the leave of one window comes
    // before the enter of the other.
    const QPoint pointer = QCursor::pos();
    const bool onPill = QRect(mapToGlobal(QPoint(0, 0)), size()).contains(pointer) && isVisible();
    if (!onPill && !detail_->geometry().contains(pointer)) hideDetail();
}

// Serves two filters: one on the panel, for its leave events, and one on the application while the
// panel is visible. Events of the panel itself return early and never reach the switch below.
bool EventPill::eventFilter(QObject* watched, QEvent* event) {
    if (detail_ && watched == detail_.data()) {
        if (event->type() == QEvent::Leave) closeUnlessHovered();
        return QWidget::eventFilter(watched, event);
    }
    if (!detail_ || !detail_->isVisible()) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // Escape closes the detail only; the window under it keeps its own Escape.
            event->accept();
            // A key press is preceded by a shortcut override event. Accepting that one makes
            // Escape arrive as a key press instead of triggering a shortcut. Closing already at
            // the override would remove the filter, and the key press that follows would reach the
            // window.
            if (event->type() == QEvent::KeyPress) hideDetail();
            return true;
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // The application filter also sees objects that are not widgets, for which the cast gives
        // null. Presses on the panel's labels and links have the panel as their window and leave
        // it open; other presses close it and still reach their target.
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->window() != detail_.data()) hideDetail();
        break;
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vt
