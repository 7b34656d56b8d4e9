/*
 * Filters the JSON of a reply into a draft keyed by speaker id. The caller's label table drives
 * the walk, so a label the reply made up is never looked at. The same name test guards mapped
 * names and participants, while reasoning and notes are just trimmed.
 */
#include "VellumtapeCore/Session/SpeakerDraftParser.h"

#include "VellumtapeCore/Support/TextUnicode.h"

#include <QJsonArray>

#include <array>

namespace vt {

std::optional<QString> SpeakerDraftParser::acceptedName(const QString& value) {
    const QString name = TextUnicode::trimmed(value);
    if (name.isEmpty()) return std::nullopt;
    // Matches inside the text too, so "UNKNOWN_A" is refused like "UNKNOWN".
    if (name.toLower().contains(QLatin1String("unknown"))) return std::nullopt;
    static const std::array<QString, 8> hedges{
        QStringLiteral("미상"),     QStringLiteral("불명"), QStringLiteral("확인 불가"), QStringLiteral("확인불가"),
        QStringLiteral("추정"),     QStringLiteral("보류"), QStringLiteral("어려움"),    QStringLiteral("가능성")};
    for (const QString& hedge : hedges)
        if (name.contains(hedge)) return std::nullopt;
    if (TextUnicode::graphemeCount(name) > maxNameCharacters) return std::nullopt;
    // A bracketed addition refuses the whole value instead of being cut off: "김영희(PM)" gives
    // nothing.
    for (const QChar c : {QChar(u'('), QChar(u')'), QChar(u'\uFF08'), QChar(u'\uFF09'), QChar(u'['), QChar(u']')})
        if (name.contains(c)) return std::nullopt;
    return name;
}

SpeakerDraft SpeakerDraftParser::sanitize(const QJsonObject& object, const QHash<QString, QString>& labels) {
    // A field of another JSON type counts as an empty object, so its lookups find no string.
    const QJsonValue mappingValue = object.value(QStringLiteral("mapping"));
    const QJsonValue evidenceValue = object.value(QStringLiteral("evidence"));
    const QJsonObject mapping = mappingValue.isObject() ? mappingValue.toObject() : QJsonObject();
    const QJsonObject evidenceIn = evidenceValue.isObject() ? evidenceValue.toObject() : QJsonObject();

    SpeakerDraft draft;
    // The table runs label → id, the reverse of SpeakerDraftPrompt::labels.
    for (auto it = labels.constBegin(); it != labels.constEnd(); ++it) {
        const QJsonValue name = mapping.value(it.key());
        if (name.isString())
            if (const auto accepted = acceptedName(name.toString())) draft.names.insert(it.value(), *accepted);
        // Read whether or not the name passed, so an unnamed speaker keeps its reasoning.
        const QJsonValue reason = evidenceIn.value(it.key());
        if (reason.isString()) {
            const QString text = TextUnicode::trimmed(reason.toString());
            if (!text.isEmpty()) draft.evidence.insert(it.value(), text);
        }
    }
    // Participants and notes don't count: a reply with nothing else fails here.
    if (draft.names.isEmpty() && draft.evidence.isEmpty()) throw Failure();

    const QJsonValue participants = object.value(QStringLiteral("participants"));
    if (participants.isArray())
        for (const QJsonValue& p : participants.toArray())
            if (p.isString())
                if (const auto accepted = acceptedName(p.toString())) draft.participants.append(*accepted);
    const QJsonValue notes = object.value(QStringLiteral("uncertainNotes"));
    if (notes.isString()) draft.notes = TextUnicode::trimmed(notes.toString());
    return draft;
}

} // namespace vt
