#pragma once

#include "VellumtapeCore/Session/SpeakerDraft.h"
#include "VellumtapeCore/Support/Error.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

namespace vt {

// Reads the draft object of the LLM's reply into a SpeakerDraft. Names must look like a
// plain, confident person's name; reasoning texts are taken as they come.
struct SpeakerDraftParser {
    enum class FailureCode { empty };
    // The reply held no usable name and no usable reasoning.
    class Failure : public CodedError<FailureCode> {
    public:
        Failure() : CodedError(FailureCode::empty, QStringLiteral("쓸 수 있는 이름이나 근거가 없습니다")) {}
    };

    static constexpr int maxNameCharacters = 40;

    // `labels`: speaker label ("화자1") → speaker id. Throws Failure.
    static SpeakerDraft sanitize(const QJsonObject& object, const QHash<QString, QString>& labels);
    // The trimmed name when it passes the name test.
    static std::optional<QString> acceptedName(const QString& value);
};

} // namespace vt
