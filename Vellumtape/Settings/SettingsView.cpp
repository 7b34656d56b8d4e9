#include "Vellumtape/Settings/SettingsView.h"

#include "VellumtapeCore/AppState/AppState.h"
#include "VellumtapeCore/Audio/PreviewTranscript.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Preview/PreviewModelSettings.h"
#include "VellumtapeCore/Session/SampleCoach.h"
#include "Vellumtape/Settings/ExperimentsSection.h"
#include "Vellumtape/Settings/HotkeysSection.h"
#include "Vellumtape/Settings/RecordingModeChoice.h"
#include "VellumtapeCore/Settings/SettingsModel.h"
#include "Vellumtape/Settings/SettingsWidgets.h"
#include "VellumtapeCore/Stores/ArchiveSettings.h"
#include "VellumtapeCore/Support/KoreanParticle.h"
#include "Vellumtape/Widgets/SecondaryText.h"
#include "Vellumtape/Widgets/WindowSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vt {
namespace {

// One line of text cut at its head when too long (a long folder path keeps its end).
class HeadElidedLabel : public QLabel {
public:
    HeadElidedLabel() {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        SecondaryText::apply(this);
    }
    QSize minimumSizeHint() const override { return {40, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideLeft, width());
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shown);
    }
};

QWidget* labelledRow(const QString& label, QWidget* content) {
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(makePlainLabel(label));
    layout->addWidget(content, 1);
    return row;
}

QPushButton* leftButton(QVBoxLayout* column, const QString& text) {
    auto* button = new QPushButton(text);
    auto* row = new QHBoxLayout();
    row->addWidget(button);
    row->addStretch(1);
    column->addLayout(row);
    return button;
}

} // namespace

