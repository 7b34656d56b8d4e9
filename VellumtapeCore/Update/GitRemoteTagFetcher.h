#pragma once

#include "VellumtapeCore/Update/ReleaseInfoFetching.h"

#include <QStringList>

#include <optional>

namespace vt {

// The newest version tag of the application's git repository, read with
// `git ls-remote --tags`; needs no token. The remotes are tried in order.
class GitRemoteTagFetcher : public ReleaseInfoFetching {
public:
    static constexpr int probeTimeoutMs = 30000;

    explicit GitRemoteTagFetcher(QStringList remotes, QString gitProgram = QStringLiteral("/usr/bin/git"),
                                 int timeoutMs = probeTimeoutMs);

    const QStringList& remotes() const { return remotes_; }

    QCoro::Task<QString> latestReleaseTag() const override;
    // The newest version tag of one remote, or nothing (git missing, failing, cut off at
    // the time limit, or no version tag).
    QCoro::Task<std::optional<QString>> probe(QString remote) const;

private:
    QStringList remotes_;
    QString git_;
    int timeoutMs_;
};

} // namespace vt
