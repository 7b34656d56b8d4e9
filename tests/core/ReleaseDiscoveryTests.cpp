/*
 * Checks how the newest release is found: by comparing versions, by asking a Gitea server, by
 * listing the tags of git remotes, and by a chain that tries several sources in order. The pure
 * parts, version order, tag lists and release JSON, are tested on literal input. The fetchers run
 * against a local fake server, real bare repositories or a scripted git, and their tasks are
 * awaited to the end. Failures arrive as UpdateCheckError, which checkError() turns into a value
 * to compare.
 */
#include "VellumtapeCore/Update/ChainedReleaseFetcher.h"
#include "VellumtapeCore/Update/GitRemoteTagFetcher.h"
#include "VellumtapeCore/Update/GitTagProbe.h"
#include "VellumtapeCore/Update/GiteaReleaseFetcher.h"
#include "VellumtapeCore/Update/GiteaReleaseParser.h"
#include "VellumtapeCore/Update/UpdateCheckError.h"
#include "VellumtapeCore/Update/UpdateVerdict.h"
#include "tests/fakes/FakeReleaseServer.h"
#include "tests/support/Await.h"
#include "tests/support/ReleaseFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace vt;
using namespace vt::test;

namespace {

// Runs a task that is expected to fail and returns its error. Any other exception type passes
// through to the test. ADD_FAILURE doesn't leave the function, so a value is still returned after
// it; the test has failed by then, even if that value happens to match.
template <typename T>
UpdateCheckError checkError(QCoro::Task<T>&& task) {
    try {
        await(std::move(task));
    } catch (const UpdateCheckError& e) {
        return e;
    }
    ADD_FAILURE() << "no UpdateCheckError";
    return UpdateCheckError::noUpdateSource();
}

// Builds a fetcher that knows the fake server's address and token. A test that waits for the time
// limit passes a short one instead of the 10 s.
std::shared_ptr<GiteaReleaseFetcher> apiOf(FakeReleaseServer& server, int timeoutMs = 10000) {
    return std::make_shared<GiteaReleaseFetcher>(server.token, server.baseUrl(), QStringLiteral("quarnix"),
                                                 QStringLiteral("vellumtape"), HttpClient(), timeoutMs);
}

} // namespace

TEST(UpdateVerdict, VersionComponentsAndOrder) {
    using L = QList<qint64>;
    EXPECT_EQ(UpdateVerdict::versionComponents(QStringLiteral("v1.2.3")), (L{1, 2, 3}));
    EXPECT_EQ(UpdateVerdict::versionComponents(QStringLiteral("1.2")), (L{1, 2}));
    EXPECT_EQ(UpdateVerdict::versionComponents(QStringLiteral("v1.+2")), (L{1, 2}));
    // One leading v is allowed, so vv1 fails. An empty part anywhere, a space inside a part or a
    // word makes the whole text no version; nothing is read from the part that would still parse.
    for (const char* bad : {"vv1", "v", "", "1..2", "1.2.", ".1", "nightly", "1. 2", "dev"})
        EXPECT_FALSE(UpdateVerdict::versionComponents(QString::fromLatin1(bad))) << bad;

    struct Case {
        const char* tag;
        const char* than;
        bool newer;
    };
    // Missing parts count as zero, so v1.2 isn't newer than 1.2.0, and parts compare as numbers,
    // so 1.10 is above 1.9. If either side is no version the answer is false, and a development
    // build is never offered an update.
    for (const Case& c : {Case{"v1.2.1", "1.2", true}, Case{"v1.2", "1.2.0", false}, Case{"v1.10", "v1.9", true},
                          Case{"v1.9", "v1.10", false}, Case{"v2", "v2", false}, Case{"nightly", "1.0", false},
                          Case{"v9.9", "dev", false}})
        EXPECT_EQ(UpdateVerdict::isNewer(QString::fromLatin1(c.tag), QString::fromLatin1(c.than)), c.newer)
            << c.tag << " vs " << c.than;
    // A source is stale when its newest tag lies below the version in use, here 1.0 against 1.1.
    EXPECT_TRUE(UpdateVerdict::isStaleSource(QStringLiteral("v1.0"), QStringLiteral("1.1")));
    EXPECT_EQ(UpdateVerdict::info(QStringLiteral("1.0"), QStringLiteral("v1.1")),
              (UpdateInfo{QStringLiteral("1.0"), QStringLiteral("v1.1"), true}));
}

