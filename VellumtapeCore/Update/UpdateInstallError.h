#pragma once

#include "Support/Error.h"

namespace vt {

enum class UpdateInstallErrorCode { failed, verifyFailed, noToken, assetNotFound, appNotFoundInAsset };

// Why a release could not be downloaded and staged; the message is what the debug log gets.
class UpdateInstallError : public CodedError<UpdateInstallErrorCode> {
public:
    static UpdateInstallError failed(const QString& detail);
    static UpdateInstallError verifyFailed(const QString& reason);
    static UpdateInstallError noToken();
    static UpdateInstallError assetNotFound();
    static UpdateInstallError appNotFoundInAsset();
    const QString& detail() const { return detail_; }

private:
    UpdateInstallError(UpdateInstallErrorCode code, QString message, QString detail);
    QString detail_;
};

} // namespace vt
