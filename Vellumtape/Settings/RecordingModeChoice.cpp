/*
 * Draws the two recording modes as clickable cards and turns a press into a request for the other
 * mode. A click goes to press, which may ask a question and then emits modeChosen without changing
 * mode_ or the cards. The selection moves only when setMode is called, so the owner has to answer
 * the signal with the mode it now holds. The cards are buttons private to this file, painted by
 * hand, with child symbols and labels on top; cards_ keeps them as plain widgets and the methods
 * cast them back.
 */
#include "Vellumtape/Settings/RecordingModeChoice.h"

#include "VellumtapeCore/Config/ManualOnlyWords.h"
#include "VellumtapeCore/Config/RewindGesture.h"
#include "Vellumtape/Widgets/SecondaryText.h"
#include "Vellumtape/Widgets/WindowSupport.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vt {
namespace {

// Both colours are read from the widget's palette at each paint, so a theme change shows at the
// next repaint.
QColor accent(const QWidget* w) { return w->palette().color(QPalette::Highlight); }
QColor secondary(const QWidget* w) { return SecondaryText::color(w->palette()); }

// The small drawn symbols of the cards: the selection mark and the mode's own symbol.
class CardSymbol : public QWidget {
public:
    enum Kind { checkmark, circle, clock, record };
    CardSymbol(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) { setFixedSize(24, 24); }
    void setKind(Kind kind) {
        kind_ = kind;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The fixed 24 by 24 widget less 3 on each side gives an 18 by 18 square from (3, 3) to
        // (21, 21), which leaves room for the pen's width. The shapes below are placed as
        // fractions of it.
        const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
        const QColor ink = palette().color(QPalette::WindowText);
        switch (kind_) {
        case checkmark: {
            p.setPen(Qt::NoPen);
            p.setBrush(accent(this));
            p.drawEllipse(r);
            QPen pen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(pen);
            QPainterPath tick;
            // In the 18-wide square the tick runs from about (8.0, 12.0) down to (11.1, 15.2) and
            // up to (16.3, 8.9).
            tick.moveTo(r.left() + r.width() * 0.28, r.center().y());
            tick.lineTo(r.left() + r.width() * 0.45, r.top() + r.height() * 0.68);
            tick.lineTo(r.left() + r.width() * 0.74, r.top() + r.height() * 0.33);
            p.drawPath(tick);
            break;
        }
        case circle:
            p.setPen(QPen(secondary(this), 1.6));
            p.drawEllipse(r);
            break;
        case clock: {
            p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
            // o'clock. The arc starts at 100° and spans 300°, ending at 400°, which is 40°, so a
            // 60° gap stays open at the top right.
            p.drawArc(r, 100 * 16, 300 * 16);
            const QPointF c = r.center();
            p.drawLine(c, QPointF(c.x(), r.top() + r.height() * 0.25));
            p.drawLine(c, QPointF(c.x() + r.width() * 0.2, c.y() + r.height() * 0.1));
            p.drawLine(QPointF(r.left() + 1, r.top() + 2), QPointF(r.left() + 2, r.top() + r.height() * 0.35));
            break;
        }
        case record:
            p.setPen(QPen(ink, 1.6));
            p.drawEllipse(r);
            // The ring's pen is dropped first, or it would also outline the disc. The radius is 18
            // * 0.25 = 4.5, so the disc is half as wide as the ring.
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawEllipse(r.center(), r.width() * 0.25, r.height() * 0.25);
            break;
        }
    }

private:
    Kind kind_;
};

// One selectable card: mark, symbol, title and detail, on a rounded background.
class ModeCard : public QAbstractButton {
public:
    ModeCard(RecordingMode mode, const QString& title, const QString& detail, QWidget* parent)
        : QAbstractButton(parent), mode_(mode) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 14, 14, 14);
        row->setSpacing(12);
        // Starts unselected; the owner of the cards calls setSelected once they exist.
        mark_ = new CardSymbol(CardSymbol::circle, this);
        row->addWidget(mark_, 0, Qt::AlignVCenter);
        row->addWidget(new CardSymbol(mode == RecordingMode::always ? CardSymbol::clock : CardSymbol::record, this),
                       0, Qt::AlignVCenter);
        auto* text = new QVBoxLayout();
        text->setSpacing(3);
        auto* titleLabel = new QLabel(title, this);
        QFont bold = titleLabel->font();
        bold.setBold(true);
        titleLabel->setFont(bold);
        detailLabel_ = new QLabel(detail, this);
        QLabel* detailLabel = detailLabel_;
        detailLabel->setWordWrap(true);
        QFont small = detailLabel->font();
        // Scales the font in use instead of fixing a size: 10 points become 8.5.
        small.setPointSizeF(small.pointSizeF() * 0.85);
        detailLabel->setFont(small);
        SecondaryText::apply(detailLabel);
        for (QLabel* l : {titleLabel, detailLabel}) {
            l->setTextFormat(Qt::PlainText);
            // Lets a press on the text land on the card beneath, which is the button.
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        text->addWidget(titleLabel);
        text->addWidget(detailLabel);
        row->addLayout(text, 1);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        setAccessibleName(title);
    }
    RecordingMode mode() const { return mode_; }
    QString detail() const { return detailLabel_->text(); }
    void setDetail(const QString& detail) { detailLabel_->setText(detail); }
    // Selection is kept here and not in the button's checked state, so a click alone does not
    // change how the card looks.
    void setSelected(bool on) {
        selected_ = on;
        mark_->setKind(on ? CardSymbol::checkmark : CardSymbol::circle);
        update();
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }
    bool hasHeightForWidth() const override { return true; }
    // The detail text wraps, so a narrower card must be taller. The size questions are passed to
    // the layout, which knows the wrapped height.
    int heightForWidth(int w) const override { return layout()->heightForWidth(w); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half of the 1.5 pen width, so the selected card's border lies wholly inside the widget
        // and is not clipped.
        const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        QColor fill = selected_ ? accent(this) : secondary(this);
        // The same colour at full strength would drown the text; the selected card gets 12% of the
        // accent, the other 6% of the secondary colour.
        fill.setAlphaF(selected_ ? 0.12 : 0.06);
        p.setBrush(fill);
        p.setPen(selected_ ? QPen(accent(this), 1.5) : QPen(Qt::transparent));
        p.drawRoundedRect(r, 10, 10);
    }

private:
    RecordingMode mode_;
    CardSymbol* mark_;
    QLabel* detailLabel_;
    bool selected_ = false;
};

} // namespace

