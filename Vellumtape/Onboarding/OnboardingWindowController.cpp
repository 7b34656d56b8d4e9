#include "Onboarding/OnboardingWindowController.h"

#include "Onboarding/OnboardingModel.h"
#include "Onboarding/OnboardingStyle.h"
#include "Onboarding/OnboardingView.h"
#include "Session/SampleCoach.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace vt {

OnboardingWindowController::OnboardingWindowController(OnboardingModel* model, QObject* parent)
    : QObject(parent), model_(model), window_(std::make_unique<OnboardingWindow>(false)) {
    model_->setParent(this);
    window_->setWindowTitle(QStringLiteral("vellumtape ") + SampleCoach::modeName());
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new OnboardingView(model_, window_.get());
    layout->addWidget(view_);
    window_->resize(540, 520);
    OnboardingStyle::centreOnScreen(window_.get());
}

OnboardingWindowController::~OnboardingWindowController() = default;

QWidget* OnboardingWindowController::window() const { return window_.get(); }

void OnboardingWindowController::setMenuBarIcon(const QImage& icon) { view_->setMenuBarIcon(icon); }

void OnboardingWindowController::setIconPlace(const IconPlace& place) { view_->setIconPlace(place); }

void OnboardingWindowController::updateIconLocatable(const std::optional<QRect>& iconFrame) {
    if (iconFrame && !iconFrame->isEmpty()) {
        for (QScreen* screen : QGuiApplication::screens()) {
            if (!screen->geometry().intersects(*iconFrame)) continue;
            model_->setIconLocatable(true);
            window_->move(alignedBelow(*iconFrame, screen->availableGeometry(), window_->frameGeometry().size()));
            return;
        }
    }
    model_->setIconLocatable(false);
}

QPoint OnboardingWindowController::alignedBelow(const QRect& icon, const QRect& available, const QSize& window) {
    double x = icon.x() + icon.width() * 0.5 - window.width() * 0.5;
    if (x <= available.left() + screenMargin) x = available.left() + screenMargin;
    if (available.right() + 1 - window.width() - screenMargin < x) x = available.right() + 1 - window.width() - screenMargin;
    double y = icon.bottom() + 1 + gapBelowIcon;
    // The window stays inside the free area at the bottom too.
    if (y + window.height() >= available.bottom() + 1 - screenMargin) y = available.bottom() + 1 - screenMargin - window.height();
    return QPoint(int(x), int(y));
}

} // namespace vt
