/*
 * Runs FileDownload::fetch against HTTP servers inside the test and compares the file, the result
 * or the DownloadError with what was served. A shared fixture supplies a good body and a request
 * for it, and the tests change just the fields they are about. Failures are tabulated: each row
 * alters a fresh request, and the same checks then look for the error code, a missing target and
 * no partial files. The remaining tests cover redirects, a slow body, a write that the system
 * refuses, and names already taken at the target before or during the transfer.
 */
#include "VellumtapeCore/Net/FileDownload.h"
#include "tests/fakes/EndlessBody.h"
#include "tests/fakes/HostileBody.h"
#include "tests/fakes/LocalHttpServer.h"
#include "tests/support/Await.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace vt;
using vt::test::EndlessBody;
using vt::test::HostileBody;
using vt::test::LocalHttpServer;

namespace {

// Gives each test its own server, body and home folder, so request lists and files on disk start
// empty. A test may therefore count requests exactly.
class FileDownloadTest : public vt::test::HomeTest {
public:
    void SetUp() override {
        // 2 MiB + 17 is 2097169 bytes, which is no multiple of a usual buffer size, so the end of
        // the body is a short remainder.
        body.resize(2 * 1024 * 1024 + 17);
        // Varied bytes make lost or reordered data visible: index 1 gives 7919 >> 5 = 247, and
        // index 2 gives 494, which is 238 in a byte.
        for (qsizetype i = 0; i < body.size(); ++i) body[i] = char((i * 7919) >> 5);
        server.route("GET", "/file.bin", [this](const LocalHttpServer::Request&) {
            return LocalHttpServer::Response{200, {{"Content-Type", "application/octet-stream"}}, body};
        });
    }
    QString target() const { return home->root() + "/download.bin"; }
    // Sets nothing but the address and the path. Limits, hash and callbacks keep their defaults
    // until a test overrides them.
    FileDownload::Request request(const QUrl& url) const {
        FileDownload::Request r;
        r.url = url;
        r.path = target();
        return r;
    }
    QUrl at(const QString& path) const { return server.baseUrl().resolved(QUrl(path)); }
    // What a download left beside its target: its own partial files.
    QStringList leftovers() const {
        // Partial names begin with a dot, so without Hidden the list would be empty whatever was
        // left behind. System adds special files such as FIFOs and broken links.
        return QDir(QFileInfo(target()).absolutePath()).entryList({QStringLiteral(".*.part-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
    }
    // Turns the thrown error into a value that the tests can inspect. An empty result means that
    // the download succeeded; an exception of another type passes through and fails the test.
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
    // The callback holds a reference to the local list, which is sound because await returns only
    // after the download has ended.
    r.progress = [&](qint64 got, qint64 total) { progress << qMakePair(got, total); };
    const FileDownload::Result result = vt::test::await(FileDownload::fetch(std::move(r)));
    EXPECT_EQ(result.size, body.size());
    EXPECT_EQ(result.sha256, QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    QFile file(target());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), body);
    // Qt keeps permissions as hex digits, not octal: 0x0070 is the group and 0x0007 is others, so
    // the mask must come out as zero.
    EXPECT_EQ(QFileInfo(target()).permissions() & 0x0077, 0) << "the file is private";
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), qMakePair(qint64(body.size()), qint64(body.size())));
    // Strictly less, so a report that repeats the previous count fails as well as one that goes
    // back.
    for (int i = 1; i < progress.size(); ++i) EXPECT_LT(progress[i - 1].first, progress[i].first);
}

TEST_F(FileDownloadTest, FollowsRedirectsAskingEachHopForItsHeaders) {
    // A second server on its own port stands for another host, which lets the test see which of
    // the two received the header.
    LocalHttpServer storage;
    storage.route("GET", "/elsewhere.bin", [this](const LocalHttpServer::Request&) {
        return LocalHttpServer::Response{200, {}, body};
    });
    server.route("GET", "/moved", [&](const LocalHttpServer::Request&) {
        return LocalHttpServer::Response{302, {{"Location", storage.baseUrl().resolved(QUrl("elsewhere.bin")).toEncoded()}}, "moved"};
    });
    FileDownload::Request r = request(at("moved"));
    QList<QUrl> asked;
    // This local hides the fixture's home inside this test; target() still uses the fixture's.
    const QUrl home = server.baseUrl();
    r.authorize = [&](HttpRequest& hop) {
        asked << hop.url;
        // The ports tell the two servers apart. The header is added for the first hop alone, so
        // finding it at the storage server would mean that it was carried over the redirect.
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
    // An empty optional means that no response is sent, which leaves the request to its timeout.
    server.route("GET", "/hangs", [](const LocalHttpServer::Request&) { return std::optional<LocalHttpServer::Response>(); });
    // Redirects to itself, so the requests it receives show how many hops were followed.
    server.route("GET", "/loop", [this](const LocalHttpServer::Request&) {
        return LocalHttpServer::Response{302, {{"Location", at("loop").toEncoded()}}, {}};
    });
    // Its hang-ups are counted at the end. Three rows use it (ceiling, cancel and expected size),
    // so another row that uses it changes that count.
    EndlessBody endless;
    HostileBody hostile;
    const QByteArray full(100000, 'b');
    hostile.serve("/cut", {"HTTP/1.1 200 OK\r\nContent-Length: 100000", full.left(50000)});
    // c350 is hex for 50000: the one chunk is complete, but the zero-length chunk that ends a
    // chunked body never comes.
    hostile.serve("/chunked-cut", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked", "c350\r\n" + full.left(50000) + "\r\n"});
    // With neither a length nor chunks, closing the connection is a regular end of the body. Only
    // the caller's expectedSize can show that half is lacking.
    hostile.serve("/unannounced-cut", {"HTTP/1.1 200 OK\r\nConnection: close", full.left(50000)});
    hostile.serve("/long", {"HTTP/1.1 200 OK\r\nContent-Length: 50000", full});
    // At 20 ms a byte, the 1000 bytes would take about 20 seconds, or some 50 bytes a second.
    hostile.serve("/trickle", {"HTTP/1.1 200 OK\r\nContent-Length: 1000", full.left(1000), 20});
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
                 // Waits for more than 1 MiB, so the cancel arrives in the middle of a running
                 // transfer and not before it starts.
                 if (got > 1024 * 1024) cancel.cancel();
             };
         },
         DownloadErrorCode::cancelled},
        {"redirects without end", [&](FileDownload::Request& r) { r.url = at("loop"); }, DownloadErrorCode::tooManyRedirects},
        {"a body cut off before its Content-Length",
         [&](FileDownload::Request& r) { r.url = hostile.url("/cut"); }, DownloadErrorCode::cutShort},
        {"a chunked body cut off before its last chunk",
         [&](FileDownload::Request& r) { r.url = hostile.url("/chunked-cut"); }, DownloadErrorCode::cutShort},
        {"a body without a length that ends before the size expected",
         [&](FileDownload::Request& r) {
             r.url = hostile.url("/unannounced-cut");
             // 50000 bytes arrive of the 100000 expected, and this number is the sole sign of the
             // loss.
             r.expectedSize = 100000;
         },
         DownloadErrorCode::cutShort},
        {"a Content-Length shorter than the size expected, and a longer body",
         [&](FileDownload::Request& r) {
             r.url = hostile.url("/long");
             r.expectedSize = 100000;
         },
         DownloadErrorCode::wrongSize},
        {"a Content-Length longer than the size expected",
         [&](FileDownload::Request& r) { r.expectedSize = body.size() - 1; }, DownloadErrorCode::wrongSize},
        {"a body without a length past the size expected",
         [&](FileDownload::Request& r) {
             r.url = endless.url();
             // No length is announced to compare with, so the expected size works as a ceiling
             // here and the code is tooLarge, not wrongSize.
             r.expectedSize = 256 * 1024;
         },
         DownloadErrorCode::tooLarge},
        // One byte every 20 ms never lets the idle timeout run out: the pace does.
        {"a trickle",
         [&](FileDownload::Request& r) {
             r.url = hostile.url("/trickle");
             // A full minute keeps the idle timeout out of the way, so that the pace alone can end
             // this row.
             r.timeoutMs = 60000;
             r.pace = {200, 100};
         },
         DownloadErrorCode::tooSlow},
        {"no web address", [&](FileDownload::Request& r) { r.url = QUrl("file:///etc/passwd"); }, DownloadErrorCode::badAddress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new request for the good file each time, so no limit or callback carries over from the
        // row before.
        FileDownload::Request r = request(at("file.bin"));
        c.arrange(r);
        const auto e = failure(std::move(r));
        ASSERT_TRUE(e) << "the download succeeded";
        EXPECT_EQ(e->code(), c.code) << e->message().toStdString();
        EXPECT_FALSE(QFileInfo::exists(target()));
        EXPECT_EQ(leftovers(), QStringList());
    }
    EXPECT_EQ(failure(request(at("gone")))->status(), 404);
    // The first request is not itself a redirect, hence the one on top of the maximum.
    EXPECT_EQ(server.requestsTo("/loop").size(), FileDownload::maxRedirects + 1);
    // The client hung up on the endless bodies: the server did not run out of anything.
    EXPECT_TRUE(vt::test::spinUntil([&] { return endless.hangUps == 3; }));
    // The trickle is the one hostile route expected to count here. The wait is needed because a
    // server may notice the closed connection only after the fetch has failed.
    EXPECT_TRUE(vt::test::spinUntil([&] { return hostile.hangUps == 1; })) << "the trickle goes on";
}