RecordingModeChoice::RecordingModeChoice(RecordingMode mode, QWidget* parent) : QWidget(parent), mode_(mode) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* always = new ModeCard(RecordingMode::always, QStringLiteral("상시 녹음"),
                                RewindGestures::modeDescription(RewindGesture::drag), this);
    auto* manual = new ModeCard(RecordingMode::manualOnly, QStringLiteral("수동 녹음만"),
                                ManualOnlyWords::cardDescription(), this);
    // The order matters: the always-on card goes first, both on screen and in cards_, and
    // showRewindGesture relies on it being cards_.first().
    for (ModeCard* card : {always, manual}) {
        column->addWidget(card);
        cards_ << card;
        const RecordingMode m = card->mode();
        connect(card, &QAbstractButton::clicked, this, [this, m] { press(m); });
    }
    // Marks the start mode's card. This works because setMode has no shortcut for an unchanged
    // mode; mode_ already holds this value.
    setMode(mode_);
}

void RecordingModeChoice::showRewindGesture(RewindGesture gesture, bool upwards) {
    static_cast<ModeCard*>(cards_.first())->setDetail(RewindGestures::modeDescription(gesture, upwards));
}

// Leaves mode_ as it is, even after a "yes". Until the owner calls setMode, the old card stays
// selected and another press on the new card asks and emits again.
void RecordingModeChoice::press(RecordingMode card) {
    if (mode_ == card) return;
    SettingsQuestions& questions = questions_ ? *questions_ : SettingsQuestions::modal();
    // Only the switch to manual-only asks; going back to always-on emits at once. A "no" ends here
    // with the cards untouched.
    if (card == RecordingMode::manualOnly && !questions.confirmManualOnly(window())) return;
    emit modeChosen(card);
}

QString RecordingModeChoice::description(RecordingMode card) const {
    for (QWidget* w : cards_) {
        auto* c = static_cast<ModeCard*>(w);
        if (c->mode() == card) return c->detail();
    }
    // Reached only when no card has the mode; the result is then an empty string.
    return {};
}

// Goes through both cards so that the old one loses its mark as the new one gains it. Emits
// nothing, so an owner may call it from its modeChosen handler without a loop.
void RecordingModeChoice::setMode(RecordingMode mode) {
    mode_ = mode;
    for (QWidget* w : cards_) {
        auto* card = static_cast<ModeCard*>(w);
        card->setSelected(card->mode() == mode);
    }
}

} // namespace vt
