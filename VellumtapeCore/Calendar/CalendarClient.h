#pragma once

#include "VellumtapeCore/Calendar/MeetingEvent.h"
#include "VellumtapeCore/Support/CancelToken.h"

#include <QUrl>

#include <qcorotask.h>

#include <memory>
#include <mutex>
#include <optional>

namespace vt {

class GoogleAuth;

// Reads the user's primary Google Calendar (Calendar v3, read only): the events that
// overlap a span, each in its colour. Never throws: failures end in a lookup case.
// The colour palette is fetched with the first read and kept once both of its requests
// have answered; a failed palette is asked for again next time.
class CalendarClient {
public:
    struct Palette {
        QMap<QString, QString> eventColors;
        std::optional<QString> defaultColor;
    };

    // `apiBase` empty: the session's Google API base.
    explicit CalendarClient(GoogleAuth& auth, QUrl apiBase = {});

    QCoro::Task<MeetingEventLookup> events(double from, double to);
    std::optional<Palette> palette() const;

private:
    struct PaletteResult {
        Palette palette;
        bool complete = false;
    };
    QCoro::Task<PaletteResult> loadPalette(CancelToken cancel);
    QCoro::Task<std::optional<QByteArray>> fetchJSON(QUrl url, CancelToken cancel);
    QUrl url(const QString& path) const;

    GoogleAuth* auth_;
    QUrl apiBase_;
    mutable std::mutex lock_;
    std::optional<Palette> palette_;
};

} // namespace vt
