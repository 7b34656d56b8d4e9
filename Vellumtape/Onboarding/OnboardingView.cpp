#include "Vellumtape/Onboarding/OnboardingView.h"

#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Config/RewindGesture.h"
#include "Vellumtape/Onboarding/AddressToCopy.h"
#include "Vellumtape/Onboarding/ConsentScopesArt.h"
#include "Vellumtape/Onboarding/OnboardingArt.h"
#include "Vellumtape/Onboarding/OnboardingGlyphs.h"
#include "VellumtapeCore/Onboarding/OnboardingModel.h"
#include "Vellumtape/Onboarding/OnboardingStyle.h"
#include "Vellumtape/Settings/RecordingModeChoice.h"
#include "Platform/System/SoundSettings.h"
#include "Vellumtape/Widgets/BusySpinner.h"
#include "Vellumtape/Widgets/SecondaryText.h"

#include "Vellumtape/Widgets/RoleText.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace vt {

namespace {

using Role = RoleColor::Role;

// A text in the colour of `role` (the window's own text colour without one), made to read on
// the `fill` it sits on.
QLabel* colouredText(const QString& text, std::optional<Role> role, QWidget* parent, double scale = 0.95,
                     const QColor& fill = Qt::transparent) {
    QLabel* label = OnboardingStyle::secondaryText(text, scale, parent);
    label->setAlignment(Qt::AlignHCenter);
    if (role) RoleText::applyOn(label, *role, fill);
    else label->setPalette(QPalette());
    return label;
}

// A symbol and a text side by side, in the colour of one role, on `fill`.
QWidget* symbolLabel(const QString& symbol, const QString& text, std::optional<Role> role, QWidget* parent,
                     const QColor& fill = Qt::transparent) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    auto* icon = new QLabel(row);
    h->addWidget(icon);
    QLabel* label = colouredText(text, role, row, 0.95, fill);
    label->setWordWrap(false); // one line, as wide as its text
    icon->setPixmap(OnboardingGlyphs::pixmap(
        symbol, 15, role ? RoleColor::on(*role, parent ? parent->palette() : QPalette(), fill) : label->palette().color(QPalette::WindowText)));
    h->addWidget(label, 1);
    return row;
}

QWidget* headline(const QString& title, const QString& subtitle, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(OnboardingStyle::heading(title, w));
    QLabel* sub = OnboardingStyle::secondaryText(subtitle, 0.95, w);
    sub->setAlignment(Qt::AlignHCenter);
    column->addWidget(sub);
    return w;
}

