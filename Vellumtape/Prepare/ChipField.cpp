/*
 * Draws and drives a token input on top of `ChipFieldModel`, which holds the chips, the draft and
 * the highlight. Typing and keys in the text field go to the model, whose `changed` signal leads
 * to `refresh`, which builds new chip views and suggestion rows from the model's current state.
 * Clicks on chips and suggestions also call the model rather than altering widgets. The text field
 * is the one input widget that is kept across rebuilds, so its focus and composition need care
 * there.
 */
#include "Vellumtape/Prepare/ChipField.h"

#include "Vellumtape/Prepare/ChipTextField.h"
#include "Vellumtape/Prepare/FlowBox.h"
#include "VellumtapeCore/Transcription/Keyterm.h"
#include "Vellumtape/Widgets/SecondaryText.h"
#include "Vellumtape/Widgets/WindowSupport.h"

#include "Vellumtape/Widgets/RoleColor.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vt {

namespace {

QColor accent(const QWidget* w) { return w->palette().color(QPalette::Highlight); }

// One chip: its text in a capsule with a remove button; drawn faded when the speech-to-text
// service would not take it as a keyterm.
class ChipView : public QWidget {
public:
    // The linked, pending and eligible states are fixed at construction; a change shows only
    // because `refresh` builds a new view. A pending chip gets white text here, which relies on
    // the opaque fill chosen in `paintEvent`.
    ChipView(const QString& text, bool linked, bool pending, QWidget* parent) : QWidget(parent), text_(text), linked_(linked), pending_(pending) {
        eligible_ = Keyterm::isEligible(text);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(7, 3, 7, 3);
        row->setSpacing(3);
        if (linked_) {
            auto* seal = new QLabel(QStringLiteral("✔"), this);
            seal->setToolTip(QStringLiteral("Slack 계정이 붙어 있어 공유를 받을 수 있습니다"));
            QFont f = seal->font();
            f.setPointSizeF(7);
            seal->setFont(f);
            QPalette p = seal->palette();
            p.setColor(QPalette::WindowText, accent(this));
            seal->setPalette(p);
            row->addWidget(seal);
        }
        label_ = new QLabel(text, this);
        label_->setTextFormat(Qt::PlainText);
        if (pending_) {
            QPalette p = label_->palette();
            p.setColor(QPalette::WindowText, Qt::white);
            label_->setPalette(p);
        }
        row->addWidget(label_);
        remove_ = new QToolButton(this);
        remove_->setText(QStringLiteral("✕"));
        remove_->setAutoRaise(true);
        // Clicking the button must not pull keyboard focus out of the draft field; the candidate
        // buttons do the same.
        remove_->setFocusPolicy(Qt::NoFocus);
        remove_->setFixedSize(14, 14);
        row->addWidget(remove_);
        if (pending_) setToolTip(QStringLiteral("한 번 더 지우기를 누르면 삭제됩니다"));
        else if (eligible_) setToolTip(plainToolTip(text));
        else setToolTip(QStringLiteral("5단어·50자를 넘어 전사에는 반영되지 않습니다 (txt에는 남습니다)"));
    }
    QToolButton* removeButton() const { return remove_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!eligible_ && !pending_) p.setOpacity(0.5);
        // A pending chip's white text reads on its fill.
        QColor fill = pending_ ? RoleColor::fillUnder(accent(this)) : accent(this);
        // A pending chip keeps its solid fill. Otherwise an eligible chip gets a 16% accent tint,
        // and an ineligible one 12% of the text colour, halved again by the painter's 0.5 opacity
        // to about 6%.
        if (!pending_) {
            if (eligible_) fill.setAlphaF(0.16f);
            else {
                fill = palette().color(QPalette::WindowText);
                fill.setAlphaF(0.12f);
            }
        }
        const QRectF r = rect();
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        // A radius of half the height makes the ends full semicircles: a chip 20 high gets a
        // radius of 10.
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }

private:
    QString text_;
    bool linked_, pending_, eligible_ = true;
    QLabel* label_;
    QToolButton* remove_;
};

