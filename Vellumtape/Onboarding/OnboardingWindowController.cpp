#include "Vellumtape/Onboarding/OnboardingWindowController.h"

#include "VellumtapeCore/Onboarding/OnboardingModel.h"
#include "Vellumtape/Onboarding/OnboardingStyle.h"
#include "Vellumtape/Onboarding/OnboardingView.h"
#include "VellumtapeCore/Session/SampleCoach.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace vt {

OnboardingWindowController::OnboardingWindowController(OnboardingModel* model, QObject* parent)
    : QObject(parent), model_(model), window_(std::make_unique<OnboardingWindow>(false)) {
    model_->setParent(this);
    window_->setWindowTitle(QStringLiteral("vellumtape ") + SampleCoach::modeName());
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new OnboardingView(model_, window_.get());
    layout->addWidget(view_);
    // Tall enough for the sign-in page with its room above the footer, so no page grows it.
    window_->resize(540, 536);
    view_->restingHeight = 536;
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
            // A window the user maximized or made full screen stays as the user left it.
            if (window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
            const auto place = alignedBelow(*iconFrame, screen->availableGeometry(), window_->frameGeometry().size());
            if (place) window_->move(*place);
            return;
        }
    }
    model_->setIconLocatable(false);
}

std::optional<QPoint> OnboardingWindowController::alignedBelow(const QRect& icon, const QRect& available,
                                                               const QSize& window) {
    // The free room: the area less its margins, on the far side of the icon's strip from
    // its panel (below an icon at the top, above one at the bottom).
    const bool iconBelow = icon.center().y() > available.center().y();
    const int left = available.left() + screenMargin;
    const int right = available.right() + 1 - screenMargin; // one past the last column
    const int top = (iconBelow ? available.top() : std::max(available.top(), icon.bottom() + 1)) + screenMargin;
    const int bottom = (iconBelow ? std::min(available.bottom(), icon.top() - 1) : available.bottom()) + 1 - screenMargin;
    if (window.width() > right - left || window.height() > bottom - top) return std::nullopt;
    const int centred = int(icon.x() + icon.width() * 0.5 - window.width() * 0.5);
    const int x = std::clamp(centred, left, right - window.width());
    const int wanted = iconBelow ? icon.top() - gapBelowIcon - window.height() : icon.bottom() + 1 + gapBelowIcon;
    const int y = std::clamp(wanted, top, bottom - window.height());
    return QPoint(x, y);
}

} // namespace vt
