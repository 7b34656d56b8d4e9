#pragma once

#include "Vellumtape/Onboarding/CardWindow.h"

#include <QObject>

class QPushButton;

namespace vt {

class Preferences;

// The one-time window for users of the earlier onboarding: what changed, with a tour or
// "later". The first answer (tour, later or a close) stores the current onboarding stage;
// the tour is told by `tourRequested` once the window has gone.
class WhatsNewWindowController : public QObject {
    Q_OBJECT
public:
    static const QString title; // "새로워진 사용법"

    // The stage is stored in prefs, which outlives the window.
    explicit WhatsNewWindowController(Preferences& prefs, QObject* parent = nullptr);
    ~WhatsNewWindowController() override;

    QWidget* window() const;
    bool responded() const { return responded_; }
    QPushButton* laterButton() const { return later_; }
    QPushButton* tourButton() const { return tour_; }

    void tour();
    void later();

signals:
    // The tour was chosen: the practice over the sample opens.
    void tourRequested();

private:
    void respond();

    Preferences& prefs_;
    CardWindow card_;
    bool responded_ = false;
    QPushButton* later_ = nullptr;
    QPushButton* tour_ = nullptr;
};

} // namespace vt
