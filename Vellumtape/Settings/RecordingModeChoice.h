#pragma once

#include "VellumtapeCore/Config/RecordingMode.h"
#include "VellumtapeCore/Config/RewindGesture.h"

#include <QWidget>

#include <functional>

namespace vt {

// The choice between the two recording modes: two cards, always-on above manual-only.
// The view holds no state: it shows the bound value and sets it through the binding.
// Switching to manual-only asks first; pressing the selected card does nothing.
class RecordingModeChoice : public QWidget {
    Q_OBJECT
public:
    struct Binding {
        std::function<RecordingMode()> get;
        std::function<void(RecordingMode)> set;
    };
    explicit RecordingModeChoice(Binding mode, QWidget* parent = nullptr);

    // The press on a card (public for the tests).
    void press(RecordingMode card);
    // Redraws the cards for the bound value.
    void refresh();
    // The card's line under its title.
    QString description(RecordingMode card) const;
    // The always-on card teaches this rewind (a drag downwards until told otherwise).
    void showRewindGesture(RewindGesture gesture, bool upwards);

    // Asks "수동 녹음만으로 바꿀까요?" and returns whether the user agreed ("바꾸기").
    // Tests replace it.
    static std::function<bool(QWidget* parent)> confirmManualOnly;

private:
    Binding mode_;
    QList<QWidget*> cards_;
};

} // namespace vt
