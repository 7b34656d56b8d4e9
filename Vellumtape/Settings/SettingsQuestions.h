#pragma once

class QWidget;

namespace vt {

// What the settings' parts ask the user before they act: the switch to the manual-only
// mode and the entry of the shortcuts in GNOME's settings. The defaults are the modal
// questions over `parent`; tests answer them.
class SettingsQuestions {
public:
    virtual ~SettingsQuestions() = default;
    // "수동 녹음만으로 바꿀까요?": whether the user agreed ("바꾸기").
    virtual bool confirmManualOnly(QWidget* parent);
    // "GNOME 단축키로 등록할까요?": whether the user agreed ("등록").
    virtual bool confirmDesktopRoute(QWidget* parent);

    // The modal questions, for a part whose owner hands in none.
    static SettingsQuestions& modal();
};

} // namespace vt
