/*
 * Builds a dialog with two boxes, one for prompts and one for workflows, whose rows mirror the
 * send model. The constructor lays out the fixed parts once; rebuild() then throws away and
 * recreates the rows, at the start and again each time the model signals a change. Edit and add
 * buttons open editor sheets that get the same model, while delete buttons call the model
 * directly, so the list is refreshed through the model's signal and not by the buttons. The model
 * is held through a QPointer, because it may be destroyed before the dialog.
 */
#include "Vellumtape/Send/SendSettingsSheet.h"

#include "Vellumtape/Support/AppServices.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "Vellumtape/Send/PromptSheet.h"
#include "Vellumtape/Send/SendIcons.h"
#include "Vellumtape/Send/SendSheetStyle.h"
#include "Vellumtape/Send/WorkflowSheet.h"
#include "Vellumtape/Send/WorkflowTemplateGuide.h"
#include "VellumtapeCore/Support/KoreanParticle.h"
#include "Vellumtape/Widgets/SecondaryText.h"
#include "Vellumtape/Widgets/WindowSupport.h"

#include "Vellumtape/Widgets/RoleText.h"
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vt {
namespace {

// Auto-default is on by default for a push button in a dialog, which would let Enter press
// whichever of these has the focus, a delete button included.
QPushButton* smallButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    QFont f = button->font();
    f.setPointSizeF(f.pointSizeF() - 1);
    button->setFont(f);
    button->setAutoDefault(false);
    return button;
}

// A label that shortens its one line in the middle to the width it gets.
class MiddleElidedLabel : public QLabel {
public:
    // The label itself starts out empty: full_ keeps the whole text, and the shown text is first
    // set when the layout gives the label a size. The tooltip carries the whole text for when it
    // is cut.
    MiddleElidedLabel(QString text, QWidget* parent) : QLabel(parent), full_(std::move(text)) {
        setTextFormat(Qt::PlainText);
        setToolTip(plainToolTip(full_));
        setMinimumWidth(40);
        // Ignored lets the layout squeeze the label down to the minimum of 40 or stretch it over
        // the free space, whatever the text length. A long URL would otherwise push the row's
        // buttons out of the box.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    // Measured on full_, since the shown text is already cut to the current width and would make
    // the hint shrink with it.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(full_), QLabel::sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        // Cut from full_ each time and not from the shown text, so a label that becomes wider gets
        // its lost letters back.
        setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, width()));
    }

private:
    QString full_;
};

} // namespace

// The order matters here: section() fills in the add buttons and row layouts, so both sections
// must exist before the connects and before rebuild(), which uses these pointers unchecked.
SendSettingsSheet::SendSettingsSheet(SendModel* send, QWidget* parent) : QDialog(parent), sendModel_(send) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("후처리 기능 설정"));
    setFixedWidth(520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    // The layout keeps the dialog at its size hint, so it grows and shrinks as rows come and go.
    // The width stays 520: a box of 480 plus the margins of 20 on both sides.
    column->setSizeConstraint(QLayout::SetFixedSize);
    column->addWidget(SendSheetStyle::headline(QStringLiteral("후처리 기능 설정"), this));
    column->addWidget(section(QStringLiteral("프롬프트"),
                              QStringLiteral("사내 ") + KoreanParticle::attach(QStringLiteral("n8n"), KoreanParticle::Pair::object) +
                                  QStringLiteral(" 거쳐 ") + KoreanParticle::attach(QStringLiteral("Anthropic(Claude)"), QStringLiteral("에")) +
                                  QStringLiteral(" 회의록을 넣어, 결과를 DM 스레드 댓글로 받습니다."),
                              QStringLiteral("프롬프트 추가…"), addPrompt_, promptRows_));
    QWidget* workflows = section(QStringLiteral("워크플로"), QStringLiteral("n8n 웹훅으로 회의록을 보냅니다. 결과 처리는 워크플로 안에서."),
                                 QStringLiteral("워크플로 추가…"), addWorkflow_, workflowRows_);
    help_ = smallButton(QStringLiteral("도움말"), workflows);
    // The cast holds because section() gives its box a QVBoxLayout. Added after the nested row
    // layout, the button stays below the rows however often they are rebuilt.
    static_cast<QVBoxLayout*>(workflows->layout())->addWidget(help_, 0, Qt::AlignLeft);
    column->addWidget(workflows);
    connect(addPrompt_, &QPushButton::clicked, this, [this] { openPromptEditor(std::nullopt); });
    connect(addWorkflow_, &QPushButton::clicked, this, [this] { openWorkflowEditor(std::nullopt); });
    connect(help_, &QPushButton::clicked, this, &SendSettingsSheet::openTemplateGuide);

    SendSheetStyle::addCloseRow(this, column);

    connect(send, &SendModel::changed, this, &SendSettingsSheet::rebuild);
    rebuild();
}

// Returns the box and hands two parts back through the reference parameters: the add button, left
// unconnected for the caller, and the empty layout that rebuild() fills. The add button must stay
// a direct child of the box, because rebuild() finds the box as its parent.
QWidget* SendSettingsSheet::section(const QString& title, const QString& caption, const QString& addTitle,
                                    QPushButton*& add, QVBoxLayout*& rows) {
    auto* box = new QGroupBox(this);
    box->setFixedWidth(480);
    auto* v = new QVBoxLayout(box);
    v->setSpacing(6);
    auto* header = new QHBoxLayout;
    auto* titleLabel = new QLabel(title, box);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    header->addWidget(titleLabel, 0, Qt::AlignBaseline);
    QLabel* cap = SendSheetStyle::caption(caption, box);
    header->addWidget(cap, 1, Qt::AlignBaseline);
    add = smallButton(addTitle, box);
    header->addWidget(add, 0, Qt::AlignBaseline);
    v->addLayout(header);
    auto* line = new QFrame(box);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color:rgba(0,0,0,30);"));
    v->addWidget(line);
    rows = new QVBoxLayout;
    rows->setSpacing(4);
    v->addLayout(rows);
    return box;
}

