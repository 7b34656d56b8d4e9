#include "Settings/HotkeysSection.h"

#include "Settings/SettingsWidgets.h"
#include "Shortcuts/GlobalHotKeys.h"
#include "Shortcuts/HotkeyAction.h"
#include "Shortcuts/ShortcutRecorder.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace vt {

HotkeysSection::HotkeysSection(RecordingMode mode, GlobalHotKeys& hotKeys, QWidget* parent)
    : QGroupBox(QStringLiteral("단축키"), parent), mode_(mode), hotKeys_(hotKeys) {
    auto* column = new QVBoxLayout(this);
    if (!hotKeys_.isAvailable())
        column->addWidget(makeCaption(
            QStringLiteral("이 화면 환경(X11 없는 Wayland)에서는 전역 단축키를 쓸 수 없습니다. 메뉴에서 고르세요.")));
    rows_ = new QWidget();
    column->addWidget(rows_);
    new QVBoxLayout(rows_);
    rows_->layout()->setContentsMargins(0, 0, 0, 0);
    reset_ = new QPushButton(QStringLiteral("기본값으로"));
    auto* resetRow = new QHBoxLayout();
    resetRow->addWidget(reset_);
    resetRow->addStretch(1);
    column->addLayout(resetRow);
    column->addWidget(makeCaption(QStringLiteral(
        "어느 앱에 포커스가 있어도 동작합니다. 다른 프로그램이 먼저 잡아 둔 조합은 그 프로그램이 계속 받고, 여기서는 "
        "등록하지 못했다고 그 줄에 표시합니다.")));
    manualNote_ = makeCaption(QStringLiteral("수동 녹음만 모드에서는 상시 녹음 단축키를 쓰지 않습니다."));
    column->addWidget(manualNote_);
    connect(reset_, &QPushButton::clicked, this, [this] { hotKeys_.reset(HotkeyActions::allNames()); });
    rebuild();
}

void HotkeysSection::setMode(RecordingMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    rebuild();
}

bool HotkeysSection::showsManualOnlyNote() const { return !manualNote_->isHidden(); }

void HotkeysSection::rebuild() {
    qDeleteAll(recorders_);
    recorders_.clear();
    for (HotkeyAction action : HotkeyActions::available(mode_)) {
        auto validator = [this, action](const Shortcut& candidate) {
            return HotkeyActions::conflict(action, candidate, hotKeys_);
        };
        auto* recorder = new ShortcutRecorder(HotkeyActions::title(action), HotkeyActions::name(action), hotKeys_,
                                              validator, rows_);
        recorder->setEnabled(hotKeys_.isAvailable());
        rows_->layout()->addWidget(recorder);
        recorders_ << recorder;
    }
    manualNote_->setVisible(mode_ == RecordingMode::manualOnly);
}

} // namespace vt
