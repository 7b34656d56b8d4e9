#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

namespace vt {

struct AppServices;

// What the user entered in a practice recording (attendees, keywords), which its practice
// minutes carry on; empty: the sample meeting's own.
struct PracticeNotes {
    QStringList attendees;
    QStringList keywords;
};

// The practice windows that run the real windows on sample data, as the application
// delegate opens them for the onboarding and the what's-new tour. Each present call
// returns the open window (the delegate holds it while it is open), or null when it could
// not be opened.
class PracticeSessions {
public:
    virtual ~PracticeSessions() = default;
    // The practice range selection on the sample audio: `onStart` when the practice
    // transcription starts, `onClose` when the window closes. Null: the sample audio is missing.
    virtual QWidget* presentPrepare(bool requireCoach, std::function<void()> onStart, std::function<void()> onClose) = 0;
    // The practice transcript window; `onClose` when it closes.
    virtual QWidget* presentSession(bool requireCoach, std::function<void()> onClose) = 0;
    // The practice manual recording (nothing recorded): `onMinutes` when it asks for its
    // minutes, `onClose` when it closes.
    virtual QWidget* presentManual(std::function<void()> onSettings, std::function<void()> onMinutes,
                                   std::function<void()> onClose) = 0;
    // Draws attention to the open practice transcript (a shake and its coach mark).
    virtual void nudgeSession(QWidget* session) = 0;

    // The tutorial's own windows over the sample meeting.
    static std::shared_ptr<PracticeSessions> sampleWindows(const AppServices& services);
};

} // namespace vt
