#pragma once

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace vt {

// How the result of a post-processing prompt is posted in the DM thread of a send.
enum class SendPromptOutput { file, code, markdown };

struct SendPromptOutputs {
    static QList<SendPromptOutput> allCases() { return {SendPromptOutput::file, SendPromptOutput::code, SendPromptOutput::markdown}; }
    static QString rawValue(SendPromptOutput output);
    static std::optional<SendPromptOutput> fromRawValue(const QString& raw);
    static QString label(SendPromptOutput output);
};

// One post-processing prompt that the workflow server runs over the transcript.
struct SendPrompt {
    QUuid id;
    QString name;
    QString instructions;
    SendPromptOutput output = SendPromptOutput::markdown;
    QString note;
    bool split = false;
    bool selfOnly = false;

    bool operator==(const SendPrompt&) const = default;

    QJsonObject toJson() const;
    // nullopt when a required key is missing or a value has the wrong type.
    static std::optional<SendPrompt> fromJson(const QJsonObject& object);
};

// One webhook of the user's own workflow server account.
struct SendWorkflow {
    QUuid id;
    QString name;
    QString url;

    bool operator==(const SendWorkflow&) const = default;

    QJsonObject toJson() const;
    static std::optional<SendWorkflow> fromJson(const QJsonObject& object);
};

// What one tick means: a prompt, a workflow, the transcript file or the audio link.
class SendTargetKey {
public:
    enum class Kind { txt, audio, prompt, workflow };

    static SendTargetKey txt() { return SendTargetKey(Kind::txt, {}); }
    static SendTargetKey audio() { return SendTargetKey(Kind::audio, {}); }
    static SendTargetKey prompt(const QUuid& id) { return SendTargetKey(Kind::prompt, id); }
    static SendTargetKey workflow(const QUuid& id) { return SendTargetKey(Kind::workflow, id); }

    Kind kind() const { return kind_; }
    const QUuid& id() const { return id_; }

    // "txt", "audio", "prompt:<UUID>", "workflow:<UUID>" (upper-case identifier).
    QString rawValue() const;
    static std::optional<SendTargetKey> fromRawValue(const QString& raw);

    bool operator==(const SendTargetKey&) const = default;

private:
    SendTargetKey(Kind kind, const QUuid& id) : kind_(kind), id_(id) {}
    Kind kind_;
    QUuid id_;
};

size_t qHash(const SendTargetKey& key, size_t seed = 0) noexcept;

using SendTargetKeys = QSet<SendTargetKey>;

// The upper-case, hyphenated 36-character form of an identifier.
QString uuidText(const QUuid& id);

// The fixed lines every prompt's instructions end with.
struct SendPromptRules {
    static QString transcriptBlock();
    static QString answerOnly();
    static std::optional<QString> styleLine(SendPromptOutput output);
    static QString tail(SendPromptOutput output);
    static QString templateText(SendPromptOutput output);
    static QString swappingStyleLine(const QString& text, SendPromptOutput from, SendPromptOutput to);
};

// Which webhook URLs a user workflow may call: those of the workflow server's own origin.
// Its host and port are those of the base address (an explicit port, else the scheme's
// default); its scheme is https, except that a base address on the loopback (the local
// fakes) keeps its own plain http.
struct WorkflowURLRule {
    // Why an address is refused, in the order it is looked at.
    enum class Refusal { host, scheme, port };

    static QSet<QString> allowedHosts();
    static QString allowedScheme();
    static int allowedPort();
    // Scheme, host and the base address's explicit port, as an address ("https://host").
    static QString allowedOrigin();
    static std::optional<Refusal> refusal(const QString& url);
    static bool isAllowed(const QString& url);

    static QString rejectionNote();
    static QString registrationHint();
    // The same texts naming why this address is refused (the general ones for an address
    // the rule allows).
    static QString rejectionNote(const QString& url);
    static QString registrationHint(const QString& url);
};

} // namespace vt
