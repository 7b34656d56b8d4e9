/*
 * Reads calendar events and their colours through the authorized session and turns every outcome
 * into a lookup value. A read first makes sure of a token, then runs the palette requests
 * alongside the event request and joins the two once the events have arrived. On failure the
 * palette work is cancelled and the response is sorted into missing permission, disabled API or
 * plain unavailability. The palette is the only state kept between reads, and a mutex guards it.
 */
#include "VellumtapeCore/Calendar/CalendarClient.h"

#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "VellumtapeCore/Accounts/OAuthScopeCheck.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Logging/LogHygiene.h"
#include "VellumtapeCore/Net/HttpClient.h"

#include <QStringDecoder>

namespace vt {
namespace {
constexpr int requestTimeoutMs = 10 * 1000;

HttpRequest getRequest(const QUrl& url) {
    HttpRequest req;
    req.url = url;
    req.timeoutMs = requestTimeoutMs;
    return req;
}
} // namespace

// The session is held as a bare pointer, so it must outlive this client.
CalendarClient::CalendarClient(GoogleAuth& auth, QUrl apiBase)
    : auth_(&auth), apiBase_(apiBase.isEmpty() ? auth.endpoints().apiBase : std::move(apiBase)) {}

// Returns a copy made under the lock, so the caller's palette does not change when a later read
// stores one.
std::optional<CalendarClient::Palette> CalendarClient::palette() const {
    std::lock_guard guard(lock_);
    return palette_;
}

QUrl CalendarClient::url(const QString& path) const {
    QString base = apiBase_.toString(QUrl::FullyEncoded);
    // A base ending in "/api" and one ending in "/api/" both lead to "/api/calendar/v3/colors".
    // Without the slash the path would run into the last segment.
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    return QUrl(base + path, QUrl::StrictMode);
}

// An invalid address, an exception and an unsuccessful status all become nothing, so loadPalette
// can await both requests without a try block of its own.
QCoro::Task<std::optional<QByteArray>> CalendarClient::fetchJSON(QUrl target, CancelToken cancel) {
    if (!target.isValid()) co_return std::nullopt;
    try {
        const HttpResponse resp = co_await auth_->sendAuthorized(getRequest(target), cancel);
        if (!resp.isSuccess()) co_return std::nullopt;
        co_return resp.body;
    } catch (const std::exception&) {
    }
    co_return std::nullopt;
}

QCoro::Task<CalendarClient::PaletteResult> CalendarClient::loadPalette(CancelToken cancel) {
    if (auto known = palette()) co_return PaletteResult{*known, true};
    // Both requests start at once (tasks run until their first wait).
    auto colors = fetchJSON(url(QStringLiteral("calendar/v3/colors")), cancel);
    auto primary = fetchJSON(url(QStringLiteral("calendar/v3/users/me/calendarList/primary?fields=backgroundColor")), cancel);
    const auto colorData = co_await std::move(colors);
    const auto primaryData = co_await std::move(primary);
    PaletteResult result;
    if (colorData) result.palette.eventColors = MeetingEvent::parseEventColors(*colorData);
    if (primaryData) result.palette.defaultColor = MeetingEvent::parsePrimaryCalendarColor(*primaryData);
    // Complete means that both requests succeeded, not that colours were found. If only one did,
    // its colours serve this read, but nothing is stored.
    result.complete = colorData && primaryData;
    // Kept only when both answered: a failed first read must not cost the colours for good.
    if (result.complete) {
        // The lock covers just the assignment; no co_await happens while it is held.
        std::lock_guard guard(lock_);
        palette_ = result.palette;
    }
    co_return result;
}

QCoro::Task<MeetingEventLookup> CalendarClient::events(double from, double to) {
    try {
        // Without a usable token the read ends here, before any request is started.
        co_await auth_->validAccessToken();
    } catch (const std::exception&) {
        co_return MeetingEventLookup::of(MeetingEventLookup::Kind::unavailable);
    }
    const QList<QPair<QString, QString>> query{
        {QStringLiteral("timeMin"), MeetingEvent::rfc3339(from)},
        {QStringLiteral("timeMax"), MeetingEvent::rfc3339(to)},
        {QStringLiteral("singleEvents"), QStringLiteral("true")},
        {QStringLiteral("orderBy"), QStringLiteral("startTime")},
        {QStringLiteral("maxResults"), QStringLiteral("50")},
        {QStringLiteral("fields"), QStringLiteral("items(id,status,eventType,summary,start,end,colorId,hangoutLink,htmlLink,"
                                                  "location,attendees(email,displayName,responseStatus,self))")},
    };
    const QUrl eventsUrl = HttpClient::withQuery(url(QStringLiteral("calendar/v3/calendars/primary/events")), query);

    CancelSource paletteCancel;
    auto paletteTask = loadPalette(paletteCancel.token());
    std::optional<HttpResponse> resp;
    // C++ forbids co_await inside a catch handler, so the handlers only note the failure text and
    // the palette task is wound down below, where resp is still empty.
    QString transportFailure;
    try {
        resp = co_await auth_->sendAuthorized(getRequest(eventsUrl));
    } catch (const Error& e) {
        transportFailure = e.message();
    } catch (const std::exception& e) {
        transportFailure = QString::fromUtf8(e.what());
    }
    if (!resp) {
        paletteCancel.cancel();
        // Awaited even though its result is unused, so the palette task has ended before this
        // coroutine and its cancel source go away.
        co_await std::move(paletteTask);
        DebugLog::shared().record(QStringLiteral("회의 이벤트 읽기 실패: ") + transportFailure);
        co_return MeetingEventLookup::of(MeetingEventLookup::Kind::unavailable);
    }
    if (resp->isSuccess()) {
        const QList<MeetingEvent> parsed = MeetingEvent::parseCalendarList(resp->body);
        // The events do not depend on the palette's success: without it they are returned with no
        // colour.
        const PaletteResult colours = co_await std::move(paletteTask);
        QList<MeetingEvent> coloured;
        coloured.reserve(parsed.size());
        for (const MeetingEvent& e : parsed)
            coloured.append(e.withColor(colours.palette.eventColors, colours.palette.defaultColor));
        DebugLog::shared().record(QStringLiteral("회의 이벤트 %1개 읽음").arg(coloured.size()));
        co_return MeetingEventLookup::found(coloured);
    }
    paletteCancel.cancel();
    co_await std::move(paletteTask);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString body = decoder.decode(resp->body);
    // A body that is not valid UTF-8 is treated as empty, which leaves the checks below with the
    // status alone.
    if (decoder.hasError()) body.clear();
    // Both checks look at the same status and body; the order decides which case is reported if
    // both match. Whatever neither recognizes ends as unavailable.
    if (OAuthScopeCheck::isInsufficientScopeResponse(resp->status, body)) {
        DebugLog::shared().record(QStringLiteral("캘린더 스코프 없음 — 다시 로그인해야 회의 이벤트가 보인다"));
        co_return MeetingEventLookup::of(MeetingEventLookup::Kind::needsReauth);
    }
    if (OAuthScopeCheck::isAPIDisabledResponse(resp->status, body)) {
        DebugLog::shared().record(QStringLiteral("Calendar API가 프로젝트에서 꺼져 있음 — 콘솔에서 켜야 한다"));
        co_return MeetingEventLookup::of(MeetingEventLookup::Kind::apiDisabled);
    }
    DebugLog::shared().record(QStringLiteral("회의 이벤트 읽기 실패 (") + LogHygiene::responseSummary(resp->status, body) +
                              QStringLiteral(")"));
    co_return MeetingEventLookup::of(MeetingEventLookup::Kind::unavailable);
}

} // namespace vt
