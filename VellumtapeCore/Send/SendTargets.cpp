/*
 * Converts prompts, workflows and tick keys to and from their stored text, builds the fixed
 * closing lines of prompt instructions, and decides which webhook addresses may be used. Decoding
 * is all or nothing: one bad field gives nullopt, not a half-filled value. Identifiers leave
 * through uuidText and come back through one shared pattern. The address rule holds no state and
 * asks Config for the base address on each call; refusal makes the decision, and both the yes/no
 * answer and the user-facing texts are derived from it.
 */
#include "VellumtapeCore/Send/SendTargets.h"

#include "VellumtapeCore/Config/Config.h"

#include <QHostAddress>
#include <QJsonValue>
#include <QRegularExpression>
#include <QUrl>

namespace vt {

// These words are what toJson writes and fromRawValue looks for, so changing one makes stored
// prompts that carry the old word unreadable. The label texts can change freely.
QString SendPromptOutputs::rawValue(SendPromptOutput output) {
    switch (output) {
    case SendPromptOutput::file: return QStringLiteral("file");
    case SendPromptOutput::code: return QStringLiteral("code");
    case SendPromptOutput::markdown: return QStringLiteral("markdown");
    }
    return {};
}

// Searches allCases, so an enumerator left out of that list can be written but not read back. The
// match is case-sensitive.
std::optional<SendPromptOutput> SendPromptOutputs::fromRawValue(const QString& raw) {
    for (SendPromptOutput o : allCases())
        if (rawValue(o) == raw) return o;
    return std::nullopt;
}

QString SendPromptOutputs::label(SendPromptOutput output) {
    switch (output) {
    case SendPromptOutput::file: return QStringLiteral("파일 첨부");
    case SendPromptOutput::code: return QStringLiteral("코드블록");
    case SendPromptOutput::markdown: return QStringLiteral("마크다운");
    }
    return {};
}

// QUuid prints lower-case digits, hence the explicit upper-casing. Reading accepts either case, so
// only code that compares the texts depends on it.
QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

namespace {

const QRegularExpression& uuidPattern() {
    static const QRegularExpression re(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return re;
}

// The pattern is tested first because QUuid::fromString also takes a braced form and answers
// malformed text with a null identifier instead of an error.
std::optional<QUuid> parseUuid(const QJsonValue& value) {
    if (!value.isString() || !uuidPattern().match(value.toString()).hasMatch()) return std::nullopt;
    return QUuid::fromString(value.toString());
}

// A value that is absent or null reads as the fallback; one of the wrong type fails.
template <typename T, typename Get>
bool optionalField(const QJsonObject& o, const QString& key, bool (QJsonValue::*is)() const, Get get, T& out) {
    const QJsonValue v = o.value(key);
    // `out` stays untouched here, so whatever the caller put in it beforehand is the default.
    if (v.isUndefined() || v.isNull()) return true;
    if (!(v.*is)()) return false;
    out = get(v);
    return true;
}

} // namespace

// selfOnly is always written, even when false, so a prompt saved once no longer depends on the
// name-based default in fromJson.
QJsonObject SendPrompt::toJson() const {
    return QJsonObject{{QStringLiteral("id"), uuidText(id)},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("instructions"), instructions},
                       {QStringLiteral("output"), SendPromptOutputs::rawValue(output)},
                       {QStringLiteral("note"), note},
                       {QStringLiteral("split"), split},
                       {QStringLiteral("selfOnly"), selfOnly}};
}

std::optional<SendPrompt> SendPrompt::fromJson(const QJsonObject& o) {
    const auto id = parseUuid(o.value(QStringLiteral("id")));
    const QJsonValue name = o.value(QStringLiteral("name"));
    const QJsonValue instructions = o.value(QStringLiteral("instructions"));
    if (!id || !name.isString() || !instructions.isString()) return std::nullopt;
    SendPrompt p;
    p.id = *id;
    p.name = name.toString();
    p.instructions = instructions.toString();
    // Preset for objects without an output; it has to be a word that fromRawValue knows, or such
    // prompts would all be rejected.
    QString outputRaw = QStringLiteral("markdown");
    const auto str = [](const QJsonValue& v) { return v.toString(); };
    const auto boolean = [](const QJsonValue& v) { return v.toBool(); };
    bool selfOnlySet = false;
    bool selfOnly = false;
    const QJsonValue selfOnlyValue = o.value(QStringLiteral("selfOnly"));
    if (!optionalField(o, QStringLiteral("output"), &QJsonValue::isString, str, outputRaw)
        || !optionalField(o, QStringLiteral("note"), &QJsonValue::isString, str, p.note)
        || !optionalField(o, QStringLiteral("split"), &QJsonValue::isBool, boolean, p.split)
        || !optionalField(o, QStringLiteral("selfOnly"), &QJsonValue::isBool, boolean, selfOnly))
        return std::nullopt;
    // Told apart from a plain false because an absent or null value takes another default below. A
    // value of a wrong type has already returned.
    selfOnlySet = selfOnlyValue.isBool();
    const auto output = SendPromptOutputs::fromRawValue(outputRaw);
    // An unknown output word rejects the whole prompt and does not fall back to markdown.
    if (!output) return std::nullopt;
    p.output = *output;
    // An explicit value wins over the name. A prompt with this name and no selfOnly becomes true,
    // while the same prompt with selfOnly false stays false.
    p.selfOnly = selfOnlySet ? selfOnly : p.name == QStringLiteral("소통회고");
    return p;
}

QJsonObject SendWorkflow::toJson() const {
    return QJsonObject{{QStringLiteral("id"), uuidText(id)}, {QStringLiteral("name"), name}, {QStringLiteral("url"), url}};
}

// All three keys are required. The address is taken as it stands; whether it may be called is
// decided separately by WorkflowURLRule.
std::optional<SendWorkflow> SendWorkflow::fromJson(const QJsonObject& o) {
    const auto id = parseUuid(o.value(QStringLiteral("id")));
    const QJsonValue name = o.value(QStringLiteral("name"));
    const QJsonValue url = o.value(QStringLiteral("url"));
    if (!id || !name.isString() || !url.isString()) return std::nullopt;
    return SendWorkflow{*id, name.toString(), url.toString()};
}

QString SendTargetKey::rawValue() const {
    switch (kind_) {
    case Kind::txt: return QStringLiteral("txt");
    case Kind::audio: return QStringLiteral("audio");
    case Kind::prompt: return QStringLiteral("prompt:") + uuidText(id_);
    case Kind::workflow: return QStringLiteral("workflow:") + uuidText(id_);
    }
    return {};
}

std::optional<SendTargetKey> SendTargetKey::fromRawValue(const QString& raw) {
    if (raw == QLatin1String("txt")) return txt();
    if (raw == QLatin1String("audio")) return audio();
    // Leading colons are skipped so that the first colon found afterwards ends the prefix:
    // "::prompt:X" splits into "prompt" and "X". Without the skip the prefix would be empty.
    qsizetype start = 0;
    while (start < raw.size() && raw.at(start) == QLatin1Char(':')) ++start;
    const QString s = raw.mid(start);
    const qsizetype colon = s.indexOf(QLatin1Char(':'));
    if (colon < 0) return std::nullopt;
    const QString prefix = s.left(colon);
    const QString rest = s.mid(colon + 1);
    if (rest.isEmpty() || !uuidPattern().match(rest).hasMatch()) return std::nullopt;
    const QUuid id = QUuid::fromString(rest);
    if (prefix == QLatin1String("prompt")) return prompt(id);
    if (prefix == QLatin1String("workflow")) return workflow(id);
    return std::nullopt;
}

// Mixes in the kind, so a prompt and a workflow sharing an identifier, or txt and audio with their
// null ones, hash apart. It uses the same two fields as operator==, which QSet relies on.
size_t qHash(const SendTargetKey& key, size_t seed) noexcept {
    return qHashMulti(seed, static_cast<int>(key.kind()), key.id());
}

QString SendPromptRules::transcriptBlock() {
    return QStringLiteral("[회의록 시작]\n{transcript}\n[회의록 끝]");
}

QString SendPromptRules::answerOnly() {
    return QStringLiteral("(답변 형식: \"알겠습니다\" 같은 인사말이나 머리말·맺음말 없이 결과만 출력한다.)");
}

// The file output has no style line. Callers that dereference the result must have ruled that case
// out.
std::optional<QString> SendPromptRules::styleLine(SendPromptOutput output) {
    switch (output) {
    case SendPromptOutput::file: return std::nullopt;
    case SendPromptOutput::code:
        return QStringLiteral("(출력 형식: 서식 없는 평문. 코드 펜스(```)로 감싸지 말 것.)");
    case SendPromptOutput::markdown:
        return QStringLiteral("(출력 형식: Slack 메시지용 mrkdwn. 굵게는 *텍스트*, 기울임은 _텍스트_, 제목은 굵은 글씨 "
                              "한 줄로, 목록은 \"• \" 또는 \"- \". 마크다운의 #, ##, **, 표는 쓰지 말 것.)");
    }
    return std::nullopt;
}

// The three transcript lines, a blank line, the style line if there is one, then the answer-only
// line: five lines for file, six for code or markdown.
QString SendPromptRules::tail(SendPromptOutput output) {
    QStringList lines{transcriptBlock(), QString()};
    if (const auto style = styleLine(output)) lines << *style;
    lines << answerOnly();
    return lines.join(QLatin1Char('\n'));
}

QString SendPromptRules::templateText(SendPromptOutput output) { return QStringLiteral("\n\n") + tail(output); }

// Finds the old style line by its exact wording, so a line the user has edited is left alone and
// the text comes back unchanged.
QString SendPromptRules::swappingStyleLine(const QString& text, SendPromptOutput from, SendPromptOutput to) {
    if (from == to) return text;
    QString out = text;
    if (from == SendPromptOutput::file) {
        // `to` cannot be file here, since equal outputs returned above, so the dereference holds a
        // value.
        const QString n = *styleLine(to);
        if (out.contains(n)) return out;
        // Puts the style line directly above the answer-only line, the order tail produces. If the
        // user removed that line, the style line goes to the end after a blank line.
        if (out.contains(answerOnly())) return out.replace(answerOnly(), n + QLatin1Char('\n') + answerOnly());
        return out + QStringLiteral("\n\n") + n;
    }
    const QString o = *styleLine(from);
    if (!out.contains(o)) return out;
    if (to == SendPromptOutput::file) {
        // Removes the line together with its newline first, so no empty line remains. The second
        // replace catches an occurrence with no newline after it, such as one ending the text.
        out.replace(o + QLatin1Char('\n'), QString());
        return out.replace(o, QString());
    }
    return out.replace(o, *styleLine(to));
}

namespace {

bool isLoopbackHost(const QString& host) {
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

int defaultPort(const QString& scheme) { return scheme == QLatin1String("http") ? 80 : 443; }

} // namespace

QSet<QString> WorkflowURLRule::allowedHosts() { return {Config::n8nBaseURL().host().toLower()}; }

// A plain http base address on any host other than the loopback still yields https.
QString WorkflowURLRule::allowedScheme() {
    const QUrl base = Config::n8nBaseURL();
    const bool plainLoopback = base.scheme().toLower() == QLatin1String("http") && isLoopbackHost(base.host().toLower());
    return plainLoopback ? QStringLiteral("http") : QStringLiteral("https");
}

QString WorkflowURLRule::allowedOrigin() {
    const QUrl base = Config::n8nBaseURL();
    QUrl origin;
    origin.setScheme(allowedScheme());
    origin.setHost(base.host().toLower());
    // port() is -1 when the base address names none, which leaves the port out of the text.
    origin.setPort(base.port());
    return origin.toString();
}

// A base address without a port gives 443 for https and 80 for http on the loopback; an explicit
// 8443 stays 8443.
int WorkflowURLRule::allowedPort() { return Config::n8nBaseURL().port(defaultPort(allowedScheme())); }

// The first failing test decides, so an address with both a foreign host and a wrong port is
// reported as host.
std::optional<WorkflowURLRule::Refusal> WorkflowURLRule::refusal(const QString& url) {
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid()) return Refusal::host;
    const QString host = parsed.host().toLower();
    if (host.isEmpty() || !allowedHosts().contains(host)) {
        // The allowed host typed without a scheme reads as a relative path.
        const bool bareHost = parsed.isRelative() && allowedHosts().contains(parsed.path().section(u'/', 0, 0).toLower());
        return bareHost ? Refusal::scheme : Refusal::host;
    }
    const QString scheme = parsed.scheme().toLower();
    if (scheme != allowedScheme()) return Refusal::scheme;
    // Default ports are filled in on both sides, so an https address with ":443" matches a base
    // address that names no port.
    if (parsed.port(defaultPort(scheme)) != allowedPort()) return Refusal::port;
    return std::nullopt;
}

bool WorkflowURLRule::isAllowed(const QString& url) { return !refusal(url); }

QString WorkflowURLRule::rejectionNote() { return QStringLiteral("외부 주소 — 보낼 수 없음"); }

QString WorkflowURLRule::registrationHint() {
    // Dereferencing cbegin needs a non-empty set; allowedHosts always returns one entry.
    return QStringLiteral("사내 n8n(") + *allowedHosts().cbegin() + QStringLiteral(") 웹훅만 등록할 수 있습니다");
}

QString WorkflowURLRule::rejectionNote(const QString& url) {
    // An allowed address has no refusal and is treated as host, which leads to the general text
    // after the switch.
    switch (refusal(url).value_or(Refusal::host)) {
    case Refusal::host: break;
    case Refusal::scheme: return allowedScheme() + QStringLiteral(" 주소가 아님 — 보낼 수 없음");
    case Refusal::port: return QStringLiteral("다른 포트 — 보낼 수 없음");
    }
    return rejectionNote();
}

QString WorkflowURLRule::registrationHint(const QString& url) {
    switch (refusal(url).value_or(Refusal::host)) {
    case Refusal::host: break;
    case Refusal::scheme:
        return QStringLiteral("사내 n8n 웹훅은 ") + allowedScheme() + QStringLiteral(" 주소만 등록할 수 있습니다 (") +
               allowedOrigin() + QLatin1Char(')');
    case Refusal::port: {
        // Asks for the port without a default, so -1 means none was given and the text speaks of
        // the default port instead of a number.
        const int explicitPort = Config::n8nBaseURL().port();
        const QString port = explicitPort < 0 ? QStringLiteral("기본 포트") : QString::number(explicitPort) + QStringLiteral(" 포트");
        return QStringLiteral("사내 n8n 웹훅은 ") + port + QStringLiteral("만 등록할 수 있습니다 (") + allowedOrigin() +
               QLatin1Char(')');
    }
    }
    return registrationHint();
}

} // namespace vt
