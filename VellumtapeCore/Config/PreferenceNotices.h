#pragma once

#include "VellumtapeCore/Support/Notice.h"

#include <QObject>
#include <QSet>
#include <QString>

namespace vt {

class Preferences;

// The notices about the settings file itself: bytes of a file that could not be read, kept
// aside, and changes that do not reach the disk. Each is told once, to `tell` (above the
// windows of the start).
class PreferenceNotices : public QObject {
    Q_OBJECT
public:
    PreferenceNotices(Preferences& preferences, NoticeTeller tell, QObject* parent = nullptr);

    // Tells what the start found, then each later one as it happens.
    void start();

private:
    // Where the bytes of a settings file that could not be read were kept.
    void tellUnreadable();
    void tellUnsaved();

    Preferences& preferences_;
    NoticeTeller tell_;
    QSet<QString> toldUnreadable_; // file and copy (or place) of each unreadable file told
};

} // namespace vt