TEST(GitTagProbe, NewestVersionTagOfLsRemoteOutput) {
    // Compared as text, v1.9 would win over v1.10. The line ending in ^{} is how git lists the
    // commit behind an annotated tag, and the suffix must not show up in the result.
    const QString out = QStringLiteral("aaa\trefs/tags/v1.9\n"
                                       "bbb\trefs/tags/v1.10\n"
                                       "ccc\trefs/tags/v1.10^{}\n"
                                       "ddd\trefs/tags/release-2\n");
    EXPECT_EQ(GitTagProbe::latestVersionTag(out), QStringLiteral("v1.10"));
    // A tie keeps the earlier line.
    EXPECT_EQ(GitTagProbe::latestVersionTag(QStringLiteral("a\trefs/tags/v2.0.0\nb\trefs/tags/v2\n")),
              QStringLiteral("v2.0.0"));
    // A pre-release is not the release it leads to, also when it is annotated.
    EXPECT_EQ(GitTagProbe::latestVersionTag(QStringLiteral("a\trefs/tags/v1.9\n"
                                                           "b\trefs/tags/v2.0-rc1\n"
                                                           "c\trefs/tags/v2.0-rc1^{}\n"
                                                           "d\trefs/tags/v3-beta\n")),
              QStringLiteral("v1.9"));
    EXPECT_FALSE(GitTagProbe::latestVersionTag(QStringLiteral("a\trefs/tags/release-2\n\n")));
}

