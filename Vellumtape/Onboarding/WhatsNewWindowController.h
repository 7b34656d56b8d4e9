#pragma once

#include "Vellumtape/Onboarding/CardWindow.h"

#include <QObject>

#include <functional>

class QPushButton;

namespace vt {

class Preferences;

// The one-time window for users of the earlier onboarding: what changed, with a tour or
// "later". The first answer (tour, later or a close) stores the current onboarding stage.
class WhatsNewWindowController : public QObject {
    Q_OBJECT
public:
    static const QString title; // "새로워진 사용법"

    // The stage is stored in prefs, which outlives the window.
    WhatsNewWindowController(Preferences& prefs, std::function<void()> onTour, QObject* parent = nullptr);
    ~WhatsNewWindowController() override;

    QWidget* window() const;
    bool responded() const { return responded_; }
    QPushButton* laterButton() const { return later_; }
    QPushButton* tourButton() const { return tour_; }

    void tour();
    void later();

private:
    void respond();

    Preferences& prefs_;
    CardWindow card_;
    std::function<void()> onTour_;
    bool responded_ = false;
    QPushButton* later_ = nullptr;
    QPushButton* tour_ = nullptr;
};

} // namespace vt