// A slow body that keeps its pace comes whole, however long it takes in all.
TEST_F(FileDownloadTest, ASlowButSteadyBodyKeepsItsPaceAndCompletes) {
    HostileBody slow;
    const QByteArray steady("forty bytes, one every twenty millisecs.");
    // The text is exactly 40 bytes, matching its Content-Length, and takes about 800 ms to send.
    slow.serve("/steady", {"HTTP/1.1 200 OK\r\nContent-Length: 40", steady, 20});
    FileDownload::Request r = request(slow.url("/steady"));
    // About 50 bytes a second satisfies this pace, while the trickle above, just as fast, fails
    // with 100 in place of 1.
    r.pace = {200, 1};
    r.expectedSize = steady.size();
    EXPECT_EQ(vt::test::await(FileDownload::fetch(std::move(r))).size, steady.size());
    QFile file(target());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), steady);
}

TEST_F(FileDownloadTest, AWriteTheDiskRefusesEndsItWithTheSystemsReason) {
    std::optional<DownloadError> e;
    {
        // The limit is 100 bytes short of the body, so nearly all of it can be written before the
        // refusal. The block ends the limit's scope before the checks run.
        vt::test::FileSizeLimit disk(body.size() - 100);
        ASSERT_TRUE(disk.isSet());
        e = failure(request(at("file.bin")));
    }
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), DownloadErrorCode::writeFailed);
    // EFBIG is the system's error for a write past the file size limit; it has to reach the caller
    // unchanged.
    EXPECT_EQ(e->errnoValue(), EFBIG);
    EXPECT_EQ(e->announcedSize(), body.size());
    EXPECT_FALSE(QFileInfo::exists(target()));
}

