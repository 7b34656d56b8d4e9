#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace vt {

// The short memory of people recently named as attendees, most recent first, each with
// an e-mail address (the identity of a person here). It also carries the bare names that
// earlier versions stored, until the people directory can turn them into people.
struct RecentNames {
    struct Person {
        QString name;
        QString email;
        friend bool operator==(const Person&, const Person&) = default;
    };

    static constexpr int limit = 40;

    QList<Person> people;     // JSON "people"
    QStringList legacyNames;  // JSON "names"

    RecentNames() = default;
    // Keeps the first `limit` people and every legacy name.
    RecentNames(QList<Person> people, QStringList legacyNames = {});

    // Moves the given people (those with a non-empty e-mail) to the front; an entry
    // whose e-mail matches one of them case-insensitively gives way to it.
    void remember(const QList<Person>& attendees);
    // At most `limit` people whose names are not excluded, ranked by how their name
    // matches the trimmed query (equal, prefix, contains; case-insensitive), most recent
    // first within a rank; an empty query gives the most recent ones.
    QList<Person> suggestions(const QString& query, const QSet<QString>& excluding, int limit) const;
    // Turns legacy names that name exactly one person of the directory into people
    // (appended, unless the e-mail is already remembered) and forgets all legacy names.
    // False, and nothing changes, when the directory or the legacy list is empty.
    bool adoptLegacy(const QList<Person>& directory);
    // The same for directory entries of any type with `name` and `email` fields.
    template <typename Entry>
    bool adoptLegacy(const QList<Entry>& directory) {
        QList<Person> people;
        people.reserve(directory.size());
        for (const Entry& e : directory) people.append(Person{e.name, e.email});
        return adoptLegacy(people);
    }

    // {"people": [{"name", "email"}…], "names": […]}, both always written.
    QByteArray toJson() const;
    // Either key may be missing; a person without a string "name" or "email" makes the
    // whole value unreadable. The people are not cut to the limit.
    static std::optional<RecentNames> fromJson(const QByteArray& json);

    friend bool operator==(const RecentNames&, const RecentNames&) = default;
};

} // namespace vt
