/*
 * Runs the guidance of a practice session: a banner built once and a bubble re-created when its
 * target or text differs. The model's changed signal drives it: the handler compares the nudge
 * counter and the done flag with the values it remembered, then calls refresh(), which rewrites
 * the banner and ends in placeBubble(). That method takes what to point at from bubbleTarget() and
 * where it is from the Places object, then fits the bubble around what must stay readable. Two
 * timers feed back into the same path, one ending the pulse and one retiring the send-button
 * bubble.
 */
#include "Vellumtape/Viewer/TranscriptCoach.h"

#include "Vellumtape/Widgets/RoleText.h"
#include "Vellumtape/Widgets/SecondaryText.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>

namespace vt {

namespace {

// The banner's symbol, 16 × 18: a filled hand pointing up with a tap mark in the accent
// colour, or a filled green circle with a white tick once done.
QPixmap coachSymbol(bool done, const QColor& accent, qreal ratio) {
    // The pixmap is allocated in device pixels but painted in logical ones: at a ratio of 2 it
    // holds 32 × 36 pixels, while the coordinates below still run over 16 × 18.
    QPixmap pixmap(QSize(16, 18) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new QPixmap has undefined contents, and the shapes below leave much of it uncovered.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (done) {
        p.setBrush(QColor(52, 168, 83));
        p.drawEllipse(QRectF(0, 1, 16, 16));
        QPen tick(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(tick);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(4.5, 9), QPointF(7, 11.5), QPointF(11.5, 6.5)}));
        return pixmap;
    }
    // The pen is still off here, so the three overlapping rectangles merge into one silhouette
    // without inner outlines.
    p.setBrush(accent);
    p.drawRoundedRect(QRectF(6, 3.5, 3.6, 9), 1.8, 1.8);   // the finger
    p.drawRoundedRect(QRectF(4, 9, 10.5, 8.5), 3, 3);      // the hand
    p.drawRoundedRect(QRectF(2.2, 10.5, 3.4, 5), 1.7, 1.7); // the thumb
    QPen tap(accent, 1.2, Qt::SolidLine, Qt::RoundCap);
    p.setPen(tap);
    p.setBrush(Qt::NoBrush);
    // QPainter counts angles in sixteenths of a degree, counter-clockwise from three o'clock: the
    // arc starts at 30° and spans 120°, ending at 150°, which centres it on the top of its
    // ellipse.
    p.drawArc(QRectF(3.8, 0.2, 8, 5), 30 * 16, 120 * 16); // where it taps
    return pixmap;
}


// The scale multiplies the point size of the font the label starts with, so 0.85 on a 12 pt font
// gives 10.2 pt. Plain text keeps markup characters in the copy from being interpreted.
QLabel* label(QWidget* parent, double scale, bool medium, bool secondary) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    if (medium) f.setWeight(QFont::Medium);
    l->setFont(f);
    if (secondary) SecondaryText::apply(l);
    return l;
}

} // namespace

// Applying an empty state at once gives the tooltip and the accessible name their texts before the
// first refresh.
CoachDots::CoachDots(QWidget* parent) : QWidget(parent) { setState({}); }

// The painted dots tell the state by colour alone; this puts it into words for assistive
// technology.
QString CoachDots::accessibleText(bool done, const QString& label) {
    return label + (done ? QStringLiteral(" 완료") : QStringLiteral(" 남음"));
}

void CoachDots::setState(const SampleCoachState& state) {
    state_ = state;
    setToolTip(renameLabel() + QLatin1Char('\n') + playLabel());
    setAccessibleName(accessibleText(state.renamed, renameLabel()) + QStringLiteral(", ") +
                      accessibleText(state.played, playLabel()));
    update();
}

