/*
 * Shows a card listing what changed and offers a tour. Taking the tour, putting it off and closing
 * the card all go through respond(), which records in the preferences, once per controller, that
 * the user has seen it. The tour also emits tourRequested, after the card is dismissed. Since
 * closing a card can lead to this object's destruction, the code checks a lifetime guard before
 * using it again.
 */
#include "Vellumtape/Onboarding/WhatsNewWindowController.h"

#include "VellumtapeCore/Config/ManualOnlyWords.h"
#include "VellumtapeCore/Onboarding/OnboardingFlow.h"
#include "Vellumtape/Onboarding/OnboardingGlyphs.h"
#include "Vellumtape/Onboarding/OnboardingStyle.h"
#include "Vellumtape/Onboarding/SegmentListArt.h"
#include "VellumtapeCore/Support/KoreanParticle.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vt {

const QString WhatsNewWindowController::title = QStringLiteral("새로워진 사용법");

namespace {
struct Item {
    // A glyph name, read as Latin-1 when the row is built, so it must stay within that character
    // set.
    const char* symbol;
    QString title;
    QString detail;
};

// The list is built anew at each call, and its order is the order on the card.
QList<Item> items() {
    return {
        {"checkmark.circle", QStringLiteral("범위 선택 창"),
         QStringLiteral("문장·파형을 클릭해 들어보고, 오른쪽 선택 레일에서 클릭·드래그로 구간을 고릅니다")},
        {"paperplane", QStringLiteral("후처리 기능"),
         QStringLiteral("회의록 창 아래에서 체크하고 [보내기] — txt·음성 링크, 프롬프트 결과, 워크플로가 본인 ") +
             KoreanParticle::attach(QStringLiteral("Slack DM"), KoreanParticle::Pair::toward)},
        {"waveform.badge.mic", QStringLiteral("수동 녹음 창"),
         QStringLiteral("녹음 중 실시간 받아쓰기가 흐르고, 채팅에서 요약이나 질문을 할 수 있습니다")},
        {"record.circle", QStringLiteral("녹음 방식(설정)"),
         ManualOnlyWords::whatsNew()},
        {"calendar", QStringLiteral("회의 이벤트가 안 보이면"),
         QStringLiteral("범위 선택 창 머리의 [권한 다시 받기…]로 캘린더 권한만 다시 받습니다")},
    };
}

QWidget* itemRow(const Item& item, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto* symbol = new QLabel(row);
    // One fixed width for the glyphs lines up the texts of all rows, whatever the glyph's own
    // width.
    symbol->setFixedWidth(22);
    symbol->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    symbol->setPixmap(OnboardingGlyphs::pixmap(QString::fromLatin1(item.symbol), 16, OnboardingStyle::accent()));
    h->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(item.title, row);
    // Shown as it stands, with no guess by Qt that the title might be rich text.
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    texts->addWidget(title);
    texts->addWidget(OnboardingStyle::secondaryText(item.detail, 0.85, row));
    h->addLayout(texts, 1);
    return row;
}
} // namespace

// `prefs` is kept by reference and written when the user responds, so it must outlive this
// controller.
WhatsNewWindowController::WhatsNewWindowController(Preferences& prefs, QObject* parent)
    : QObject(parent), prefs_(prefs), card_(title, 22) {
    QWidget* window = card_.window();
    QVBoxLayout* column = card_.column();
    column->addWidget(new SegmentListArt(SegmentListArt::whatsNewRows(), window), 0, Qt::AlignHCenter);

    auto* headingColumn = new QVBoxLayout;
    headingColumn->setSpacing(6);
    headingColumn->addWidget(OnboardingStyle::heading(QStringLiteral("이번 업데이트에서 바뀐 것"), window));
    QLabel* sub = OnboardingStyle::secondaryText(QStringLiteral("범위 선택 창은 둘러보기로 직접 해볼 수 있습니다."), 0.95,
                                                 window);
    sub->setAlignment(Qt::AlignHCenter);
    headingColumn->addWidget(sub);
    column->addLayout(headingColumn);

    auto* list = new QWidget(window);
    list->setFixedWidth(520 - 80);
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(10);
    for (const Item& item : items()) listColumn->addWidget(itemRow(item, list));
    column->addWidget(list);

    later_ = OnboardingStyle::button(QStringLiteral("나중에"), window);
    later_->setAutoDefault(false);
    tour_ = OnboardingStyle::button(QStringLiteral("둘러보기"), window);
    tour_->setDefault(true);
    column->addLayout(OnboardingStyle::buttonRow({later_, tour_}));

    connect(later_, &QPushButton::clicked, this, &WhatsNewWindowController::later);
    connect(tour_, &QPushButton::clicked, this, &WhatsNewWindowController::tour);
    const LifetimeGuard alive(this);
    OnboardingStyle::pressOnReturn(window, tour_);
    // Catches a close that used neither button, which counts as a response too. After "나중에" or the
    // tour it finds the response already recorded. The guard is captured by value, so the hook can
    // still ask whether the controller exists.
    card_.onClose([this, alive] {
        if (alive) respond();
    });
    card_.place();
}

WhatsNewWindowController::~WhatsNewWindowController() = default;

QWidget* WhatsNewWindowController::window() const { return card_.window(); }

// The flag is set before the preferences are written, so a repeated call returns at once and the
// mark is written a single time.
void WhatsNewWindowController::respond() {
    if (responded_) return;
    responded_ = true;
    OnboardingLatch::markCurrent(prefs_);
}

void WhatsNewWindowController::tour() {
    const LifetimeGuard alive(this);
    // Recorded before the card goes, so the mark is kept even if the dismissal ends this
    // controller.
    respond();
    card_.dismiss();
    // The signal comes last: its receivers find the card dismissed, and nothing here touches the
    // controller after they return.
    if (alive) emit tourRequested();
}

void WhatsNewWindowController::later() {
    respond();
    // No member is used after the dismissal, so no guard is needed here, unlike in tour().
    card_.dismiss();
}

} // namespace vt
