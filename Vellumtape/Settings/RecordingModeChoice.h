#pragma once

#include "VellumtapeCore/Config/RecordingMode.h"
#include "VellumtapeCore/Config/RewindGesture.h"
#include "Vellumtape/Settings/SettingsQuestions.h"

#include <QWidget>

namespace vt {

// The choice between the two recording modes: two cards, always-on above manual-only.
// The view shows the mode its owner gives it and tells a choice by `modeChosen`; the owner
// stores it and gives the view the mode it holds then. Switching to manual-only asks first;
// pressing the selected card does nothing.
class RecordingModeChoice : public QWidget {
    Q_OBJECT
public:
    explicit RecordingModeChoice(RecordingMode mode, QWidget* parent = nullptr);

    // The press on a card (public for the tests).
    void press(RecordingMode card);
    // Redraws the cards for this mode.
    void setMode(RecordingMode mode);
    RecordingMode mode() const { return mode_; }
    // The card's line under its title.
    QString description(RecordingMode card) const;
    // The always-on card teaches this rewind (a drag downwards until told otherwise).
    void showRewindGesture(RewindGesture gesture, bool upwards);

    // Who is asked "수동 녹음만으로 바꿀까요?" before a switch to manual-only; `questions`
    // outlives the view; none: the modal question.
    void setQuestions(SettingsQuestions* questions) { questions_ = questions; }

signals:
    // A card other than the selected one was pressed (and a switch to manual-only agreed to).
    void modeChosen(vt::RecordingMode mode);

private:
    RecordingMode mode_;
    SettingsQuestions* questions_ = nullptr;
    QList<QWidget*> cards_;
};

} // namespace vt