void CoachDots::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor pending = SecondaryText::color(palette());
    pending.setAlphaF(0.3);
    // Renaming first, playing second: the same order as in the tooltip and the accessible name.
    const bool flags[] = {state_.renamed, state_.played};
    for (int i = 0; i < 2; ++i) {
        p.setBrush(flags[i] ? RoleColor::of(RoleColor::Role::success, palette()) : pending);
        p.drawEllipse(QRectF(1 + i * 12, 1, 7, 7));
    }
}

// The coach and its banner are both children of the overlay and are destroyed with it. The model
// must not be null here, since its counters are read at once.
TranscriptCoach::TranscriptCoach(SessionModel* model, QWidget* overlay, const Places* places)
    : QObject(overlay), model_(model), overlay_(overlay), places_(places) {
    banner_ = new QWidget(overlay);
    banner_->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(banner_);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(10);
    icon_ = new QLabel(banner_);
    icon_->setFixedWidth(16);
    icon_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    icon_->setContentsMargins(0, 1, 0, 0);
    row->addWidget(icon_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    instruction_ = label(banner_, 1.0, true, false);
    reason_ = label(banner_, 0.85, false, true);
    texts->addWidget(instruction_);
    texts->addWidget(reason_);
    row->addLayout(texts);
    row->addSpacing(8);
    row->addStretch(1);
    auto* progress = new QVBoxLayout;
    progress->setSpacing(4);
    dots_ = new CoachDots(banner_);
    progress->addWidget(dots_, 0, Qt::AlignRight);
    closeHint_ = label(banner_, 0.78, false, false);
    progress->addWidget(closeHint_, 0, Qt::AlignRight);
    row->addLayout(progress);

    dismissal_.setSingleShot(true);
    dismissal_.setInterval(sendBubbleMs);
    connect(&dismissal_, &QTimer::timeout, this, [this] {
        // Nothing in this class resets the flag, so the send-button bubble stays retired for the
        // coach's lifetime. The banner doesn't depend on it, so re-placing the bubble is enough.
        sendBubbleDismissed_ = true;
        placeBubble();
    });
    // Starting from the model's present values keeps nudges counted before the coach existed from
    // causing a pulse.
    lastNudge_ = model->nudgeTick();
    wasDone_ = model->coach().done();
    connect(model, &SessionModel::changed, this, [this] {
        if (!model_) return;
        // nudged() has to come before the refresh() below, which reads the pulse flag for the tint
        // and the bubble's size.
        if (model_->nudgeTick() != lastNudge_) {
            lastNudge_ = model_->nudgeTick();
            nudged();
        }
        // Compared in both directions: becoming done starts the countdown, and falling back to
        // unfinished stops it.
        if (model_->coach().done() != wasDone_) {
            wasDone_ = model_->coach().done();
            restartDismissal();
        }
        refresh();
    });
    // A session that is already done when the coach is built gets no done transition from the
    // handler, so its countdown starts here.
    restartDismissal();
    refresh();
}

QString TranscriptCoach::instruction(const SampleCoachState& state) {
    const auto step = state.current();
    return step ? copyOf(*step).instruction : SampleCoach::doneInstruction();
}

QString TranscriptCoach::reason(const SampleCoachState& state) {
    const auto step = state.current();
    return step ? copyOf(*step).reason : SampleCoach::doneReason();
}

// Depends on its arguments alone. The dismissed flag matters once no step is left: an unfinished
// step gets its bubble whatever the flag says.
std::optional<TranscriptCoach::Bubble> TranscriptCoach::bubbleTarget(const SessionModel& model, bool sendBubbleDismissed) {
    if (!model.isSample()) return std::nullopt;
    const auto step = model.coach().current();
    if (!step) {
        if (sendBubbleDismissed) return std::nullopt;
        return Bubble{CoachTarget::sendButton, QStringLiteral("실전에선 체크하고 [보내기] → Slack DM")};
    }
    const CoachTarget target = *step == SampleCoachStep::rename ? CoachTarget::speakerName : CoachTarget::utteranceRow;
    return Bubble{target, copyOf(*step).bubble};
}

void TranscriptCoach::refresh() {
    if (!model_) return;
    const SampleCoachState& state = model_->coach();
    const bool done = state.done();
    banner_->setVisible(model_->isSample() && model_->phase().is(SessionModel::Phase::ready));
    // The tint is derived from Highlight and stored under Window, so repeated refreshes start from
    // an unchanged source colour instead of fading their own result.
    QColor tint = banner_->palette().color(QPalette::Highlight);
    // Done wins over the pulse: the finished banner has no tint even while a pulse is running.
    tint.setAlphaF(done ? 0 : (pulsing_ ? pulseOpacity : bannerOpacity));
    QPalette palette = banner_->palette();
    palette.setColor(QPalette::Window, tint);
    banner_->setPalette(palette);
    // Drawn, not a character: the fonts' hand is a faint outline of a few pixels.
    icon_->setPixmap(coachSymbol(done, banner_->palette().color(QPalette::Highlight), icon_->devicePixelRatioF()));
    instruction_->setText(instruction(state));
    reason_->setText(reason(state));
    dots_->setState(state);
    closeHint_->setText(SampleCoach::closeHint(state, model_->requiresCoachBeforeClose));
    RoleText::apply(closeHint_, done ? RoleColor::Role::success : RoleColor::Role::secondary);
    // Must come last, because the placement reads the banner's visibility and geometry, which the
    // lines above can change.
    placeBubble();
}

void TranscriptCoach::placeBubble() {
    if (!model_ || !overlay_) return;
    const auto wanted = bubbleTarget(*model_, sendBubbleDismissed_);
    const auto at = wanted ? places_->coachAnchor(wanted->target) : std::nullopt;
    if (!wanted || !at) {
        // Hidden but kept together with shown_, so the same bubble can be reused when its target
        // comes back.
        if (bubble_) bubble_->hide();
        return;
    }
    // The first pixel row below the banner. QRect::bottom() is the last row inside, hence the + 1:
    // a banner 50 high at y 40 has its bottom at 89 and gives 90.
    const int ceiling = banner_->isVisible() ? banner_->geometry().bottom() + 1 : 0;
    bool above = true;
    if (wanted->target == CoachTarget::sendButton) {
        // Above the button where that leaves the footer's choices and their labels readable
        // ("소통회고" sits right above it), else to its left, else below it.
        if (!bubble_ || shown_ != wanted) {
            // The text is handed over at construction, so a changed target or text means a new
            // bubble.
            delete bubble_;
            bubble_ = new CoachBubble(wanted->text, true, overlay_);
            shown_ = wanted;
        }
        QList<QRect> keepClear;
        // The band reaches from 80 px above the button down to its bottom edge and past both sides
        // of the overlay. For a button 28 high at y 600 it covers rows 520 to 627.
        const QRect footerBand = at->rect.adjusted(-overlay_->width(), -80, overlay_->width(), 0);
        for (QWidget* w : overlay_->findChildren<QWidget*>()) {
            // The bubble and its own child widgets are skipped, or it would try to keep clear of
            // itself.
            if (!w->isVisible() || w == bubble_ || bubble_->isAncestorOf(w)) continue;
            if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLabel*>(w)) continue;
            QRect r(w->mapTo(overlay_, QPoint(0, 0)), w->size());
            // A label counts as far as its text runs, not the stretch its row gives it (the
            // line beside "참석자에게" spans the footer): the bubble may sit right above the button.
            if (const auto* label = qobject_cast<QLabel*>(w); label && !label->wordWrap()) {
                const int text = std::min(r.width(), label->sizeHint().width());
                if (label->alignment() & Qt::AlignRight) r.setLeft(r.right() - text);
                else if (label->alignment() & Qt::AlignHCenter) r = QRect(r.center().x() - text / 2, r.top(), text, r.height());
                else r.setWidth(text);
            }
            // A rectangle around the button's centre is the button itself or something enclosing
            // it; counting it would block the places right beside the target.
            if (r.intersects(footerBand) && !r.contains(at->rect.center())) keepClear.append(r);
        }
        if (ceiling > 0) keepClear.append(QRect(0, 0, overlay_->width(), ceiling));
        using Side = CoachPlacement::Side;
        const QList<Side> order{Side::above, Side::left, Side::below};
        // An earlier pass may have left the bubble on two lines, so each pass first tries one.
        bubble_->setTwoLines(false);
        bubble_->placeBeside(at->rect, keepClear, order);
        // Pushed up above the footer's choices (a narrow window), on one line it ends up
        // pointing at the playback bar: on two lines it fits beside them, by the button.
        if (bubble_->side() == Side::above && at->rect.top() - bubble_->geometry().bottom() > 12) {
            bubble_->setTwoLines(true);
            bubble_->placeBeside(at->rect, keepClear, order);
            // Two lines are kept if they bring the bubble within 12 px above the button: a gap of
            // 30 that shrinks to 8 stays, one that shrinks to 20 is undone. Undoing needs another
            // placement, since the last one was made for the two-line size.
            if (!(bubble_->side() == Side::above && at->rect.top() - bubble_->geometry().bottom() <= 12)) {
                bubble_->setTwoLines(false);
                bubble_->placeBeside(at->rect, keepClear, order);
            }
        }
        above = bubble_->side() == Side::above;
    } else {
        // Beside the name or the line, clear of the banner and of the rows around it.
        if (!bubble_ || shown_ != wanted) {
            delete bubble_;
            bubble_ = new CoachBubble(wanted->text, true, overlay_);
            shown_ = wanted;
        }
        QList<QRect> keepClear = places_->coachReadableRects();
        if (ceiling > 0) keepClear.append(QRect(0, 0, overlay_->width(), ceiling));
        bubble_->placeBeside(at->rect, keepClear);
        above = bubble_->side() == CoachPlacement::Side::above;
    }
    // A target scrolled out of sight hides the bubble without removing it.
    const bool inSight = at->visible && at->rect.bottom() > 0 && at->rect.top() < overlay_->height();
    bubble_->setVisible(inSight);
    if (pulsing_ && inSight) {
        // The pulse grows the bubble by 8 % about the side of its tail.
        const QSize s = bubble_->size();
        const QSize grown(qRound(s.width() * 1.08), qRound(s.height() * 1.08));
        const auto side = bubble_->side();
        const bool sideways = side == CoachPlacement::Side::right || side == CoachPlacement::Side::left;
        // The edge at the tail stays put. A bubble of 200 × 40 grows to 216 × 43: placed above, it
        // moves 8 left and 3 up, so its bottom edge holds; placed left, it moves 16 left, so its
        // right edge holds.
        int x = bubble_->x() - (grown.width() - s.width()) / 2;
        if (side == CoachPlacement::Side::right) x = bubble_->x();
        if (side == CoachPlacement::Side::left) x = bubble_->x() - (grown.width() - s.width());
        const int y = sideways ? bubble_->y() - (grown.height() - s.height()) / 2
                               : (above ? bubble_->y() - (grown.height() - s.height()) : bubble_->y());
        bubble_->setGeometry(x, y, grown.width(), grown.height());
    }
}

// Sets the flag without repainting; the changed handler that calls this refreshes right
// afterwards.
void TranscriptCoach::nudged() {
    pulsing_ = true;
    // Every nudge schedules its own end; the earliest one ends the pulse.
    QTimer::singleShot(pulseMs, this, [this] {
        pulsing_ = false;
        refresh();
    });
}

// Stopping comes first, so a session that is no longer done is left without a running countdown,
// and one that is done gets the full interval.
void TranscriptCoach::restartDismissal() {
    dismissal_.stop();
    if (model_ && model_->isSample() && model_->coach().done()) dismissal_.start();
}

} // namespace vt
