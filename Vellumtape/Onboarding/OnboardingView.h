#pragma once

#include "Vellumtape/Onboarding/OnboardingArt.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vt {

class OnboardingModel;

// The onboarding window's content: the progress dots, the page of the step on show (built
// anew when the step changes, so its animation starts from the beginning) and the footer
// with "이전", the launch-at-login checkbox and the step's primary button.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingView(OnboardingModel* model, QWidget* parent = nullptr);

    // A practice drag's length as Korean text: seconds, minutes and seconds, or whole
    // minutes from ten minutes on.
    static QString format(double seconds);

    // The status item's icon, for the pictures; where the item stands on this desktop.
    void setMenuBarIcon(const QImage& icon);
    void setIconPlace(const IconPlace& place);

    // At least 520 × 500, and as tall as the page on show needs (a sign-in page that
    // also shows the address to open by hand), so that the window grows for it.
    QSize minimumSizeHint() const override;

    int dotCount() const;
    QWidget* page() const { return page_; }
    QPushButton* backButton() const { return back_; }
    QPushButton* primaryButton() const { return primary_; }
    QCheckBox* launchAtLoginBox() const { return launchAtLogin_; }
    QLabel* lockLabel() const { return lock_; }
    LoopingArt* animation() const { return animation_; }
    // The height the window opens at: a page that needed more grows it, and the next page
    // that needs less gives that back.
    int restingHeight = 0;

private:
    void sync();
    void rebuildPage();
    QWidget* makePage();

    QPointer<OnboardingModel> model_;
    QWidget* dots_ = nullptr;
    QVBoxLayout* pageSlot_ = nullptr;
    QWidget* page_ = nullptr;
    QPointer<LoopingArt> animation_;
    QPushButton* back_ = nullptr;
    QCheckBox* launchAtLogin_ = nullptr;
    QWidget* spinner_ = nullptr;
    QLabel* lock_ = nullptr;
    QPushButton* primary_ = nullptr;
    QImage icon_;
    IconPlace place_;
    int shownStep_ = -1;
    int shownMode_ = -1;
    QString shownPageKey_;
    void fitWindowToPage();
};

} // namespace vt
