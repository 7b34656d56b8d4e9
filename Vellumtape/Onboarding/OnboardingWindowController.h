#pragma once

#include "VellumtapeCore/Onboarding/IconPlace.h"

#include <QImage>
#include <QObject>
#include <QRect>

#include <memory>
#include <optional>

namespace vt {

class OnboardingModel;
class OnboardingView;
class OnboardingWindow;

// Owns the onboarding window: 540 × 520, a title bar without a close button, a close
// refused in every way; placed under the status item while the icon steps are on show.
class OnboardingWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int gapBelowIcon = 90;
    static constexpr int screenMargin = 8;

    explicit OnboardingWindowController(OnboardingModel* model, QObject* parent = nullptr);
    ~OnboardingWindowController() override;

    QWidget* window() const;
    OnboardingModel* model() const { return model_; }
    OnboardingView* view() const { return view_; }

    void setMenuBarIcon(const QImage& icon);
    void setIconPlace(const IconPlace& place);
    // The status item's rectangle on the screens, or none: whether the icon can be found,
    // and if so the window goes under it.
    void updateIconLocatable(const std::optional<QRect>& iconFrame);
    // The window's top-left (its frame's) for an icon and a screen's free area (screen
    // coordinates, y downwards): centred under the icon, 90 below it, kept 8 inside the area
    // and, where the area is short, closer to the icon but never on the icon's strip (the
    // rows it stands in), so the title bar stays clear of it. An icon in the lower half
    // (a panel at the bottom) has the window above it in the same way. None when the window
    // does not fit in the area beside that strip: then the window is left where it is.
    static std::optional<QPoint> alignedBelow(const QRect& icon, const QRect& available, const QSize& window);

private:
    OnboardingModel* model_;
    std::unique_ptr<OnboardingWindow> window_;
    OnboardingView* view_;
};

} // namespace vt
