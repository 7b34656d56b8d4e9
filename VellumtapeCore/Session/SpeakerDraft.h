#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace vt {

// An LLM's proposal of real names for the speakers of one transcript, keyed by speaker id.
struct SpeakerDraft {
    QHash<QString, QString> names;    // speaker id → accepted proposed name
    QHash<QString, QString> evidence; // speaker id → the reasoning for that speaker
    QStringList participants;         // names the draft believes took part, in its order
    QString notes;                    // its doubts, empty when none

    int namedCount() const { return int(names.size()); }
    std::optional<QString> name(const QString& speakerId) const {
        const auto it = names.constFind(speakerId);
        return it == names.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    std::optional<QString> evidenceFor(const QString& speakerId) const {
        const auto it = evidence.constFind(speakerId);
        return it == evidence.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    friend bool operator==(const SpeakerDraft&, const SpeakerDraft&) = default;
};

} // namespace vt