TEST(GiteaReleaseParser, ArchiveAndSignatureAddresses) {
    // Takes the JSON as it stands and gives an empty result when there is no usable release in it.
    const auto parse = [](const char* json) { return GiteaReleaseParser::parse(QByteArray(json)); };
    // The first archive decides; its signature is the asset named after it.
    auto r = parse(R"({"tag_name":"v1.2","assets":[
        {"name":"notes.txt","browser_download_url":"https://r.example/notes"},
        {"name":"vellumtape-1.2-linux-x86_64.tar.xz.minisig","browser_download_url":"https://r.example/sig","size":310},
        {"name":"vellumtape-1.2-linux-x86_64.tar.xz","url":"https://r.example/api-url","size":"1000"},
        {"name":"other.tar.xz","browser_download_url":"https://r.example/other"}]})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->tag, QStringLiteral("v1.2"));
    EXPECT_EQ(r->archiveURL, QUrl(QStringLiteral("https://r.example/api-url")));
    EXPECT_EQ(r->signatureURL, QUrl(QStringLiteral("https://r.example/sig")));
    // The sizes the release gives: only a whole number of bytes counts.
    EXPECT_EQ(r->signatureSize, 310);
    // The archive's size is the text "1000", not a number, so it is left empty while the archive
    // itself still counts. Its address comes from "url", as this asset has no
    // browser_download_url.
    EXPECT_FALSE(r->archiveSize);
    for (const char* size : {"-1", "1.5", "1e300", "null"}) {
        // The size is spliced in without quotes, so each text reaches the parser as a JSON token
        // of its own: a negative number, a fraction, one too large for a byte count, and null.
        const QByteArray json = QByteArray(R"({"tag_name":"v1","assets":[{"name":"a.tar.xz","url":"https://r.example/a","size":)") +
                                size + "}]}";
        EXPECT_FALSE(GiteaReleaseParser::parse(json)->archiveSize) << size;
    }

    // The first archive without an address leaves the release without one; upper-case
    // suffixes are no archives; assets of another type count as none.
    r = parse(R"({"tag_name":"v1","assets":[{"name":"a.tar.xz"},{"name":"b.tar.xz","url":"https://r.example/b"}]})");
    // The release itself still parses and its tag can be used; only the download is missing. The
    // second archive isn't taken in place of the first.
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->archiveURL);
    r = parse(R"({"tag_name":"v1","assets":[{"name":"A.TAR.XZ","url":"https://r.example/a"}]})");
    EXPECT_FALSE(r->archiveURL);
    r = parse(R"({"tag_name":"v1","assets":{"name":"a.tar.xz"}})");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->archiveURL);
    // A local file is nothing to download.
    r = parse(R"({"tag_name":"v1","assets":[{"name":"a.tar.xz","url":"file:///etc/passwd"}]})");
    EXPECT_FALSE(r->archiveURL);

    // Without a non-empty text as tag there is no release at all, unlike the cases above, where
    // just the archive is missing.
    for (const char* bad : {R"({"tag_name":""})", R"({"assets":[]})", "[1]", "not json", R"({"tag_name":3})"})
        EXPECT_FALSE(parse(bad)) << bad;
}

TEST(GiteaReleaseFetcher, AnswersOfTheReleaseServer) {
    FakeReleaseServer server;
    auto api = apiOf(server);
    server.addRelease({QStringLiteral("v1.4.0"), {}});
    EXPECT_EQ(await(api->latestReleaseTag()), QStringLiteral("v1.4.0"));
    const auto req = server.http().requests().last();
    EXPECT_EQ(req.path, QStringLiteral("/api/v1/repos/quarnix/vellumtape/releases/latest"));
    EXPECT_EQ(req.header("accept"), "application/json");
    EXPECT_EQ(await(api->release(QStringLiteral("v1.4.0"))).tag, QStringLiteral("v1.4.0"));

    EXPECT_EQ(checkError(api->release(QStringLiteral("v9"))), UpdateCheckError::noReleases());
    server.latestOverride = LocalHttpServer::Response::text("oops", 500);
    EXPECT_EQ(checkError(api->latestReleaseTag()).message(), QStringLiteral("업데이트 확인 실패: Gitea HTTP 500"));
    // An answer with status 200 but an empty tag is a parsing failure. It must not be read as "no
    // releases", which is kept for the 404 below.
    server.latestOverride = LocalHttpServer::Response::json(QJsonObject{{QStringLiteral("tag_name"), QString()}});
    EXPECT_EQ(checkError(api->latestReleaseTag()), UpdateCheckError::failed(QStringLiteral("Gitea 응답 파싱 실패")));
    server.latestOverride = LocalHttpServer::Response::json(QJsonObject{}, 404);
    EXPECT_EQ(checkError(api->latestReleaseTag()).message(), QStringLiteral("아직 릴리스가 없습니다."));

    // A server that never answers: the request's own time limit.
    server.http().route("GET", QStringLiteral("/api/*"), [](const LocalHttpServer::Request&) {
        return std::optional<LocalHttpServer::Response>();
    });
    const auto timedOut = checkError(apiOf(server, 300)->latestReleaseTag());
    EXPECT_EQ(timedOut.code(), UpdateCheckErrorCode::failed);
    // The wording comes from the network layer, so the test asks only that there is some.
    EXPECT_FALSE(timedOut.detail().isEmpty());
}

TEST(GiteaReleaseFetcher, TokenGoesOnlyToTheReleaseServer) {
    FakeReleaseServer server;
    auto api = apiOf(server);
    HttpRequest own;
    own.url = server.baseUrl().resolved(QUrl(QStringLiteral("attachments/a.tar.xz")));
    api->authorize(own);
    ASSERT_EQ(own.headers.size(), 1u);
    EXPECT_EQ(own.headers[0].second, QByteArray("token ") + server.token.toUtf8());
    const int port = server.http().port();
    // Each address differs from the server's in one part alone: the host, the scheme or the port.
    // One difference must be enough to withhold the token.
    for (const QString& elsewhere : {QStringLiteral("http://127.0.0.2:%1/a").arg(port),
                                     QStringLiteral("https://127.0.0.1:%1/a").arg(port),
                                     QStringLiteral("http://127.0.0.1:%1/a").arg(port + 1)}) {
        HttpRequest other;
        other.url = QUrl(elsewhere);
        api->authorize(other);
        EXPECT_TRUE(other.headers.empty()) << elsewhere.toStdString();
    }
}

class GitProbeTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // A stand-in for git: records its environment, then runs `body`.
    QString fakeGit(const QByteArray& body) {
        const QString path = dir.filePath(QStringLiteral("fake-git"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // The form with a bare minus prints "unset" only if GIT_ASKPASS is missing from the
        // environment. A variable that is set but empty prints nothing, so the two can be told
        // apart.
        f.write("#!/bin/sh\nprintf '%s|%s' \"$GIT_TERMINAL_PROMPT\" \"${GIT_ASKPASS-unset}\" > \"" +
                dir.filePath(QStringLiteral("env")).toUtf8() + "\"\n" + body);
        // The file is closed before it is run: the script must be written out completely, and
        // Linux refuses to execute a file that is still open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
};

TEST_F(GitProbeTest, TagsOfABareRepository) {
    const QString repo = makeBareRepo(dir.path(), {QStringLiteral("v1.9"), QStringLiteral("a:v1.10"),
                                                   QStringLiteral("release-2")});
    ASSERT_FALSE(repo.isEmpty());
    const QString missing = dir.filePath(QStringLiteral("missing.git"));
    // The first remote doesn't exist, so the tag can only come from the second: a failing remote
    // is passed over as long as another one answers.
    GitRemoteTagFetcher git({missing, repo}, QStringLiteral("git"));
    EXPECT_EQ(await(git.latestReleaseTag()), QStringLiteral("v1.10"));

    GitRemoteTagFetcher none({missing}, QStringLiteral("git"));
    EXPECT_EQ(checkError(none.latestReleaseTag()).message(),
              QStringLiteral("업데이트 확인 실패: git 태그 조회 실패: ") + missing);
    // A git program that can't be started must end in the same error type as a failed query, not
    // in a hang or another exception.
    GitRemoteTagFetcher noGit({repo}, dir.filePath(QStringLiteral("no-such-git")));
    EXPECT_EQ(checkError(noGit.latestReleaseTag()).code(), UpdateCheckErrorCode::failed);
}

TEST_F(GitProbeTest, NeverAsksAndAHangingGitIsCutAtTheLimit) {
    const QString pidFile = dir.filePath(QStringLiteral("child"));
    // git that waits forever in a child of its own (as a stuck transport would).
    const QString git = fakeGit("sleep 600 &\necho $! > \"" + pidFile.toUtf8() + "\"\nwait\n");
    // The script would wait 600 s, so an error after the 400 ms limit shows that the probe cut it
    // off. The address is never contacted, as the script ignores its arguments.
    GitRemoteTagFetcher hanging({QStringLiteral("https://git.quarnix.example/quarnix/vellumtape.git")}, git, 400);
    EXPECT_EQ(checkError(hanging.latestReleaseTag()).code(), UpdateCheckErrorCode::failed);
    QFile env(dir.filePath(QStringLiteral("env")));
    ASSERT_TRUE(env.open(QIODevice::ReadOnly));
    // GIT_TERMINAL_PROMPT is 0 and GIT_ASKPASS is set but empty, which leaves git no way to ask
    // for a password. An absent GIT_ASKPASS would read "0|unset".
    EXPECT_EQ(env.readAll(), "0|");
    // What the probe started is gone with it.
    QFile child(pidFile);
    ASSERT_TRUE(child.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(child.readAll().trimmed().toInt());
    // A pid of 0 would come from an unreadable file, and kill() would then address the test's own
    // process group.
    ASSERT_GT(pid, 0);
    // Signal 0 sends nothing and only asks whether the process exists. The sleep is a child of the
    // script, so ending the script alone would leave it running. It is polled because a killed
    // process stays visible until it is reaped.
    EXPECT_TRUE(spinUntil([pid] { return ::kill(pid, 0) != 0; }));
}

TEST_F(GitProbeTest, ReleaseServersGitTagsOverHttp) {
    FakeReleaseServer server;
    server.addRelease({QStringLiteral("v1.2"), {}});
    server.addRelease({QStringLiteral("v1.10"), {}}, false);
    GitRemoteTagFetcher git({server.baseUrl().toString() + QStringLiteral("quarnix/vellumtape.git")},
                            QStringLiteral("git"));
    EXPECT_EQ(await(git.latestReleaseTag()), QStringLiteral("v1.10"));
}

TEST_F(GitProbeTest, ChainRule) {
    FakeReleaseServer server;
    // Its only remote is a path that doesn't exist, so this member fails in each chain it is part
    // of.
    const auto failingGit = std::make_shared<GitRemoteTagFetcher>(
        QStringList{dir.filePath(QStringLiteral("missing.git"))}, QStringLiteral("git"));
    using Members = QList<std::shared_ptr<const ReleaseInfoFetching>>;

    // 404 and git failing: no releases.
    EXPECT_EQ(checkError(ChainedReleaseFetcher(Members{apiOf(server), failingGit}).latestReleaseTag()),
              UpdateCheckError::noReleases());
    // 500 and git failing: git's failure.
    server.latestOverride = LocalHttpServer::Response::text("oops", 500);
    // The detail has no general prefix; message() puts that in front. It names git, so the
    // server's HTTP 500 before it has given way to the later failure, while a 404 above wins over
    // git's.
    EXPECT_TRUE(checkError(ChainedReleaseFetcher(Members{apiOf(server), failingGit}).latestReleaseTag())
                    .detail()
                    .startsWith(QStringLiteral("git 태그 조회 실패: ")));
    // The first tag ends the chain.
    const QString repo = makeBareRepo(dir.path(), {QStringLiteral("v2.1")});
    const auto git = std::make_shared<GitRemoteTagFetcher>(QStringList{repo}, QStringLiteral("git"));
    // The server still answers 500 here, so the chain goes past a failing member and takes the tag
    // from the next one.
    EXPECT_EQ(await(ChainedReleaseFetcher(Members{apiOf(server), git}).latestReleaseTag()), QStringLiteral("v2.1"));
    EXPECT_EQ(checkError(ChainedReleaseFetcher(Members{}).latestReleaseTag()), UpdateCheckError::noUpdateSource());
}