SettingsView::SettingsView(SettingsModel& model, GlobalHotKeys& hotKeys, Preferences& prefs, const AppState& state,
                           QWidget* parent)
    : QScrollArea(parent), model_(model) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMinimumSize(420, 400);
    form_ = new QWidget();
    auto* column = new QVBoxLayout(form_);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    setWidget(form_);

    // 1. Account.
    {
        auto* box = addSection(QStringLiteral("계정"));
        auto* layout = new QVBoxLayout(box);
        email_ = makePlainLabel(QString());
        email_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        email_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(labelledRow(QStringLiteral("Google 계정"), email_));
        signOut_ = leftButton(layout, QStringLiteral("로그아웃"));
        connect(signOut_, &QPushButton::clicked, &model_, &SettingsModel::signOutRequested);
    }
    // 2. Recording mode.
    {
        auto* box = addSection(QStringLiteral("녹음 방식"));
        auto* layout = new QVBoxLayout(box);
        modeChoice_ = new RecordingModeChoice(model_.recordingMode());
        // The choice shows what the model holds after it took the new mode.
        connect(modeChoice_, &RecordingModeChoice::modeChosen, this, [this](RecordingMode m) {
            model_.setRecordingMode(m);
            modeChoice_->setMode(model_.recordingMode());
        });
        // The always-on card teaches the rewind of the item's host now, not of the one it
        // had when the window opened (switching the mode shows the item, which may dock
        // elsewhere).
        RecordingModeChoice* choice = modeChoice_;
        const AppState* appState = &state;
        const auto showGesture = [choice, appState] {
            choice->showRewindGesture(appState->rewindGesture(), appState->rewindsUpwards());
        };
        showGesture();
        connect(&state, &AppState::rewindGestureChanged, choice, showGesture);
        layout->addWidget(modeChoice_);
    }
    // 3. General.
    {
        auto* box = addSection(QStringLiteral("일반"));
        auto* layout = new QVBoxLayout(box);
        launchAtLogin_ = new QCheckBox(QStringLiteral("로그인 시 자동 시작"));
        layout->addWidget(launchAtLogin_);
        autoInstall_ = new QCheckBox(QStringLiteral("새 버전 자동 설치"));
        layout->addWidget(autoInstall_);
        layout->addWidget(makeCaption(
            QStringLiteral("설치하면 앱이 재시작됩니다. 녹음 중이던 청크는 먼저 저장하므로 버퍼는 유지됩니다.")));
        preview_ = new QCheckBox(QStringLiteral("범위 선택 창에 미리보기 전사"));
        preview_->setChecked(PreviewTranscriptSettings::isEnabled(prefs));
        layout->addWidget(preview_);
        previewCaption_ = makeCaption(
            QStringLiteral("이 컴퓨터에서 도는 Whisper 모델로 발화 목록에 빠르고 부정확한 전사문을 붙여 구간을 찾기 쉽게 "
                           "합니다. 처음 켜면 모델(약 ") +
            SettingsModel::fileSizeText(PreviewModelSettings::build().size) + QStringLiteral(")을 내려받습니다."));
        layout->addWidget(previewCaption_);
        usageStats_ = new QCheckBox(QStringLiteral("사용통계 보내기"));
        layout->addWidget(usageStats_);
        layout->addWidget(makeCaption(QStringLiteral(
            "회의록을 저장·복사했는지, 화자 이름을 붙였는지, 어디서 시작한 캡처인지, 업데이트가 됐는지를 계정과 함께 "
            "사내 서버에 남깁니다. 회의록 내용·화자명·파일명은 보내지 않습니다. 전사 요청 기록 자체는 이 설정과 "
            "무관하게 서버에 남습니다.")));
        connect(launchAtLogin_, &QCheckBox::toggled, this, [this](bool on) { model_.setLaunchAtLogin(on); });
        connect(autoInstall_, &QCheckBox::toggled, this, [this](bool on) { model_.setAutoInstall(on); });
        connect(usageStats_, &QCheckBox::toggled, this, [this](bool on) { model_.setUsageStats(on); });
        connect(preview_, &QCheckBox::toggled, this, [&prefs](bool on) {
            prefs.set(QString::fromLatin1(PreviewTranscriptSettings::key), on);
        });
        // Stored elsewhere too (the file edited by hand): shown as stored.
        connect(&prefs, &Preferences::changed, preview_, [this, &prefs](const QString& key) {
            if (key != QLatin1String(PreviewTranscriptSettings::key)) return;
            const QSignalBlocker quiet(preview_);
            preview_->setChecked(PreviewTranscriptSettings::isEnabled(prefs));
        });
    }
    // 4. Recorded files.
    {
        archive_ = addSection(QStringLiteral("녹음 파일"));
        auto* layout = new QVBoxLayout(archive_);
        retention_ = new QComboBox();
        takeWheelOnlyWhenFocused(retention_);
        for (int days : ArchiveSettings::choices()) retention_->addItem(QString(), days);
        layout->addWidget(labelledRow(QStringLiteral("3시간 이후 보관"), retention_));
        auto* where = new QWidget();
        auto* whereRow = new QHBoxLayout(where);
        whereRow->setContentsMargins(0, 0, 0, 0);
        location_ = new HeadElidedLabel();
        whereRow->addWidget(location_, 1);
        changeLocation_ = new QPushButton(QStringLiteral("변경…"));
        whereRow->addWidget(changeLocation_);
        locationRow_ = labelledRow(QStringLiteral("보관 위치"), where);
        layout->addWidget(locationRow_);
        earlier_ = makeCaption(QString());
        layout->addWidget(earlier_);
        size_ = makePlainLabel(QString());
        size_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        sizeRow_ = labelledRow(QStringLiteral("현재 보관량"), size_);
        layout->addWidget(sizeRow_);
        openStorage_ = leftButton(layout, QStringLiteral("상시 녹음파일 저장경로 열기"));
        emptyArchive_ = leftButton(layout, QStringLiteral("보관분 비우기"));
        layout->addWidget(makeCaption(QStringLiteral("상시 버퍼 3시간은 이 설정과 무관하게 유지됩니다.")));
        connect(retention_, &QComboBox::activated, this,
                [this](int index) { model_.setRetentionDays(retention_->itemData(index).toInt()); });
        connect(changeLocation_, &QPushButton::clicked, &model_, &SettingsModel::changeLocationRequested);
        connect(openStorage_, &QPushButton::clicked, &model_, &SettingsModel::openStorageRequested);
        connect(emptyArchive_, &QPushButton::clicked, &model_, &SettingsModel::emptyArchiveRequested);
    }
    // 5. Post-processing.
    {
        auto* box = addSection(QStringLiteral("후처리 기능"));
        auto* layout = new QVBoxLayout(box);
        auto* manage = leftButton(layout, QStringLiteral("프롬프트·워크플로 관리…"));
        layout->addWidget(makeCaption(
            QStringLiteral("회의록 창의 [보내기] 옆 체크박스에 뜨는 항목들입니다. 결과는 본인 ") +
            KoreanParticle::attach(QStringLiteral("Slack DM"), KoreanParticle::Pair::toward) + QStringLiteral(" 옵니다.")));
        connect(manage, &QPushButton::clicked, this, [this] { emit addonsRequested(window()); });
    }
    // 6. Shortcuts.
    hotkeys_ = new HotkeysSection(model_.recordingMode(), hotKeys);
    sections_ << hotkeys_;
    column->addWidget(hotkeys_);
    // 7. Experiments.
    experiments_ = new ExperimentsSection(prefs);
    sections_ << experiments_;
    column->addWidget(experiments_);
    // 8. Help.
    {
        auto* box = addSection(QStringLiteral("도움"));
        auto* layout = new QVBoxLayout(box);
        guide_ = leftButton(layout, SampleCoach::modeName() + QStringLiteral(" 다시 보기…"));
        debugLog_ = leftButton(layout, QStringLiteral("디버그 로그 저장…"));
        auto* version = makePlainLabel(model_.version());
        version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(labelledRow(QStringLiteral("버전"), version));
        connect(guide_, &QPushButton::clicked, &model_, &SettingsModel::showGuideRequested);
        connect(debugLog_, &QPushButton::clicked, &model_, &SettingsModel::saveDebugLogRequested);
    }
    column->addStretch(1);

    connect(&model_, &SettingsModel::changed, this, &SettingsView::sync);
    sync();
}

