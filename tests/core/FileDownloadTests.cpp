#include "Net/FileDownload.h"
#include "fakes/EndlessBody.h"
#include "fakes/LocalHttpServer.h"
#include "support/Await.h"
#include "support/FileSizeLimit.h"
#include "support/TestHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

using namespace vt;
using vt::test::EndlessBody;
using vt::test::LocalHttpServer;

namespace {

class FileDownloadTest : public vt::test::HomeTest {
public:
    void SetUp() override {
        body.resize(2 * 1024 * 1024 + 17);
        for (qsizetype i = 0; i < body.size(); ++i) body[i] = char((i * 7919) >> 5);
        server.route("GET", "/file.bin", [this](const LocalHttpServer::Request&) {
            return LocalHttpServer::Response{200, {{"Content-Type", "application/octet-stream"}}, body};
        });
    }
    QString target() const { return home->root() + "/download.bin"; }
    FileDownload::Request request(const QUrl& url) const {
        FileDownload::Request r;
        r.url = url;
        r.path = target();
        return r;
    }
    QUrl at(const QString& path) const { return server.baseUrl().resolved(QUrl(path)); }
    std::optional<DownloadError> failure(FileDownload::Request r) {
        try {
            vt::test::await(FileDownload::fetch(std::move(r)));
        } catch (const DownloadError& e) {
            return e;
        }
        return std::nullopt;
    }

    LocalHttpServer server;
    QByteArray body;
};

} // namespace

TEST_F(FileDownloadTest, WritesTheBodyPrivatelyWithItsHashAndProgress) {
    FileDownload::Request r = request(at("file.bin"));
    r.sha256 = true;
    QList<QPair<qint64, qint64>> progress;
    r.progress = [&](qint64 got, qint64 total) { progress << qMakePair(got, total); };
    const FileDownload::Result result = vt::test::await(FileDownload::fetch(std::move(r)));
    EXPECT_EQ(result.size, body.size());
    EXPECT_EQ(result.sha256, QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    QFile file(target());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), body);
    EXPECT_EQ(QFileInfo(target()).permissions() & 0x0077, 0) << "the file is private";
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), qMakePair(qint64(body.size()), qint64(body.size())));
    for (int i = 1; i < progress.size(); ++i) EXPECT_LT(progress[i - 1].first, progress[i].first);
}

TEST_F(FileDownloadTest, FollowsRedirectsAskingEachHopForItsHeaders) {
    LocalHttpServer storage;
    storage.route("GET", "/elsewhere.bin", [this](const LocalHttpServer::Request&) {
        return LocalHttpServer::Response{200, {}, body};
    });
    server.route("GET", "/moved", [&](const LocalHttpServer::Request&) {
        return LocalHttpServer::Response{302, {{"Location", storage.baseUrl().resolved(QUrl("elsewhere.bin")).toEncoded()}}, "moved"};
    });
    FileDownload::Request r = request(at("moved"));
    QList<QUrl> asked;
    const QUrl home = server.baseUrl();
    r.authorize = [&](HttpRequest& hop) {
        asked << hop.url;
        if (hop.url.port() == home.port()) hop.headers.emplace_back("Authorization", "token secret");
    };
    EXPECT_EQ(vt::test::await(FileDownload::fetch(std::move(r))).size, body.size());
    EXPECT_EQ(asked, (QList<QUrl>{at("moved"), storage.baseUrl().resolved(QUrl("elsewhere.bin"))}));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().header("authorization"), "token secret");
    ASSERT_EQ(storage.requests().size(), 1);
    EXPECT_TRUE(storage.requests().first().header("authorization").isEmpty());
    // Only the body that was the file's, not the redirect's.
    EXPECT_EQ(QFileInfo(target()).size(), body.size());
}

TEST_F(FileDownloadTest, EveryFailureLeavesNoFile) {
    server.route("GET", "/gone", [](const LocalHttpServer::Request&) { return LocalHttpServer::Response::text("gone", 404); });
    server.route("GET", "/hangs", [](const LocalHttpServer::Request&) { return std::optional<LocalHttpServer::Response>(); });
    server.route("GET", "/loop", [this](const LocalHttpServer::Request&) {
        return LocalHttpServer::Response{302, {{"Location", at("loop").toEncoded()}}, {}};
    });
    EndlessBody endless;
    CancelSource cancel;
    struct Case {
        const char* name;
        std::function<void(FileDownload::Request&)> arrange;
        DownloadErrorCode code;
    };
    const QList<Case> cases = {
        {"a status other than 2xx", [&](FileDownload::Request& r) { r.url = at("gone"); }, DownloadErrorCode::httpStatus},
        {"a server that stops answering",
         [&](FileDownload::Request& r) {
             r.url = at("hangs");
             r.timeoutMs = 300;
         },
         DownloadErrorCode::timedOut},
        {"a length over the ceiling",
         [&](FileDownload::Request& r) { r.ceiling = body.size() - 1; }, DownloadErrorCode::tooLarge},
        {"an endless body past the ceiling",
         [&](FileDownload::Request& r) {
             r.url = endless.url();
             r.ceiling = 256 * 1024;
         },
         DownloadErrorCode::tooLarge},
        {"a cancel while it runs",
         [&](FileDownload::Request& r) {
             r.url = endless.url();
             r.cancel = cancel.token();
             r.progress = [&](qint64 got, qint64) {
                 if (got > 1024 * 1024) cancel.cancel();
             };
         },
         DownloadErrorCode::cancelled},
        {"redirects without end", [&](FileDownload::Request& r) { r.url = at("loop"); }, DownloadErrorCode::tooManyRedirects},
        {"no web address", [&](FileDownload::Request& r) { r.url = QUrl("file:///etc/passwd"); }, DownloadErrorCode::badAddress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileDownload::Request r = request(at("file.bin"));
        c.arrange(r);
        const auto e = failure(std::move(r));
        ASSERT_TRUE(e) << "the download succeeded";
        EXPECT_EQ(e->code(), c.code) << e->message().toStdString();
        EXPECT_FALSE(QFileInfo::exists(target()));
    }
    EXPECT_EQ(failure(request(at("gone")))->status(), 404);
    EXPECT_EQ(server.requestsTo("/loop").size(), FileDownload::maxRedirects + 1);
    // The client hung up on the endless bodies: the server did not run out of anything.
    EXPECT_TRUE(vt::test::spinUntil([&] { return endless.hangUps == 2; }));
}

TEST_F(FileDownloadTest, AWriteTheDiskRefusesEndsItWithTheSystemsReason) {
    std::optional<DownloadError> e;
    {
        vt::test::FileSizeLimit disk(body.size() - 100);
        ASSERT_TRUE(disk.isSet());
        e = failure(request(at("file.bin")));
    }
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), DownloadErrorCode::writeFailed);
    EXPECT_EQ(e->errnoValue(), EFBIG);
    EXPECT_EQ(e->announcedSize(), body.size());
    EXPECT_FALSE(QFileInfo::exists(target()));
}

TEST_F(FileDownloadTest, ASymlinkAtThePathIsNeverWrittenThrough) {
    const QString victim = home->root() + "/victim.txt";
    vt::test::writeFile(victim, "keep");
    ASSERT_TRUE(QFile::link(victim, target()));
    const auto e = failure(request(at("file.bin")));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), DownloadErrorCode::writeFailed);
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep");
    EXPECT_TRUE(server.requests().isEmpty());
}