// The two callbacks are moved into connections with this dialog as context, so they end with the
// button or the dialog, whichever goes first. Name and detail are shown as plain text, so markup
// in a user's entry is not interpreted.
QWidget* SendSettingsSheet::row(const QString& symbol, const QString& title, const QString& detail,
                                std::function<void()> onEdit, std::function<void()> onDelete, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* icon = new QLabel(w);
    icon->setFixedWidth(18);
    icon->setPixmap(SendIcons::icon(symbol, SecondaryText::color(palette()), 12).pixmap(12, 12));
    h->addWidget(icon);
    auto* name = new QLabel(title, w);
    name->setTextFormat(Qt::PlainText);
    h->addWidget(name);
    auto* d = new MiddleElidedLabel(detail, w);
    QFont f = d->font();
    f.setPointSizeF(f.pointSizeF() - 1.5);
    d->setFont(f);
    SecondaryText::apply(d);
    // The detail is the one stretching part: it takes the width that icon, name and buttons leave
    // over.
    h->addWidget(d, 1);
    QPushButton* edit = smallButton(QStringLiteral("수정…"), w);
    connect(edit, &QPushButton::clicked, this, std::move(onEdit));
    h->addWidget(edit);
    QPushButton* del = smallButton(QStringLiteral("삭제"), w);
    RoleText::applyOn(del, RoleColor::Role::failure, del->palette().color(QPalette::Button));
    connect(del, &QPushButton::clicked, this, std::move(onDelete));
    h->addWidget(del);
    return w;
}

SendSettingsSheet* SendSettingsSheet::presentStandalone(const AppServices& services, QWidget* parent) {
    SendModel::Dependencies send;
    send.account = &services.account;
    // The model is created without a parent because the sheet needs it in its constructor. Handing
    // it to the sheet afterwards ties its life to the sheet, which deletes itself on close;
    // without that the model would leak.
    auto* model = new SendModel(nullptr, false, SendTargetStore(services.preferences), std::move(send));
    auto* sheet = new SendSettingsSheet(model, parent);
    model->setParent(sheet);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

QString SendSettingsSheet::workflowDetail(const SendModel& send, const SendWorkflow& workflow) {
    if (send.isWorkflowAllowed(workflow.url)) return workflow.url;
    // The note goes first and the URL last, so when the row cuts the text in the middle, the start
    // of the reason and the end of the address stay visible.
    return WorkflowURLRule::rejectionNote(workflow.url) + QStringLiteral(" · ") + workflow.url;
}

void SendSettingsSheet::rebuild() {
    if (!sendModel_) return;
    const auto clear = [](QVBoxLayout* rows) {
        while (QLayoutItem* item = rows->takeAt(0)) {
            // A delete click can lead back here through the model's change signal while the
            // clicked button is still emitting. Deleting the row at once would destroy that button
            // in the middle of its own signal, so it waits for the event loop. The layout item is
            // not a QObject and can go right away.
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
    };
    clear(promptRows_);
    clear(workflowRows_);
    QWidget* promptBox = addPrompt_->parentWidget();
    QWidget* workflowBox = addWorkflow_->parentWidget();
    // The delete callbacks hold this guarded copy and the item's id alone, so a click after the
    // model is gone does nothing.
    QPointer<SendModel> send = sendModel_;
    if (sendModel_->prompts().isEmpty())
        promptRows_->addWidget(SendSheetStyle::caption(QStringLiteral("등록된 프롬프트가 없습니다"), promptBox));
    for (const SendPrompt& p : sendModel_->prompts()) {
        promptRows_->addWidget(row(QStringLiteral("sparkle"), p.name, SendPromptOutputs::label(p.output),
                                   [this, p] { openPromptEditor(p); },
                                   [send, id = p.id] {
                                       if (send) send->deletePrompt(id);
                                   },
                                   promptBox));
    }
    if (sendModel_->workflows().isEmpty())
        workflowRows_->addWidget(SendSheetStyle::caption(QStringLiteral("등록된 워크플로가 없습니다"), workflowBox));
    for (const SendWorkflow& w : sendModel_->workflows()) {
        workflowRows_->addWidget(row(QStringLiteral("gearshape"), w.name, workflowDetail(*sendModel_, w),
                                     [this, w] { openWorkflowEditor(w); },
                                     [send, id = w.id] {
                                         if (send) send->deleteWorkflow(id);
                                     },
                                     workflowBox));
    }
}

// An empty optional opens the editor for a new entry, a filled one for changing that entry. open()
// returns at once, so the sheet has to delete itself when closed.
void SendSettingsSheet::openPromptEditor(const std::optional<SendPrompt>& editing) {
    if (!sendModel_) return;
    auto* sheet = new PromptSheet(sendModel_, editing, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void SendSettingsSheet::openWorkflowEditor(const std::optional<SendWorkflow>& editing) {
    if (!sendModel_) return;
    auto* sheet = new WorkflowSheet(sendModel_, editing, this);
    // Once the closed editor has let go of the window.
    connect(sheet, &WorkflowSheet::templateGuideRequested, this,
            [this] { QTimer::singleShot(0, this, &SendSettingsSheet::openTemplateGuide); });
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void SendSettingsSheet::openTemplateGuide() {
    auto* guide = new WorkflowTemplateGuide(this);
    guide->setAttribute(Qt::WA_DeleteOnClose);
    guide->open();
}

} // namespace vt
