/*
 * Keeps prompts, workflows and ticks in Preferences: the lists as compact JSON, the ticks as
 * sorted text lists. Reading prompts or ticks first seeds the defaults, and reading prompts also
 * replaces outdated default prompts. Ticks are filtered on reading against the stored prompts and
 * the allowed workflows, so callers get no key that points to a deleted item. Nothing is cached
 * here besides the built-in defaults; each read goes back to Preferences.
 */
#include "VellumtapeCore/Send/SendTargetStore.h"

#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Send/DefaultPromptTexts.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace vt {
namespace {

const QString promptsKey = QStringLiteral("send.prompts");
const QString workflowsKey = QStringLiteral("send.workflows");
const QString checkedKey = QStringLiteral("send.checked");
const QString attendeeCheckedKey = QStringLiteral("send.attendeeChecked");
const QString seededKey = QStringLiteral("send.seeded");
const QString generationKey = QStringLiteral("send.seedGeneration");

// All or nothing: one element that is not an object or that fromJson() refuses makes the whole
// list nullopt, not a shorter list. A stored empty array is a valid, empty list.
template <typename T>
std::optional<QList<T>> decodeList(const std::optional<QByteArray>& data) {
    if (!data) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    QList<T> out;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isObject()) return std::nullopt;
        auto item = T::fromJson(v.toObject());
        if (!item) return std::nullopt;
        out.append(*item);
    }
    return out;
}

