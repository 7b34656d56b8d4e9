#pragma once

#include "VellumtapeCore/Support/Error.h"

namespace vt {

// Why a release check found no answer; the message is what the user sees.
enum class UpdateCheckErrorCode { failed, noUpdateSource, noReleases };

class UpdateCheckError : public CodedError<UpdateCheckErrorCode> {
public:
    static UpdateCheckError failed(const QString& detail);
    static UpdateCheckError noUpdateSource();
    static UpdateCheckError noReleases();

    // The text inside `failed` (empty for the other cases).
    const QString& detail() const { return detail_; }
    bool operator==(const UpdateCheckError& other) const {
        return code() == other.code() && detail_ == other.detail_;
    }

private:
    UpdateCheckError(UpdateCheckErrorCode code, QString message, QString detail);
    QString detail_;
};

} // namespace vt
