#include "VellumtapeCore/Calendar/MeetingEventRule.h"

#include "VellumtapeCore/Config/Config.h"

#include <algorithm>

namespace vt {
namespace {

// Text equality here is canonical equivalence: compare in one normal form.
QString canonical(const QString& s) { return s.normalized(QString::NormalizationForm_C); }
QString lowerKey(const QString& s) { return canonical(s.toLower()); }

bool sameList(const QStringList& a, const QStringList& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (canonical(a[i]) != canonical(b[i])) return false;
    return true;
}

std::optional<QString> resolvedName(const MeetingEvent::Attendee& a, const QMap<QString, QString>& index) {
    if (a.name) return a.name;
    const auto it = index.constFind(lowerKey(a.email));
    if (it == index.cend()) return std::nullopt;
    return *it;
}

} // namespace

double MeetingEventRule::overlap(double aStart, double aEnd, double bStart, double bEnd) {
    return std::max(0.0, std::min(aEnd, bEnd) - std::max(aStart, bStart));
}

std::optional<MeetingEvent> MeetingEventRule::primary(const QList<MeetingEvent>& events, double from, double to) {
    std::optional<MeetingEvent> best;
    double bestOverlap = 0;
    for (const MeetingEvent& e : events) {
        const double o = overlap(e.start, e.end, from, to);
        if (!(o > 0)) continue;
        if (!best || o > bestOverlap || (o == bestOverlap && e.start < best->start)) {
            best = e;
            bestOverlap = o;
        }
    }
    return best;
}

QMap<QString, QString> MeetingEventRule::nameIndex(const QList<DirectoryEntry>& directory) {
    QMap<QString, QString> index;
    for (const DirectoryEntry& d : directory) {
        const QString key = lowerKey(d.email);
        if (!index.contains(key)) index.insert(key, d.name);
    }
    return index;
}

QStringList MeetingEventRule::attendeeNames(const MeetingEvent& event, const QList<DirectoryEntry>& directory) {
    const auto index = nameIndex(directory);
    QStringList out;
    QStringList seen;
    for (const auto& a : event.attendees) {
        if (a.declined) continue;
        const auto name = resolvedName(a, index);
        if (!name || seen.contains(canonical(*name))) continue;
        seen.append(canonical(*name));
        out.append(*name);
    }
    return out;
}

QMap<QString, QString> MeetingEventRule::attendeeEmails(const MeetingEvent& event, const QList<DirectoryEntry>& directory) {
    const auto index = nameIndex(directory);
    const QString domainSuffix = QLatin1Char('@') + Config::organisationDomain().toLower();
    QMap<QString, QString> out;
    QStringList seen;
    for (const auto& a : event.attendees) {
        if (a.declined) continue;
        const auto name = resolvedName(a, index);
        if (!name || seen.contains(canonical(*name))) continue;
        const QString email = a.email.toLower();
        if (!email.endsWith(domainSuffix)) continue;
        seen.append(canonical(*name));
        out.insert(*name, email);
    }
    return out;
}

QStringList MeetingEventRule::keywords(const MeetingEvent& event) {
    if (event.title == MeetingEvent::untitled) return {};
    return {event.title};
}

std::optional<MeetingEventRule::Filled> MeetingEventRule::apply(const std::optional<MeetingEvent>& event,
                                                                const QStringList& attendees, const QStringList& keywords,
                                                                const std::optional<Autofill>& previous,
                                                                const QList<DirectoryEntry>& directory) {
    if (!event && !previous) return std::nullopt;
    if (event && previous && previous->eventID == event->id) return std::nullopt;
    const bool attendeesFree = attendees.isEmpty() || (previous && sameList(attendees, previous->attendees));
    const bool keywordsFree = keywords.isEmpty() || (previous && sameList(keywords, previous->keywords));
    if (!attendeesFree && !keywordsFree) {
        std::optional<Autofill> fill;
        if (event) fill = Autofill{event->id, {}, {}};
        return Filled{attendees, keywords, fill};
    }
    if (!event) {
        // The selection left every event: take back what the last fill put in.
        return Filled{attendeesFree ? QStringList() : attendees, keywordsFree ? QStringList() : keywords, std::nullopt};
    }
    Filled out{attendees, keywords, Autofill{event->id, {}, {}}};
    if (attendeesFree) {
        out.attendees = attendeeNames(*event, directory);
        out.autofill->attendees = out.attendees;
    }
    if (keywordsFree) {
        out.keywords = MeetingEventRule::keywords(*event);
        out.autofill->keywords = out.keywords;
    }
    return out;
}

} // namespace vt
