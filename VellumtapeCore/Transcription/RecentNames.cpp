/*
 * Keeps a bounded list of people, most recently used first, and offers matches from it. remember
 * puts new attendees in front, and suggestions ranks by name but keeps that order among equals.
 * Names stored without an email wait in legacyNames until adoptLegacy can look them up in a
 * directory. toJson and fromJson carry both lists. An email compared without regard to case
 * identifies a person.
 */
#include "VellumtapeCore/Transcription/RecentNames.h"

#include "VellumtapeCore/Support/TextUnicode.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace vt {

RecentNames::RecentNames(QList<Person> p, QStringList legacy)
    : people(p.mid(0, limit)), legacyNames(std::move(legacy)) {}

void RecentNames::remember(const QList<Person>& attendees) {
    QSet<QString> seen;
    QList<Person> result;
    for (const Person& p : attendees) {
        if (p.email.isEmpty()) continue;
        const QString key = p.email.toLower();
        if (seen.contains(key)) continue;
        seen.insert(key);
        result.append(p);
    }
    // Earlier people follow the new ones unless already added: remembering B with A, B stored
    // gives B, A. The entry just passed in wins, so a changed name replaces the old one.
    for (const Person& p : people) {
        const QString key = p.email.toLower();
        if (seen.contains(key)) continue;
        seen.insert(key);
        result.append(p);
    }
    // Cuts from the end, so those remembered longest ago drop out first.
    people = result.mid(0, limit);
}

QList<RecentNames::Person> RecentNames::suggestions(const QString& query, const QSet<QString>& excluding,
                                                    int count) const {
    const QString q = TextUnicode::trimmed(query);
    QList<Person> candidates;
    for (const Person& p : people)
        if (!excluding.contains(p.name)) candidates.append(p);
    // mid with a negative length would return the whole list.
    if (count <= 0) return {};
    if (q.isEmpty()) return candidates.mid(0, count);

    QList<std::pair<int, Person>> ranked;
    for (const Person& p : candidates) {
        // -1 means no match. For the query "ann", "Ann" ranks 0, "Anna" 1 and "Joanna" 2.
        int rank = -1;
        if (p.name.compare(q, Qt::CaseInsensitive) == 0) rank = 0;
        else if (p.name.startsWith(q, Qt::CaseInsensitive)) rank = 1;
        else if (p.name.contains(q, Qt::CaseInsensitive)) rank = 2;
        if (rank >= 0) ranked.append({rank, p});
    }
    // Must be stable, so that within a rank the more recent person stays ahead.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<Person> out;
    for (qsizetype i = 0; i < ranked.size() && i < count; ++i) out.append(ranked[i].second);
    return out;
}

bool RecentNames::adoptLegacy(const QList<Person>& directory) {
    // With an empty directory the names stay, so a later call can still resolve them.
    if (directory.isEmpty() || legacyNames.isEmpty()) return false;
    QHash<QString, QList<Person>> byName;
    // Grouped by exact name, so that a name shared by several entries can be told from a unique
    // one.
    for (const Person& entry : directory) byName[entry.name].append(entry);
    QSet<QString> seen;
    for (const Person& p : people) seen.insert(p.email.toLower());
    for (const QString& name : legacyNames) {
        const auto group = byName.constFind(name);
        if (group == byName.constEnd() || group->size() != 1) continue; // unknown or ambiguous
        const QString email = group->first().email;
        if (seen.contains(email.toLower())) continue;
        seen.insert(email.toLower());
        // Appended behind the people already known, so the cut below takes adopted names first.
        people.append(Person{name, email});
    }
    // Names that found no single match are dropped too, so the adoption happens once; true tells
    // the caller that the object changed, even if nobody was added.
    legacyNames.clear();
    people = people.mid(0, limit);
    return true;
}

QByteArray RecentNames::toJson() const {
    // Written by hand: QJsonObject would sort the keys, and each object's keys have an order.
    auto quoted = [](const QString& s) {
        // Lets Qt do the escaping: the string is written as a one-element array, then the two
        // brackets are cut off.
        const QByteArray a = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
        return a.mid(1, a.size() - 2);
    };
    QByteArray out = "{\"people\":[";
    for (qsizetype i = 0; i < people.size(); ++i) {
        if (i) out += ',';
        out += "{\"name\":" + quoted(people[i].name) + ",\"email\":" + quoted(people[i].email) + '}';
    }
    out += "],\"names\":[";
    for (qsizetype i = 0; i < legacyNames.size(); ++i) {
        if (i) out += ',';
        out += quoted(legacyNames[i]);
    }
    out += "]}";
    return out;
}

std::optional<RecentNames> RecentNames::fromJson(const QByteArray& json) {
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    // Unparsable input gives a null document and ends here as well.
    if (!doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    RecentNames value;
    const QJsonValue peopleValue = o.value(QStringLiteral("people"));
    // A missing or null list counts as empty, but a wrong type or one malformed entry rejects the
    // whole document.
    if (!peopleValue.isUndefined() && !peopleValue.isNull()) {
        if (!peopleValue.isArray()) return std::nullopt;
        for (const QJsonValue& item : peopleValue.toArray()) {
            const QJsonValue name = item.toObject().value(QStringLiteral("name"));
            const QJsonValue email = item.toObject().value(QStringLiteral("email"));
            if (!item.isObject() || !name.isString() || !email.isString()) return std::nullopt;
            value.people.append(Person{name.toString(), email.toString()});
        }
    }
    const QJsonValue names = o.value(QStringLiteral("names"));
    if (!names.isUndefined() && !names.isNull()) {
        if (!names.isArray()) return std::nullopt;
        for (const QJsonValue& item : names.toArray()) {
            if (!item.isString()) return std::nullopt;
            value.legacyNames.append(item.toString());
        }
    }
    return value;
}

} // namespace vt