// A suggestion or the direct row's button, a capsule filled in the accent colour while highlighted.
class CandidateButton : public QToolButton {
public:
    CandidateButton(const QString& text, bool highlighted, bool dashed, QWidget* parent)
        : QToolButton(parent), highlighted_(highlighted), dashed_(dashed) {
        setText(text);
        setAutoRaise(true);
        setFocusPolicy(Qt::NoFocus);
        QFont f = font();
        f.setPointSizeF(f.pointSizeF() * 0.85);
        setFont(f);
    }
    // Width is measured from the text alone plus 14, because `paintEvent` draws only a capsule and
    // centred text, without the style's own button padding. The height still comes from the style.
    QSize sizeHint() const override {
        const QSize s = QToolButton::sizeHint();
        return {fontMetrics().horizontalAdvance(text()) + 14, s.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Insetting by half a pixel centres the 1-pixel outline on pixel rows and keeps it inside
        // the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = r.height() / 2;
        if (highlighted_) {
            p.setPen(Qt::NoPen);
            p.setBrush(RoleColor::fillUnder(accent(this)));
            p.drawRoundedRect(r, radius, radius);
        } else {
            QColor border = dashed_ ? palette().color(QPalette::WindowText) : accent(this);
            border.setAlphaF(0.5f);
            QPen pen(border, 1);
            if (dashed_) pen.setDashPattern({3, 2});
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r, radius, radius);
        }
        p.setPen(highlighted_ ? QColor(Qt::white) : RoleColor::of(RoleColor::Role::secondary, palette()));
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool highlighted_;
    bool dashed_;
};

QLabel* rowLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    label->setFont(f);
    label->setContentsMargins(0, 2, 0, 2);
    SecondaryText::apply(label);
    return label;
}

} // namespace

// The closing `refresh` uses the box, the rows layout, the hint and the text field, so all of them
// must exist before it runs. `box_` starts as a child of this widget, but adding it to `boxLayout`
// makes `boxFrame` its parent, which `paintEvent` depends on.
ChipField::ChipField(const QString& placeholder, QWidget* parent)
    : QWidget(parent), model_(new ChipFieldModel(this)), placeholder_(placeholder) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    box_ = new FlowBox(5, this);
    box_->setContentsMargins(0, 0, 0, 0);
    auto* boxFrame = new QWidget(this);
    auto* boxLayout = new QVBoxLayout(boxFrame);
    boxLayout->setContentsMargins(7, 5, 7, 5);
    boxLayout->addWidget(box_);
    column->addWidget(boxFrame);
    rows_ = new QVBoxLayout();
    rows_->setSpacing(4);
    column->addLayout(rows_);
    hint_ = rowLabel(QStringLiteral("Enter로 짚은 것을, ↑↓로 다른 것을 넣습니다"), this);
    column->addWidget(hint_);

    text_ = new ChipTextField(box_);
    text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(text_, &ChipTextField::composedTextChanged, this, [this](const QString& t) { model_->setDraft(t); });
    // Focus is mirrored into `focused_` because the border is painted by this widget, not by the
    // text field.
    connect(text_, &ChipTextField::focusChanged, this, [this](bool f) {
        focused_ = f;
        update();
    });
    text_->setKeys(this);
    connect(model_, &ChipFieldModel::changed, this, &ChipField::refresh);
    connect(model_, &ChipFieldModel::focusRequested, this, [this] {
        // Served one turn of the event loop later, once the rebuild is done.
        QTimer::singleShot(0, text_, [t = text_] {
            if (t->window()) t->setFocus(Qt::OtherFocusReason);
        });
    });
    refresh();
}

ChipField::~ChipField() {
    // The text field outlives this part of the destruction: a field that has the focus
    // loses it while the window goes, and nothing of ours may hear of it then.
    disconnect(text_, nullptr, this, nullptr);
    text_->setKeys(nullptr);
}

bool ChipField::returnPressed() { return model_->returnPressed(); }

bool ChipField::arrowPressed(int direction) { return model_->move(direction); }

bool ChipField::backspaceInEmpty() { return model_->takeBackspace(); }

// At most the chip whose text equals the model's pending deletion is drawn as pending, provided
// chip texts are distinct. The click handler holds its own copy of the text, so it does not depend
// on a position in the list that later edits could shift.
QWidget* ChipField::chipView(const QString& chip) {
    auto* view = new ChipView(chip, model_->linked.contains(chip), model_->pendingDelete() == chip, box_);
    connect(view->removeButton(), &QToolButton::clicked, this, [this, chip] { model_->removeChip(chip); });
    return view;
}

// `offset` is the index of this row's first entry in the numbering that runs across both
// suggestion rows. With two directory matches the recent row gets offset 2, so its second entry is
// highlighted when `highlighted()` is 3. Each click handler copies its entry, since the model's
// lists may have changed by the time it runs.
QWidget* ChipField::candidateRow(const QString& label, const QList<DirectoryEntry>& entries, int offset) {
    auto* row = new FlowBox(4, this);
    row->addItem(rowLabel(label, row));
    for (int i = 0; i < entries.size(); ++i) {
        const DirectoryEntry entry = entries[i];
        auto* b = new CandidateButton(QStringLiteral("✔ ") + entry.name, model_->highlighted() == offset + i, false, row);
        b->setToolTip(plainToolTip(entry.email + QStringLiteral(" — 공유를 받을 수 있습니다")));
        connect(b, &QToolButton::clicked, this, [this, entry] { model_->pick(entry); });
        row->addItem(b);
    }
    return row;
}

