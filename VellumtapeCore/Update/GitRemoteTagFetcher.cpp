/*
 * Finds a version tag by running git against one remote after another until one yields a usable
 * tag. probe runs a single child process and hands its output to GitTagProbe, and latestReleaseTag
 * loops over probe. A failing git run is an empty result of probe, so the loop moves on and throws
 * once the remotes have run out.
 */
#include "VellumtapeCore/Update/GitRemoteTagFetcher.h"

#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Update/ChildProcess.h"
#include "VellumtapeCore/Update/GitTagProbe.h"
#include "VellumtapeCore/Update/UpdateCheckError.h"

namespace vt {

GitRemoteTagFetcher::GitRemoteTagFetcher(QStringList remotes, QString gitProgram, int timeoutMs)
    : remotes_(std::move(remotes)), git_(std::move(gitProgram)), timeoutMs_(timeoutMs) {}

QCoro::Task<std::optional<QString>> GitRemoteTagFetcher::probe(QString remote) const {
    // Starts from the program's own environment, so that settings such as HOME or a proxy still
    // reach git; the entries below are replaced on top of it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Never a question: no password prompt, no helper program asking for one, no host
    // confirmation over ssh.
    env.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    env.insert(QStringLiteral("GIT_ASKPASS"), QString());
    env.insert(QStringLiteral("SSH_ASKPASS"), QString());
    env.insert(QStringLiteral("GIT_SSH_COMMAND"), QStringLiteral("ssh -oBatchMode=yes"));
    // "--" keeps a remote that starts with "-" from being read as an option.
    auto run = ChildProcess::run(git_, {QStringLiteral("ls-remote"), QStringLiteral("--tags"), QStringLiteral("--"), remote},
                                 env, timeoutMs_);
    const ChildProcess::Result result = co_await std::move(run);
    // A time-out also makes succeeded() false, so it is logged here and then handled like other
    // failures. Dividing by 1000.0 keeps the fraction: 2500 ms is logged as 2.5.
    if (result.timedOut)
        DebugLog::shared().record(QStringLiteral("git 태그 조회 시간 초과 (%1초): ").arg(timeoutMs_ / 1000.0) + remote);
    if (!result.succeeded()) co_return std::nullopt;
    co_return GitTagProbe::latestVersionTag(QString::fromUtf8(result.out));
}

QCoro::Task<QString> GitRemoteTagFetcher::latestReleaseTag() const {
    for (const QString& remote : remotes_) {
        auto probing = probe(remote);
        // The first remote with a tag ends the search; later ones are not asked, even if they hold
        // a newer tag.
        if (auto tag = co_await std::move(probing)) co_return *tag;
    }
    throw UpdateCheckError::failed(QStringLiteral("git 태그 조회 실패: ") + remotes_.join(QStringLiteral(", ")));
}

} // namespace vt