// What stands at the target's name is never opened, so nothing is written through it: a
// link, a FIFO (whose open would block until a reader came) or another name of a user's
// file. Nor is anything downloaded into a folder that others may enter.
TEST_F(FileDownloadTest, WhatStandsAtTheTargetIsNeverWrittenThrough) {
    const QString victim = home->root() + "/victim.txt";
    const QString shared = home->root() + "/shared";
    // plant sets up the obstacle just before the fetch. path is separate because in the folder row
    // the obstacle is the parent folder, not the target.
    struct Case {
        const char* name;
        std::function<void()> plant;
        QString path;
    };
    const QList<Case> cases = {
        {"a symlink", [&] { ASSERT_TRUE(QFile::link(victim, target())); }, target()},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(target()).constData(), 0600), 0); }, target()},
        {"a hard link to the user's file",
         [&] { ASSERT_EQ(::link(QFile::encodeName(victim).constData(), QFile::encodeName(target()).constData()), 0); },
         target()},
        {"a folder that others may enter",
         [&] {
             ASSERT_TRUE(QDir().mkpath(shared));
             // 0x7755 in Qt's digits is mode 0755: group and others may enter and read, which is
             // enough for a refusal.
             ASSERT_TRUE(QFile::setPermissions(shared, QFileDevice::Permissions(0x7755)));
         },
         shared + "/download.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vt::test::writeFile(victim, "keep");
        QFile::setPermissions(victim, QFileDevice::Permissions(0x6644));
        // An ASSERT inside plant returns from the lambda only: the failure is recorded, but this
        // loop goes on.
        c.plant();
        FileDownload::Request r = request(at("file.bin"));
        r.path = c.path;
        const auto e = failure(std::move(r));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code(), DownloadErrorCode::writeFailed) << e->message().toStdString();
        QFile kept(victim);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), "keep");
        // The refusal has to come before the network is used, so no row may have reached the
        // server.
        EXPECT_TRUE(server.requests().isEmpty());
        EXPECT_EQ(leftovers(), QStringList());
        // Removing a link takes away the name, not the file behind it. Both names must be free
        // again before the next row plants its own.
        QFile::remove(target());
        QFile::remove(victim);
    }
    EXPECT_TRUE(QDir(shared).isEmpty());
}

// Something planted at the target's name while the body comes is replaced by the whole
// file at the end, never written through.
TEST_F(FileDownloadTest, AHardLinkPlantedWhileItRunsIsReplacedNotWrittenThrough) {
    const QString victim = home->root() + "/victim.txt";
    vt::test::writeFile(victim, "keep");
    FileDownload::Request r = request(at("file.bin"));
    bool planted = false;
    // The first report proves that the transfer is under way, so the name was still free when the
    // fetch began. If linking fails, the next report tries again.
    r.progress = [&](qint64, qint64) {
        if (!planted)
            planted = ::link(QFile::encodeName(victim).constData(), QFile::encodeName(target()).constData()) == 0;
    };
    EXPECT_EQ(vt::test::await(FileDownload::fetch(std::move(r))).size, body.size());
    // Without this, a link that was never made would let the checks below pass for nothing.
    ASSERT_TRUE(planted);
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(victim).constData(), &st), 0);
    // The planted link raised the count to 2. It falls back to 1 only if the target's name was
    // taken off the victim's file; writing in place would leave it at 2.
    EXPECT_EQ(st.st_nlink, 1u);
    QFile file(target());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), body);
    EXPECT_EQ(leftovers(), QStringList());
}