template <typename T>
QByteArray encodeList(const QList<T>& items) {
    QJsonArray array;
    for (const T& item : items) array.append(item.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

SendPrompt defaultPrompt(const QString& name, const QString& body, QString note, bool split, bool selfOnly) {
    return SendPrompt{QUuid::createUuid(), name, body + SendPromptRules::tail(SendPromptOutput::file),
                      SendPromptOutput::file, std::move(note), split, selfOnly};
}

} // namespace

SendTargetStore::SendTargetStore(Preferences& defaults, URLRule workflowAllowed)
    : defaults_(defaults), workflowAllowed_(workflowAllowed ? std::move(workflowAllowed) : URLRule(&WorkflowURLRule::isAllowed)) {}

const QList<SendPrompt>& SendTargetStore::defaultPrompts() {
    namespace t = default_prompt_texts;
    // Built once per run, so the random ids stay the same for every caller in that run.
    static const QList<SendPrompt> prompts{
        defaultPrompt(QStringLiteral("요약"), t::body1(), QStringLiteral("*요약*"), false, false),
        defaultPrompt(QStringLiteral("대화흐름"), t::body2(), QStringLiteral("*대화흐름*"), false, false),
        defaultPrompt(QStringLiteral("전문"), t::body3(), QStringLiteral("*전문*"), true, false),
        defaultPrompt(QStringLiteral("소통회고"), t::body4(), t::retroNote(), false, true)};
    return prompts;
}

// Rebuilds the instruction texts of earlier default prompts, several of them derived from the one
// before. The migration compares stored prompts with these texts, so a changed character here
// would make an old default pass for the user's own prompt and be kept.
QStringList SendTargetStore::legacyDefaultBodies() {
    namespace t = default_prompt_texts;
    const QString legacy1 = t::legacy1();
    const QString legacy2 = legacy1.section(QLatin1Char('\n'), 0, 0) + QLatin1Char('\n')
                            + SendPromptRules::tail(SendPromptOutput::markdown);
    const QString legacy5 = t::legacy5();
    QString legacy6 = legacy5;
    legacy6.replace(QStringLiteral("주제가 바뀌면 문단을 나눈다.\n"),
                    QStringLiteral("\n이렇게 주제가 바뀌면 같은 화자여도 빈 줄로 문단을 나눈다.\n"));
    QString legacy7 = legacy6;
    // Cuts 14 characters by count, without looking at them, so legacy6 has to end in this marker
    // for the new tail to fit.
    legacy7.chop(QStringLiteral("\n{transcript}\n").size());
    legacy7 += SendPromptRules::tail(SendPromptOutput::file);
    QString legacy8 = legacy7;
    legacy8.replace(QStringLiteral("[3] 출력 형식 — 아래 예시의 모양을 따라 써 (이름은 실제 화자의 것으로)"), t::legacy8Header());
    return {legacy1, legacy2, t::legacy3(), t::legacy4(), legacy5, legacy6, legacy7, legacy8};
}

// The flag, not an empty list, decides. A user who deletes every prompt therefore does not get the
// defaults back.
void SendTargetStore::seedIfNeeded() const {
    if (defaults_.boolOr(seededKey, false)) return;
    // The program's own seeding: a damaged settings file is not written over for it.
    defaults_.set(seededKey, true, Preferences::Change::housekeeping);
    // Stored along with the fresh defaults because the migration decides by this number.
    defaults_.set(generationKey, currentGeneration, Preferences::Change::housekeeping);
    defaults_.set(promptsKey, encodeList(defaultPrompts()), Preferences::Change::housekeeping);
    writeKeys(checkedKey, {SendTargetKey::txt(), SendTargetKey::audio()}, Preferences::Change::housekeeping);
}

// A missing generation counts as 0 and so is migrated. Prompts whose whole text matches an old
// default are dropped, the others keep their order, and the current defaults follow: a stored list
// of one own prompt and one old default becomes the own prompt plus the four defaults.
void SendTargetStore::migrateToGeneration2IfNeeded() const {
    if (defaults_.integerValue(generationKey).value_or(0) > 1) return;
    defaults_.set(generationKey, currentGeneration, Preferences::Change::housekeeping);
    QStringList legacy = legacyDefaultBodies();
    for (QString& body : legacy) body = body.trimmed();
    QList<SendPrompt> kept;
    // Uses readPrompts() because prompts() itself calls this function. Both sides are compared
    // trimmed, so outer whitespace does not matter.
    for (const SendPrompt& p : readPrompts().value_or(QList<SendPrompt>()))
        if (!legacy.contains(p.instructions.trimmed())) kept.append(p);
    kept += defaultPrompts();
    defaults_.set(promptsKey, encodeList(kept), Preferences::Change::housekeeping);
}

std::optional<QList<SendPrompt>> SendTargetStore::readPrompts() const {
    return decodeList<SendPrompt>(defaults_.dataValue(promptsKey));
}

std::optional<QList<SendWorkflow>> SendTargetStore::readWorkflows() const {
    return decodeList<SendWorkflow>(defaults_.dataValue(workflowsKey));
}

// Seeding goes first: it writes the generation that the migration then checks.
QList<SendPrompt> SendTargetStore::prompts() const {
    seedIfNeeded();
    migrateToGeneration2IfNeeded();
    return readPrompts().value_or(QList<SendPrompt>());
}

QList<SendWorkflow> SendTargetStore::workflows() const { return readWorkflows().value_or(QList<SendWorkflow>()); }

// One entry that is not a string voids the whole list, as in decodeList().
QStringList SendTargetStore::readTexts(const QString& key) const {
    QStringList out;
    const auto list = defaults_.listValue(key);
    if (!list) return out;
    for (const QVariant& v : *list) {
        if (v.typeId() != QMetaType::QString) return {};
        out.append(v.toString());
    }
    return out;
}

// Sorting gives equal sets the same stored list, whatever order the keys are walked in.
void SendTargetStore::writeKeys(const QString& key, const SendTargetKeys& keys, Preferences::Change change) const {
    QStringList texts;
    for (const SendTargetKey& k : keys) texts.append(k.rawValue());
    std::sort(texts.begin(), texts.end());
    defaults_.set(key, texts, change);
}

// Filters the result without writing it back. A workflow tick also goes when the rule refuses its
// URL, so it can reappear once the URL is allowed, as long as the stored ticks were not saved
// anew.
SendTargetKeys SendTargetStore::pruned(const SendTargetKeys& keys) const {
    const QList<SendPrompt> storedPrompts = prompts(); // seeds and migrates
    QSet<QUuid> promptIds;
    for (const SendPrompt& p : storedPrompts) promptIds.insert(p.id);
    QSet<QUuid> workflowIds;
    for (const SendWorkflow& w : workflows())
        if (workflowAllowed_(w.url)) workflowIds.insert(w.id);
    SendTargetKeys out;
    for (const SendTargetKey& k : keys) {
        switch (k.kind()) {
        case SendTargetKey::Kind::txt:
        case SendTargetKey::Kind::audio: out.insert(k); break;
        case SendTargetKey::Kind::prompt: if (promptIds.contains(k.id())) out.insert(k); break;
        case SendTargetKey::Kind::workflow: if (workflowIds.contains(k.id())) out.insert(k); break;
        }
    }
    return out;
}

SendTargetKeys SendTargetStore::checked() const {
    seedIfNeeded();
    QStringList texts = readTexts(checkedKey);
    // A single legacy "transcript" tick stood for both the file and the audio link.
    if (texts.removeOne(QStringLiteral("transcript"))) texts << QStringLiteral("txt") << QStringLiteral("audio");
    SendTargetKeys keys;
    // Texts that are not a known key are skipped. The set absorbs repeats, so a stored
    // "transcript" next to "txt" still ends as one txt and one audio key.
    for (const QString& t : texts)
        if (const auto key = SendTargetKey::fromRawValue(t)) keys.insert(*key);
    return pruned(keys);
}

// Attendees can have the txt file and shareable prompts; audio and workflow keys are dropped here.
// A prompt marked selfOnly after it was ticked loses its attendee tick on the next read.
SendTargetKeys SendTargetStore::attendeeChecked() const {
    seedIfNeeded();
    const QStringList texts = readTexts(attendeeCheckedKey);
    QSet<QUuid> selfOnly;
    for (const SendPrompt& p : prompts())
        if (p.selfOnly) selfOnly.insert(p.id);
    SendTargetKeys keys;
    for (const QString& t : texts)
        if (const auto key = SendTargetKey::fromRawValue(t)) keys.insert(*key);
    SendTargetKeys out;
    for (const SendTargetKey& k : pruned(keys)) {
        if (k.kind() == SendTargetKey::Kind::txt) out.insert(k);
        if (k.kind() == SendTargetKey::Kind::prompt && !selfOnly.contains(k.id())) out.insert(k);
    }
    return out;
}

// Seeding must come before the write. Otherwise the first later read would seed and replace the
// list just saved with the defaults.
void SendTargetStore::save(const QList<SendPrompt>& prompts) const {
    seedIfNeeded();
    defaults_.set(promptsKey, encodeList(prompts));
}

// Needs no seeding first, since seeding never writes the workflows key.
void SendTargetStore::save(const QList<SendWorkflow>& workflows) const { defaults_.set(workflowsKey, encodeList(workflows)); }

// Seeds first for the same reason as the prompts: seeding writes this key too and would reset the
// ticks to txt and audio.
void SendTargetStore::saveChecked(const SendTargetKeys& keys) const {
    seedIfNeeded();
    writeKeys(checkedKey, keys);
}

void SendTargetStore::saveAttendeeChecked(const SendTargetKeys& keys) const {
    seedIfNeeded();
    writeKeys(attendeeCheckedKey, keys);
}

} // namespace vt