QWidget* ChipField::rawRow() {
    auto* row = new FlowBox(4, this);
    row->addItem(rowLabel(QStringLiteral("직접:"), row));
    // The direct row takes the index just after the suggestions: with three candidates numbered 0
    // to 2, it is highlighted at 3. With no candidates it is highlighted at 0.
    const bool highlighted = model_->highlighted() == model_->candidateCount();
    auto* b = new CandidateButton(model_->draft().trimmed() + QStringLiteral(" ＋"), highlighted, true, row);
    b->setToolTip(QStringLiteral("적은 이름 그대로 넣습니다 — Slack 계정이 없어 공유는 못 받습니다"));
    // The draft is read at click time and passed untrimmed; only the button's label is trimmed
    // here.
    connect(b, &QToolButton::clicked, this, [this] { model_->commit(model_->draft()); });
    row->addItem(b);
    return row;
}

// Rebuilds everything from the model, so it can run after any change without knowing what changed.
// The text field is reused as the last item, while chip views and suggestion rows are created
// anew.
void ChipField::refresh() {
    // Chips first, the draft field last.
    QList<QWidget*> items;
    for (const QString& chip : model_->chips()) items.append(chipView(chip));
    items.append(text_);
    // Laying out the items again can cost the text field its focus. It is given back only if the
    // field had it before, so a rebuild never steals focus from another widget.
    const bool hadFocus = text_->hasFocus();
    box_->setItems(items);
    if (hadFocus && !text_->hasFocus()) text_->setFocus(Qt::OtherFocusReason);
    text_->setPlaceholderText(model_->chips().isEmpty() ? placeholder_ : QString());
    // While the user types, the draft came from this very field, so the texts match and `setDraft`
    // leaves the cursor alone. A draft changed by the model itself, such as one cleared after a
    // pick, is written into the field.
    text_->setDraft(model_->draft());

    // A click on a suggestion can lead here while that button is still emitting its signal, so the
    // old rows are hidden at once but deleted later. The guarded pointers skip a row that is
    // already gone.
    for (const auto& w : std::as_const(rowWidgets_))
        if (w) {
            w->hide();
            w->deleteLater();
        }
    rowWidgets_.clear();
    auto addRow = [this](QWidget* w) {
        rows_->addWidget(w);
        rowWidgets_.append(w);
    };
    // The order of the rows must match the model's numbering: directory matches from 0, then
    // recent matches from the directory count, then the direct row. Changing one without the
    // others would highlight the wrong button.
    if (!model_->directoryMatches.isEmpty()) addRow(candidateRow(QStringLiteral("Slack:"), model_->directoryMatches, 0));
    if (!model_->recentMatches.isEmpty())
        addRow(candidateRow(QStringLiteral("최근:"), model_->recentMatches, int(model_->directoryMatches.size())));
    if (!model_->draftIsBlank()) addRow(rawRow());
    hint_->setVisible(model_->candidateCount() > 0);
    updateGeometry();
    update();
}

// Reached for presses that no child widget took, such as on the box's padding. Focus is asked for
// through the model, so it arrives by the same deferred path as the model's own requests.
void ChipField::mousePressEvent(QMouseEvent* event) {
    model_->requestFocus();
    event->accept();
}

void ChipField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // `boxFrame`, the parent of `box_`, is a direct child of this widget, so its geometry is
    // already in the painter's coordinates. The suggestion rows below stay outside the border.
    const QRect boxRect = box_->parentWidget()->geometry();
    QColor border = focused_ ? accent(this) : palette().color(QPalette::WindowText);
    if (!focused_) border.setAlphaF(0.35f);
    const qreal width = focused_ ? 2 : 1;
    p.setPen(QPen(border, width));
    p.setBrush(palette().color(QPalette::Base));
    // A pen is centred on its path, so insetting by half its width keeps the stroke inside the
    // frame: 1 pixel for the focused border of 2, half a pixel for the thin one.
    p.drawRoundedRect(QRectF(boxRect).adjusted(width / 2, width / 2, -width / 2, -width / 2), 6, 6);
}

} // namespace vt
