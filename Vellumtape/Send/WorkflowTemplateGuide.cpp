/*
 * Builds a dialog of fixed width with four numbered steps, followed by a box that shows sample
 * input and the values derived from it. The texts come from WorkflowTemplate and are laid out once
 * in the constructor. After that the dialog changes in one place: copyExample() puts the example
 * on the clipboard and relabels its button. The server address is looked up and opened outside the
 * application when its button is clicked.
 */
#include "Vellumtape/Send/WorkflowTemplateGuide.h"

#include "VellumtapeCore/Config/Config.h"
#include "Vellumtape/Send/SendSheetStyle.h"
#include "VellumtapeCore/Send/WorkflowTemplate.h"
#include "VellumtapeCore/Stores/StorageHelpers.h"
#include "VellumtapeCore/Support/KoreanParticle.h"

#include "Vellumtape/Widgets/RoleText.h"
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vt {
namespace {

// Monospaced, selectable text that scrolls sideways and never wraps.
QScrollArea* codeBlock(const QString& text, QWidget* parent) {
    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it.
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(10.5);
    label->setFont(mono);
    // Font and margins must be set before the label goes into the scroll area and before its
    // height is read, since both steps use its size hint.
    label->setContentsMargins(0, 0, 0, 4);
    auto* scroll = new QScrollArea(parent);
    scroll->setWidget(label);
    // The label keeps its own full width instead of being fitted to the viewport, so long lines
    // run past the edge and can be scrolled to.
    scroll->setWidgetResizable(false);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With no frame and both bars hidden, the viewport is exactly as high as the text, so there is
    // nothing to scroll up or down.
    scroll->setFixedHeight(label->sizeHint().height());
    return scroll;
}

} // namespace

WorkflowTemplateGuide::WorkflowTemplateGuide(QWidget* parent) : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("워크플로 만들기"));
    setFixedWidth(500);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    column->addWidget(SendSheetStyle::headline(QStringLiteral("워크플로 만들기"), this));
    column->addWidget(SendSheetStyle::body(
        QStringLiteral("예시 워크플로를 붙여넣고 켜기만 하면 회의록 요약이 본인 ") +
            KoreanParticle::attach(QStringLiteral("Slack DM"), KoreanParticle::Pair::toward) +
            QStringLiteral(" 옵니다. 어디를 고치면 되는지는 캔버스의 메모에 있습니다."),
        this));

    auto* steps = new QVBoxLayout;
    steps->setSpacing(8);
    // Kept as a member because copyExample() changes its text later.
    copy_ = new QPushButton(QStringLiteral("예시 워크플로 JSON 복사"), this);
    copy_->setAutoDefault(false);
    connect(copy_, &QPushButton::clicked, this, &WorkflowTemplateGuide::copyExample);
    auto* second = new QWidget(this);
    auto* secondRow = new QHBoxLayout(second);
    secondRow->setContentsMargins(0, 0, 0, 0);
    secondRow->setSpacing(4);
    auto* open = new QPushButton(QStringLiteral("n8n 열기"), second);
    open->setFlat(true);
    open->setCursor(Qt::PointingHandCursor);
    // Flat, without border and padding, and in the link colour, the button reads as a link within
    // the line of text beside it.
    open->setStyleSheet(QStringLiteral("QPushButton{border:none;padding:0;}"));
    RoleText::apply(open, RoleColor::Role::link);
    open->setAutoDefault(false);
    connect(open, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(Config::n8nBaseURL()); });
    secondRow->addWidget(open, 0, Qt::AlignTop);
    secondRow->addWidget(SendSheetStyle::body(QStringLiteral("→ 내 프로젝트에서 새 워크플로 → 캔버스에 붙여넣기(Ctrl+V)"), second), 1);
    // The order of this array is the order of the steps. The loop below has its count of 4 written
    // out, so a new step needs both changed.
    QWidget* rows[] = {copy_, second,
                       SendSheetStyle::body(QStringLiteral("오른쪽 위 Publish → Webhook 노드의 Production URL 탭 주소 복사"), this),
                       SendSheetStyle::body(QStringLiteral("워크플로 추가에 이름과 그 URL 붙여넣기 → 체크하고 보내면 DM이 옵니다"), this)};
    for (int i = 0; i < 4; ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        QLabel* number = SendSheetStyle::caption(QString::number(i + 1) + QLatin1Char('.'), this);
        // Captions wrap by default, which could break a number in a column just 16 wide.
        number->setWordWrap(false);
        number->setFixedWidth(16);
        row->addWidget(number, 0, Qt::AlignTop);
        // The copy button in the first row keeps its natural width, with the stretch after it
        // taking the rest. The other rows get all the remaining width, which their wrapping texts
        // need.
        row->addWidget(rows[i], i == 0 ? 0 : 1, Qt::AlignTop);
        if (i == 0) row->addStretch();
        steps->addLayout(row);
    }
    column->addLayout(steps);

    auto* box = new QGroupBox(this);
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(4, 4, 4, 4);
    inner->setSpacing(6);
    inner->addWidget(SendSheetStyle::caption(QStringLiteral("입력 — 웹훅이 받는 JSON (예시)"), box));
    // Each block gets the box as parent and follows its own caption, so the order of these calls
    // is the reading order.
    inner->addWidget(codeBlock(WorkflowTemplate::exampleInput(), box));
    inner->addWidget(SendSheetStyle::caption(QStringLiteral("attendees·keywords·event_title은 없을 수 있습니다."), box));
    inner->addWidget(SendSheetStyle::caption(QStringLiteral("예시의 '입력 파싱' 노드가 바로 쓸 수 있게 펼쳐 둡니다 (예시 값)"), box));
    inner->addWidget(codeBlock(WorkflowTemplate::variablesTable(), box));
    inner->addWidget(SendSheetStyle::caption(QStringLiteral("출력"), box));
    QLabel* output = SendSheetStyle::body(
        QStringLiteral("출력은 워크플로 내에서 직접 하시면 됩니다. (Slack, Confluence, Gmail 등 어떤 형태로든 원하시는 대로) 응답은 신경 쓰지 "
                       "않아도 됩니다 — 받자마자 200이면 [전달됨]으로 표시합니다."),
        box);
    // As small as a caption but in the normal text colour, since it is built from body().
    QFont small = output->font();
    small.setPointSizeF(small.pointSizeF() - 1.5);
    output->setFont(small);
    inner->addWidget(output);
    column->addWidget(box);

    SendSheetStyle::addCloseRow(this, column);
    // As tall as the content at the fixed width, wrapped texts included.
    SendSheetStyle::fitToContent(this);
}

// Fetches the example anew at each click, and the button stays usable after the first copy. If no
// example is available, the clipboard, the label and copied_ stay as they were, so copied_ is true
// only after a text has been handed to the clipboard.
void WorkflowTemplateGuide::copyExample() {
    const std::optional<QString> text = BundledResource::workflowExampleJSON();
    if (!text) return;
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setText(*text);
    copied_ = true;
    copy_->setText(QStringLiteral("복사됨"));
}

} // namespace vt
