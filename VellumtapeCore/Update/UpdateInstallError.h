#pragma once

#include "VellumtapeCore/Support/Error.h"

#include <optional>

namespace vt {

enum class UpdateInstallErrorCode { failed, verifyFailed, noToken, assetNotFound, appNotFoundInAsset, diskFull };

// Why a release could not be downloaded and staged; the message is what the debug log gets.
class UpdateInstallError : public CodedError<UpdateInstallErrorCode> {
public:
    static UpdateInstallError failed(const QString& detail);
    static UpdateInstallError verifyFailed(const QString& reason);
    static UpdateInstallError noToken();
    static UpdateInstallError assetNotFound();
    static UpdateInstallError appNotFoundInAsset();
    // The download (or, `unpacking`, the unpacking of what it brought) found no room on the
    // disk: `reason` is the system's (ENOSPC, EDQUOT); `free` what the disk has left,
    // `needed` about what the download needs. The detail is the sentence the user is shown.
    static UpdateInstallError diskFull(const QString& reason, qint64 free, std::optional<qint64> needed,
                                       bool unpacking = false);
    const QString& detail() const { return detail_; }

private:
    UpdateInstallError(UpdateInstallErrorCode code, QString message, QString detail);
    QString detail_;
};

} // namespace vt