QGroupBox* SettingsView::addSection(const QString& header) {
    auto* box = new QGroupBox(header);
    sections_ << box;
    static_cast<QVBoxLayout*>(form_->layout())->addWidget(box);
    return box;
}

void SettingsView::setQuestions(SettingsQuestions* questions) {
    modeChoice_->setQuestions(questions);
    hotkeys_->setQuestions(questions);
}

void SettingsView::sync() {
    email_->setText(model_.email() ? *model_.email() : QStringLiteral("로그인하지 않음"));
    signOut_->setEnabled(model_.email().has_value());
    modeChoice_->setMode(model_.recordingMode());
    hotkeys_->setMode(model_.recordingMode());
    {
        const QSignalBlocker a(launchAtLogin_), b(autoInstall_), c(usageStats_), d(retention_);
        launchAtLogin_->setChecked(model_.launchAtLogin());
        autoInstall_->setChecked(model_.autoInstall());
        usageStats_->setChecked(model_.usageStats());
        for (int i = 0; i < retention_->count(); ++i)
            retention_->setItemText(i, model_.label(retention_->itemData(i).toInt()));
        const int index = retention_->findData(model_.retentionDays());
        if (index >= 0) {
            retention_->setCurrentIndex(index);
        } else {
            // A value stored outside the choices stays visible as it is.
            retention_->addItem(model_.label(model_.retentionDays()), model_.retentionDays());
            retention_->setCurrentIndex(retention_->count() - 1);
        }
    }
    archive_->setEnabled(!model_.relocation().has_value());
    const bool archiving = model_.retentionDays() >= 1;
    locationRow_->setVisible(archiving);
    sizeRow_->setVisible(archiving);
    location_->setText(model_.locationText());
    location_->setToolTip(plainToolTip(model_.locationText()));
    location_->update();
    const QStringList earlier = model_.earlierLocations();
    earlier_->setText(earlier.isEmpty() ? QString()
                                        : QStringLiteral("예전 위치에 남은 보관분도 계속 읽습니다: ") +
                                              earlier.join(QStringLiteral(", ")));
    earlier_->setVisible(archiving && !earlier.isEmpty());
    size_->setText(model_.sizeText());
    QPalette pal = size_->palette();
    pal.setColor(QPalette::WindowText, model_.sizeIsEmpty() ? SecondaryText::color(palette())
                                                            : palette().color(QPalette::WindowText));
    size_->setPalette(pal);
    emptyArchive_->setEnabled(model_.usage().bytes > 0);
}

} // namespace vt