QLabel* captionCentred(const QString& text, QWidget* parent) {
    QLabel* label = OnboardingStyle::secondaryText(text, 0.85, parent);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

QWidget* fact(const QString& symbol, const QString& text, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* icon = new QLabel(w);
    icon->setPixmap(OnboardingGlyphs::pixmap(symbol, 19, OnboardingStyle::accent()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel* label = OnboardingStyle::secondaryText(text, 0.85, w);
    label->setWordWrap(false);
    column->addWidget(label, 0, Qt::AlignHCenter);
    return w;
}

// A tinted rounded box around a column of content.
class Box : public QWidget {
public:
    Box(QColor tint, double radius, QMargins padding, QWidget* parent) : QWidget(parent), tint_(tint), radius_(radius) {
        column = new QVBoxLayout(this);
        column->setContentsMargins(padding);
        column->setSpacing(8);
    }
    QVBoxLayout* column;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(tint_);
        p.drawRoundedRect(QRectF(rect()), radius_, radius_);
    }

private:
    QColor tint_;
    double radius_;
};

// The round picture of one recording source, with a check when it works.
class PermissionArt : public QWidget {
public:
    PermissionArt(QString symbol, QString label, bool granted, QWidget* parent)
        : QWidget(parent), symbol_(std::move(symbol)), label_(std::move(label)), granted_(granted) {
        setFixedSize(120, 112);
        setAccessibleName(label_ + (granted_ ? QStringLiteral(" 허용됨") : QStringLiteral(" 허용 안 됨")));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle((width() - 76) / 2.0, 0, 76, 76);
        QColor fill = OnboardingStyle::accent();
        fill.setAlphaF(granted_ ? 0.18f : 0.10f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(circle);
        OnboardingGlyphs::draw(p, symbol_, QRectF(circle.center().x() - 14, circle.center().y() - 14, 28, 28),
                               OnboardingStyle::accent());
        if (granted_) {
            const QRectF badge(circle.right() - 20, circle.bottom() - 20, 20, 20);
            p.setBrush(palette().color(QPalette::Window));
            p.drawEllipse(badge.adjusted(-1, -1, 1, 1));
            p.setBrush(RoleColor::of(Role::success, palette()));
            p.drawEllipse(badge);
            OnboardingGlyphs::draw(p, QStringLiteral("checkmark.circle"), badge, Qt::white);
        }
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRectF(0, circle.bottom() + 10, width(), 24), Qt::AlignHCenter | Qt::AlignTop, label_);
    }

private:
    QString symbol_, label_;
    bool granted_;
};

// The progress dots of the step sequence.
class Dots : public QWidget {
public:
    explicit Dots(QPointer<OnboardingModel> model, QWidget* parent) : QWidget(parent), model_(std::move(model)) {
        setFixedHeight(7);
    }
    int count() const { return model_ ? int(OnboardingSteps::sequence(model_->state().recordingMode).size()) : 0; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!model_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const int current = OnboardingSteps::index(model_->state().step);
        double x = 0;
        for (OnboardingStep step : OnboardingSteps::sequence(model_->state().recordingMode)) {
            const int i = OnboardingSteps::index(step);
            const double w = i == current ? 18 : 7;
            p.setBrush(i <= current ? OnboardingStyle::accent() : OnboardingStyle::secondary(0.25));
            p.drawRoundedRect(QRectF(x, 0, w, 7), 3.5, 3.5);
            x += w + 6;
        }
    }

private:
    QPointer<OnboardingModel> model_;
};

// A small busy indicator.
QWidget* spinner(QWidget* parent) { return new BusySpinner(14, parent); }

} // namespace

QString OnboardingView::format(double seconds) {
    const qint64 s = std::llround(seconds);
    if (s <= 59) return QString::number(s) + QStringLiteral("초");
    if (s < 600 && s % 60 != 0)
        return QString::number(s / 60) + QStringLiteral("분 ") + QString::number(s % 60) + QStringLiteral("초");
    return QString::number(s / 60) + QStringLiteral("분");
}

OnboardingView::OnboardingView(OnboardingModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* dotsRow = new QHBoxLayout;
    dotsRow->setContentsMargins(28, 30, 28, 0);
    dots_ = new Dots(model_, this);
    dotsRow->addWidget(dots_, 1);
    column->addLayout(dotsRow);
    column->addStretch(1);
    pageSlot_ = new QVBoxLayout;
    // Room under the page even when it fills the window (the sign-in page's panels): a
    // panel never runs into the footer's line, and the window grows instead.
    pageSlot_->setContentsMargins(28, 0, 28, 18);
    column->addLayout(pageSlot_);
    column->addStretch(1);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(22, 14, 22, 14);
    footer->setSpacing(8);
    back_ = new QPushButton(QStringLiteral("이전"), this);
    back_->setAutoDefault(false);
    footer->addWidget(back_);
    footer->addStretch(1);
    launchAtLogin_ = new QCheckBox(QStringLiteral("로그인 시 자동 시작"), this);
    footer->addWidget(launchAtLogin_);
    footer->addSpacing(8);
    spinner_ = spinner(this);
    footer->addWidget(spinner_);
    lock_ = new QLabel(this);
    lock_->setTextFormat(Qt::PlainText);
    lock_->setText(SampleCoach::modeName() + QStringLiteral("을 마치면 열립니다"));
    SecondaryText::apply(lock_);
    footer->addWidget(lock_);
    primary_ = new QPushButton(this);
    primary_->setDefault(true);
    footer->addWidget(primary_);
    column->addLayout(footer);

    connect(back_, &QPushButton::clicked, this, [this] {
        if (model_) model_->back();
    });
    connect(primary_, &QPushButton::clicked, this, [this] {
        if (model_) model_->primaryAction();
    });
    connect(launchAtLogin_, &QCheckBox::clicked, this, [this](bool on) {
        if (model_) model_->setLaunchAtLogin(on);
    });
    OnboardingStyle::pressOnReturn(this, primary_);
    connect(model_, &OnboardingModel::changed, this, &OnboardingView::sync);
    sync();
}

QSize OnboardingView::minimumSizeHint() const {
    QSize least = QWidget::minimumSizeHint().expandedTo(QSize(520, 500));
    // Wrapped texts need more height at the width they get than their own hint says.
    if (layout() && layout()->hasHeightForWidth())
        least.setHeight(std::max(least.height(), layout()->totalMinimumHeightForWidth(std::max(width(), least.width()))));
    return least;
}

int OnboardingView::dotCount() const { return static_cast<Dots*>(dots_)->count(); }

void OnboardingView::setMenuBarIcon(const QImage& icon) {
    icon_ = icon;
    if (animation_) animation_->setIcon(icon);
}

void OnboardingView::setIconPlace(const IconPlace& place) {
    // The page follows the item's host: where it is, and the gesture that rewinds there.
    place_ = place;
    sync();
}

void OnboardingView::sync() {
    if (!model_) return;
    const OnboardingState& s = model_->state();
    const bool busy = model_->busy();
    const bool practice = s.step == OnboardingStep::practice;
    back_->setVisible(s.previousStep().has_value());
    back_->setEnabled(!busy);
    launchAtLogin_->setVisible(practice);
    launchAtLogin_->setChecked(model_->launchAtLogin());
    launchAtLogin_->setEnabled(!busy);
    spinner_->setVisible(busy);
    lock_->setVisible(practice && !s.canAdvance());
    primary_->setText(model_->primaryTitle());
    primary_->setEnabled(model_->primaryEnabled());
    dots_->update();
    // The page is built anew when what it shows changes.
    const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|%10")
                            .arg(OnboardingSteps::index(s.step))
                            .arg(int(s.recordingMode))
                            .arg(model_->permissionMessage().value_or(QStringLiteral("-")))
                            .arg(model_->signInMessage().value_or(QStringLiteral("-")))
                            .arg(model_->iconLocatable())
                            .arg(model_->practiceCaught() ? QString::number(*model_->practiceCaught()) : QStringLiteral("-"))
                            .arg(s.canAdvance())
                            .arg(QString::number(int(s.micGranted) * 2 + int(s.systemAudioGranted)))
                            .arg(int(place_.host) + 3 * int(place_.gnome) + 6 * int(place_.darkPanel) +
                                 12 * int(place_.rewind) + 24 * int(place_.rewindsUpwards) +
                                 48 * int(place_.bottom))
                            .arg(model_->practicedHere() ? int(*model_->practicedHere()) : -1) +
                            QLatin1Char('|') + model_->signInAddress().value_or(QStringLiteral("-"));
    if (key != shownPageKey_) {
        shownPageKey_ = key;
        rebuildPage();
    }
}

void OnboardingView::rebuildPage() {
    if (page_) {
        page_->hide(); // stops its animation at once
        page_->deleteLater();
    }
    animation_ = nullptr;
    page_ = makePage();
    pageSlot_->addWidget(page_);
    // Once the new page is laid out.
    if (restingHeight > 0) QMetaObject::invokeMethod(this, [this] { fitWindowToPage(); }, Qt::QueuedConnection);
}

void OnboardingView::fitWindowToPage() {
    QWidget* w = window();
    if (!w || !w->layout() || (w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) return;
    w->layout()->activate();
    QLayout* layout = w->layout();
    const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(w->width()) : layout->totalMinimumSize().height();
    const int wanted = std::max(restingHeight, needed);
    if (w->height() > wanted) w->resize(w->width(), wanted);
}

QWidget* OnboardingView::makePage() {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    const OnboardingState& s = model_->state();
    column->setSpacing(s.step <= OnboardingStep::permissions ? 20 : 18);
    QPointer<OnboardingModel> model = model_;
    auto sampleButton = [&](bool prominent) {
        auto* button = new QPushButton(SampleCoach::modeName() +
                                           (s.canAdvance() ? QStringLiteral("로 다시 해보기") : QStringLiteral("로 해보기")),
                                       page);
        button->setIcon(QIcon(OnboardingGlyphs::pixmap(QStringLiteral("record.circle"), 16,
                                                       prominent ? QColor(Qt::white) : OnboardingStyle::accent())));
        button->setAutoDefault(false);
        button->setMinimumHeight(34);
        if (prominent) {
            QPalette pal = button->palette();
            pal.setColor(QPalette::Button, RoleColor::fillUnder(OnboardingStyle::accent()));
            pal.setColor(QPalette::ButtonText, Qt::white);
            button->setPalette(pal);
        }
        connect(button, &QPushButton::clicked, page, [model] {
            if (model) model->openSampleNow();
        });
        return button;
    };

    switch (s.step) {
    case OnboardingStep::intro: {
        column->addWidget(headline(QStringLiteral("지나간 대화를 글로 저장합니다"),
                                   QStringLiteral("최대 3시간까지 상시 녹음하다가,\n원할 때 필요한 만큼 글로 저장합니다."), page));
        auto* art = new BufferTimelineArt(page);
        art->setFixedHeight(88);
        column->addWidget(art, 0, Qt::AlignHCenter);
        auto* facts = new QHBoxLayout;
        facts->setSpacing(26);
        facts->addStretch();
        facts->addWidget(fact(QStringLiteral("folder"), QStringLiteral("이 컴퓨터에 담김"), page));
        facts->addWidget(fact(QStringLiteral("hand.tap"), QStringLiteral("내가 요청할 때만 밖으로"), page));
        facts->addWidget(fact(QStringLiteral("record.circle"), QStringLiteral("언제든 멈춤"), page));
        facts->addStretch();
        column->addLayout(facts);
        column->addWidget(captionCentred(QStringLiteral("녹음마다 미리보기 문장도 글로 함께 남고, 녹음과 같은 때에 지워집니다."), page));
        if (model_->notice()) {
            QColor tint = OnboardingStyle::accent();
            tint.setAlphaF(0.10f);
            auto* box = new Box(tint, 8, QMargins(12, 8, 12, 8), page);
            box->column->addWidget(symbolLabel(QStringLiteral("info.circle"), *model_->notice(), std::nullopt, box, tint));
            column->addWidget(box);
        }
        break;
    }
    case OnboardingStep::chooseMode: {
        column->addWidget(headline(QStringLiteral("어떻게 녹음할까요?"), QStringLiteral("나중에 설정에서 언제든 바꿀 수 있습니다."), page));
        auto* choice = new RecordingModeChoice(model ? model->state().recordingMode : RecordingMode::always, page);
        connect(choice, &RecordingModeChoice::modeChosen, choice, [model, shown = QPointer(choice)](RecordingMode mode) {
            if (model) model->chooseMode(mode);
            if (shown) shown->setMode(model ? model->state().recordingMode : RecordingMode::always);
        });
        choice->showRewindGesture(place_.rewind, place_.rewindsUpwards);
        column->addWidget(choice);
        break;
    }
    case OnboardingStep::permissions: {
        auto* pictures = new QHBoxLayout;
        pictures->setSpacing(40);
        pictures->addStretch();
        pictures->addWidget(new PermissionArt(QStringLiteral("mic"), QStringLiteral("이 방의 소리"), s.micGranted, page));
        pictures->addWidget(
            new PermissionArt(QStringLiteral("speaker.wave.2"), QStringLiteral("이 컴퓨터에서 나는 소리"), s.systemAudioGranted, page));
        pictures->addStretch();
        column->addLayout(pictures);
        column->addWidget(headline(QStringLiteral("녹음할 소리 두 가지"), QStringLiteral("둘 다 있어야 대화가 온전히 남습니다"), page));
        // Linux gives no program a recording permission of its own: what the step checks is
        // that both sounds reach the program through the sound server, and it says so.
        if (s.micGranted && s.systemAudioGranted)
            column->addWidget(colouredText(QStringLiteral("✓ 확인했습니다. 마이크 소리와 이 컴퓨터에서 나는 소리가 사운드 서버를 "
                                                          "거쳐 vellumtape에 들어옵니다."),
                                           Role::success, page));
        else
            column->addWidget(captionCentred(QStringLiteral("Linux에서는 프로그램마다 녹음 권한을 따로 주지 않습니다. [소리 확인]을 누르면 "
                                                            "마이크 소리와 이 컴퓨터에서 나는 소리가 사운드 서버(PulseAudio·PipeWire)를 "
                                                            "거쳐 들어오는지 확인합니다."),
                                             page));
        column->addWidget(captionCentred(QStringLiteral("상대방과 주변 사람의 목소리도 함께 담깁니다. 회의 상대에게 알리고 쓰세요."), page));
        if (model_->permissionMessage()) {
            QLabel* message = OnboardingStyle::secondaryText(*model_->permissionMessage(), 0.95, page);
            message->setAlignment(Qt::AlignHCenter);
            column->addWidget(message);
            // No per-application permission here: both buttons open the desktop's sound
            // settings, where the microphone and the output are chosen and unmuted.
            if (SoundSettings::command()) {
                auto* buttons = new QHBoxLayout;
                buttons->setSpacing(8);
                buttons->addStretch();
                for (const QString& title : {QStringLiteral("마이크 설정"), QStringLiteral("오디오 녹음 설정")}) {
                    auto* button = new QPushButton(title, page);
                    button->setAutoDefault(false);
                    connect(button, &QPushButton::clicked, page, [] { SoundSettings::open(); });
                    buttons->addWidget(button);
                }
                buttons->addStretch();
                column->addLayout(buttons);
            }
        }
        break;
    }
    case OnboardingStep::signIn: {
        auto* symbol = new QLabel(page);
        symbol->setPixmap(OnboardingGlyphs::pixmap(QStringLiteral("person.crop.circle.badge.checkmark"), 44,
                                                   OnboardingStyle::accent()));
        column->addWidget(symbol, 0, Qt::AlignHCenter);
        column->addWidget(headline(QStringLiteral("Google 계정으로 로그인"), Config::organisationDomain() + QStringLiteral(" 계정이 필요합니다"), page));
        auto* box = new Box(OnboardingStyle::secondary(0.07), 10, QMargins(14, 12, 14, 12), page);
        box->column->addWidget(new DriveFlowArt(box));
        box->column->addWidget(captionCentred(
            QStringLiteral("회의록은 외부 서비스가 만듭니다. 파일을 링크로만 받아가고, 녹음은 본인 Drive의 vellumtape 폴더에 남습니다."), box));
        column->addWidget(box);
        column->addWidget(new ConsentScopesArt(page));
        if (model_->signInMessage()) column->addWidget(colouredText(*model_->signInMessage(), Role::warning, page));
        if (model_->signInAddress()) {
            auto* address = new AddressToCopy(page);
            address->setObjectName(QStringLiteral("signInAddress"));
            address->setAddress(*model_->signInAddress());
            column->addWidget(address);
        }
        break;
    }
    case OnboardingStep::placeIcon: {
        if (!model_->iconLocatable())
            column->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle"),
                                          QStringLiteral("지금 화면에서 아이콘을 찾지 못했습니다"), Role::warning, page),
                              0, Qt::AlignHCenter);
        column->addWidget(headline(QStringLiteral("아이콘을 찾아 두세요"), QStringLiteral("되감기는 늘 이 아이콘에서 시작합니다."), page));
        auto* art = new IconPlacementArt(page);
        art->setIcon(icon_);
        art->setPlace(place_);
        art->setAccessibleName(place_.pictureName());
        animation_ = art;
        column->addWidget(art);
        // Nothing can be moved with a modifier drag here: the page says where the icon lives.
        QLabel* where = OnboardingStyle::secondaryText(place_.where(), 0.95, page);
        where->setAlignment(Qt::AlignHCenter);
        column->addWidget(where);
        QColor tint = OnboardingStyle::accent();
        tint.setAlphaF(0.10f);
        auto* box = new Box(tint, 9, QMargins(16, 11, 16, 11), page);
        box->column->setSpacing(5);
        box->column->addWidget(symbolLabel(QStringLiteral("waveform.badge.mic"),
                                           QStringLiteral("세로 바는 마이크 입력 크기입니다"), Role::link, box, tint),
                               0, Qt::AlignHCenter);
        QLabel* speak = new QLabel(QStringLiteral("말해보세요. 안 움직이면 입력 볼륨이 낮은 것입니다."), box);
        speak->setTextFormat(Qt::PlainText);
        speak->setAlignment(Qt::AlignHCenter);
        box->column->addWidget(speak);
        column->addWidget(box);
        column->addWidget(new IconMissingHelp(place_, page));
        break;
    }
    case OnboardingStep::practice: {
        if (s.recordingMode == RecordingMode::manualOnly) {
            column->addWidget(headline(QStringLiteral("수동 녹음을 한 번 해봅니다"),
                                       QStringLiteral("실제 녹음 없이, 녹음 시작부터 회의록 만들기까지 눌러 봅니다."), page));
            if (!s.canAdvance()) {
                column->addWidget(sampleButton(true), 0, Qt::AlignHCenter);
                column->addWidget(captionCentred(QStringLiteral("실제 녹음 없이 한 번 눌러 보고 나면 아래 [시작하기]가 열립니다."), page));
            } else {
                column->addWidget(sampleButton(false), 0, Qt::AlignHCenter);
                // Only a practice gone through here made minutes; an earlier run's counts as done.
                column->addWidget(symbolLabel(QStringLiteral("checkmark.circle"),
                                              model_->practicedHere() == RecordingMode::manualOnly
                                                  ? QStringLiteral("회의록까지 만들어 봤습니다 · 이제 시작할 수 있습니다")
                                                  : QStringLiteral("연습은 이미 마쳤습니다 · 바로 시작할 수 있습니다"),
                                              Role::success, page),
                                  0, Qt::AlignHCenter);
            }
            break;
        }
        column->addWidget(model_->iconLocatable()
                              ? symbolLabel(QStringLiteral("arrow.up.doc"), place_.pointer(),
                                            Role::link, page)
                              : symbolLabel(QStringLiteral("exclamationmark.triangle"),
                                            QStringLiteral("화면에서 아이콘을 찾지 못했습니다"), Role::warning, page),
                          0, Qt::AlignHCenter);
        auto* art = new DragHintArt(page);
        art->setIcon(icon_);
        art->setPlace(place_);
        animation_ = art;
        column->addWidget(art);
        auto* words = new QVBoxLayout;
        words->setSpacing(6);
        const RewindGesture gesture = place_.rewind;
        const bool upwards = place_.rewindsUpwards;
        QLabel* title = OnboardingStyle::heading(RewindGestures::practiceTitle(gesture, upwards), page);
        words->addWidget(title);
        QLabel* sub = OnboardingStyle::secondaryText(RewindGestures::practiceSubtitle(gesture, upwards), 1.0, page);
        sub->setAlignment(Qt::AlignHCenter);
        words->addWidget(sub);
        // A panel that gives the item only clicks may give it only its menu: that counts too.
        if (gesture == RewindGesture::click)
            words->addWidget(captionCentred(QStringLiteral("오른쪽 클릭 메뉴의 \"회의록 범위 선택…\"으로 해도 됩니다."), page));
        column->addLayout(words);
        if (!model_->practiceCaught()) {
            column->addWidget(new IconMissingHelp(place_, page));
        } else {
            const QString caught = QStringLiteral("잡는 건 이렇게 합니다 (") + format(*model_->practiceCaught()) + QStringLiteral(" 전) · ");
            column->addWidget(s.canAdvance()
                                  ? symbolLabel(QStringLiteral("checkmark.circle"), caught + QStringLiteral("이제 시작할 수 있습니다"), Role::success, page)
                                  : symbolLabel(QStringLiteral("chevron.right"),
                                                caught + SampleCoach::modeName() + QStringLiteral(" 범위 선택 창을 띄웠습니다"),
                                                Role::link, page),
                              0, Qt::AlignHCenter);
        }
        break;
    }
    }
    return page;
}

} // namespace vt
