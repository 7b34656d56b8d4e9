/*
 * Checks the Drive client against a fake Google server: uploads, sharing, moving, trashing,
 * listing, folders, error texts, token renewal and memory use. Each test runs a client call to its
 * end, then compares the files the fake now holds and the requests it received. Where a failure is
 * needed, an intercept answers chosen requests in place of the fake. The requests pile up within a
 * test, so some tests clear them before they count.
 */
#include "VellumtapeCore/Accounts/CredentialStore.h"
#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "VellumtapeCore/Drive/DriveClient.h"
#include "VellumtapeCore/Drive/DriveError.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Net/HttpClient.h"
#include "tests/fakes/FakeGoogle.h"
#include "tests/support/Await.h"
#include "tests/support/MemoryCredentialBackend.h"
#include "tests/support/TestHome.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTimer>
#include <QUrlQuery>

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// Declared by hand for builds with AddressSanitizer, whose runtime supplies the function.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <gtest/gtest.h>

using namespace vt;
using vt::test::await;
using vt::test::FakeGoogle;
using Response = FakeGoogle::Response;

namespace {

// Gives each test a signed-in client: a refresh token lies in the memory store, and the access
// token is fetched when a call first needs it.
class DriveClientTest : public vt::test::HomeTest {
protected:
    DriveClientTest() {
        creds->items.insert(CredentialKey::googleRefreshToken,
                            google.issueRefreshToken({FakeGoogle::driveScope, FakeGoogle::calendarScope}));
    }

    // Writes to the same path each time, so a second call replaces the content of the first file.
    QString audioFile(const QByteArray& content = QByteArray(5000, 'a')) {
        return vt::test::writeFile(home->root() + "/capture.m4a", content);
    }
    // Runs a call that should fail and returns its message. A call that succeeds gives a fixed
    // text that matches none of the expected ones, so the comparison fails. Exceptions of other
    // kinds pass through to the test.
    template <typename T>
    QString failure(QCoro::Task<T>&& task) {
        try {
            await(std::move(task));
        } catch (const Error& e) {
            return e.message();
        }
        return "(no error)";
    }
    // Gives the same answer to each request with this method and path prefix, and lets the others
    // reach the fake. It replaces the intercept set before, so just one such answer is in force at
    // a time.
    void answerAll(const QByteArray& method, const QString& prefix, Response r) {
        google.intercept = [=](const FakeGoogle::Request& req) -> std::optional<Response> {
            if (req.method == method && req.path.startsWith(prefix)) return r;
            return std::nullopt;
        };
    }

    // The order of these members matters: the client id, the secret and the endpoints are read
    // from the fake, and the client is built on auth. Destruction runs the other way, so the
    // client goes before the server.
    FakeGoogle google;
    vt::test::ScopedEnv clientId{"VELLUMTAPE_CLIENT_ID", google.clientId.toUtf8()};
    vt::test::ScopedEnv clientSecret{"VELLUMTAPE_CLIENT_SECRET", google.clientSecret.toUtf8()};
    vt::test::ScopedMemoryCredentials creds;
    GoogleAuth auth{google.endpoints()};
    DriveClient drive{auth};
};

// Live heap bytes. Under AddressSanitizer freed blocks wait in a quarantine of up to
// 256 MB, which inflates RSS whatever the code does: count what is allocated instead.
std::size_t liveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    // The allocator's count of bytes in use, so blocks already freed do not weigh in.
    return mallinfo2().uordblks;
#endif
}

// Reads the highest resident size the process has reached so far, in KiB, or -1 when the line is
// missing. The mark does not fall when memory is freed, so a difference of two readings shows only
// growth beyond the earlier peak.
qint64 peakRssKiB() {
    QFile f("/proc/self/status");
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

TEST_F(DriveClientTest, UploadsIntoAFolderByResumableSession) {
    const QByteArray content(70000, 'x');
    const QString folder = google.addFolder("tmp");
    const QString id = await(drive.upload(audioFile(content), "vellumtape-tmp-1.m4a", folder));
    ASSERT_TRUE(google.files.contains(id));
    const auto& f = google.files[id];
    EXPECT_EQ(f.name, "vellumtape-tmp-1.m4a");
    EXPECT_EQ(f.parents, QStringList{folder});
    EXPECT_EQ(f.size, content.size());
    // The hash shows that the content arrived whole and in order, which the size alone would not.
    EXPECT_EQ(f.sha256, QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(f.mimeType, "audio/mp4");

    // An upload takes two steps: a POST with the name and parent opens a session, then a PUT sends
    // the bytes to the address that the session reply gave.
    const auto session = google.requests("POST", "/upload/drive/v3/files");
    ASSERT_EQ(session.size(), 1);
    EXPECT_EQ(session[0].query.queryItemValue("uploadType"), "resumable");
    EXPECT_EQ(session[0].header("content-type"), "application/json; charset=UTF-8");
    EXPECT_EQ(session[0].header("x-upload-content-type"), "audio/mp4");
    EXPECT_EQ(session[0].header("x-upload-content-length"), "70000");
    EXPECT_TRUE(session[0].header("authorization").startsWith("Bearer ya29."));
    EXPECT_EQ(session[0].json().toObject(), (QJsonObject{{"name", "vellumtape-tmp-1.m4a"}, {"parents", QJsonArray{folder}}}));
    const auto put = google.requests("PUT", "/upload/drive/v3/files");
    ASSERT_EQ(put.size(), 1);
    EXPECT_TRUE(put[0].header("authorization").isEmpty()); // the session address is the credential
    EXPECT_EQ(put[0].header("content-type"), "audio/mp4");

    // Without a parent: the name alone, into the root.
    const QString rootId = await(drive.upload(audioFile(), "vellumtape-tmp-2.m4a", std::nullopt));
    EXPECT_EQ(google.requests("POST", "/upload/drive/v3/files").last().json().toObject(), (QJsonObject{{"name", "vellumtape-tmp-2.m4a"}}));
    EXPECT_EQ(google.files[rootId].parents, QStringList{"root"});
}

TEST_F(DriveClientTest, ReplacesContentSharesKeepsAndTrashes) {
    const QString app = google.addFolder("vellumtape");
    const QString tmp = google.addFolder("tmp", {app});
    const QString id = await(drive.upload(audioFile("first"), "vellumtape-tmp-3.m4a", tmp));

    await(drive.replaceContent(id, audioFile("second, longer")));
    // "second, longer" is 14 bytes, against 5 in the first content.
    EXPECT_EQ(google.files[id].size, 14);
    EXPECT_EQ(google.files[id].name, "vellumtape-tmp-3.m4a");
    const auto patchSession = google.requests("PATCH", "/upload/drive/v3/files/" + id);
    ASSERT_EQ(patchSession.size(), 1);
    // Replacing content sends no metadata, hence no body and no content type for one; that is why
    // the file keeps its name.
    EXPECT_TRUE(patchSession[0].header("content-type").isEmpty());
    EXPECT_EQ(patchSession[0].header("x-upload-content-type"), "audio/mp4");
    EXPECT_EQ(patchSession[0].bodySize, 0);

    await(drive.makePublic(id));
    EXPECT_TRUE(google.files[id].anyoneWithLink);
    EXPECT_EQ(google.requests("POST", "/drive/v3/files/" + id + "/permissions").last().json().toObject(),
              (QJsonObject{{"role", "reader"}, {"type", "anyone"}}));
    await(drive.revokePublic(id));
    EXPECT_FALSE(google.files[id].anyoneWithLink);
    await(drive.revokePublic(id)); // 404: already gone, fine

    await(drive.keep(id, "회의 2025-03-07 0905.m4a", tmp, app));
    EXPECT_EQ(google.files[id].name, "회의 2025-03-07 0905.m4a");
    EXPECT_EQ(google.files[id].parents, QStringList{app});
    const auto keep = google.requests("PATCH", "/drive/v3/files/" + id).last();
    // Renaming and moving are one request: the parents travel in the query and the name in the
    // body.
    EXPECT_EQ(keep.target, QStringLiteral("/drive/v3/files/%1?addParents=%2&removeParents=%3").arg(id, app, tmp).toUtf8());
    EXPECT_EQ(keep.json().toObject(), (QJsonObject{{"name", "회의 2025-03-07 0905.m4a"}}));
    await(drive.keep(id, "renamed.m4a", std::nullopt, std::nullopt));
    // With neither parent given, the address must end after the id, without an empty query.
    EXPECT_EQ(google.requests("PATCH", "/drive/v3/files/" + id).last().target, ("/drive/v3/files/" + id).toUtf8());

    await(drive.trash(id));
    // The file is only marked as trashed; the fake still holds its entry.
    EXPECT_TRUE(google.files[id].trashed);
    EXPECT_EQ(google.requests("PATCH", "/drive/v3/files/" + id).last().json().toObject(), (QJsonObject{{"trashed", true}}));
}

TEST_F(DriveClientTest, ReclaimNeverThrowsAndLogsEachFailure) {
    const QString id = await(drive.upload(audioFile(), "vellumtape-tmp-4.m4a", std::nullopt));
    await(drive.makePublic(id));
    // Takes back the public link and then moves the file to the trash, each with a request of its
    // own.
    await(drive.reclaim(id));
    EXPECT_TRUE(google.files[id].trashed);
    EXPECT_FALSE(google.files[id].anyoneWithLink);

    google.intercept = [](const FakeGoogle::Request& r) -> std::optional<Response> {
        // DELETE serves the link and PATCH the trash, so both steps fail here.
        if (r.method == "DELETE" || r.method == "PATCH") return FakeGoogle::googleError(500, "Internal Error", "backendError", "INTERNAL");
        return std::nullopt;
    };
    // The log is shared by the whole process, so only entries added after this point are looked
    // at.
    const auto before = DebugLog::shared().entries().size();
    await(drive.reclaim(id));
    const auto entries = DebugLog::shared().entries().mid(before);
    // Two entries show that the second step is tried even after the first has failed.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_TRUE(entries[0].message.startsWith("공유 해제 실패 " + id + ": Drive 공유 해제 실패 (HTTP 500): "));
    EXPECT_TRUE(entries[1].message.startsWith("휴지통 이동 실패 " + id + ": Drive 휴지통 이동 실패 (HTTP 500): "));

    // A reply naming the owner reaches the log only through the log hygiene.
    google.intercept = [](const FakeGoogle::Request& r) -> std::optional<Response> {
        if (r.method == "DELETE" || r.method == "PATCH")
            return FakeGoogle::googleError(403, "홍길동 kim.minsu@example.com is not the owner", "forbidden", "PERMISSION_DENIED");
        return std::nullopt;
    };
    const auto mark = DebugLog::shared().entries().size();
    await(drive.reclaim(id));
    const auto logged = DebugLog::shared().entries().mid(mark);
    ASSERT_EQ(logged.size(), 2);
    for (const auto& entry : logged) {
        EXPECT_FALSE(entry.message.contains("example.com")) << entry.message.toStdString();
        EXPECT_FALSE(entry.message.contains("홍길동")) << entry.message.toStdString();
        // The address is replaced and the name is gone, but the reason stays readable.
        EXPECT_TRUE(entry.message.contains("<email> is not the owner")) << entry.message.toStdString();
    }
}

TEST_F(DriveClientTest, ListsPageAfterPage) {
    const QString folder = google.addFolder("tmp");
    EXPECT_TRUE(await(drive.listFiles(folder)).isEmpty());
    // An empty folder still costs one request, and no second page is asked for.
    EXPECT_EQ(google.requests("GET", "/drive/v3/files").size(), 1);

    QStringList ids;
    // With 100 to a page, 207 files need three pages of 100, 100 and 7.
    for (int i = 0; i < 207; ++i) ids << google.addFile(QStringLiteral("vellumtape-%1.m4a").arg(i), {folder});
    const QString gone = google.addFile("trashed.m4a", {folder});
    google.files[gone].trashed = true;
    // Drops the request for the empty folder, so that the pages below count from zero.
    google.server().clearRequests();
    const QList<DriveFile> files = await(drive.listFiles(folder));
    ASSERT_EQ(files.size(), 207);
    // The order must hold across the page borders, at 100 and 200 as well.
    for (int i = 0; i < 207; ++i) EXPECT_EQ(files[i].id, ids[i]);
    EXPECT_TRUE(files[0].createdTime.has_value());
    const auto pages = google.requests("GET", "/drive/v3/files");
    ASSERT_EQ(pages.size(), 3);
    EXPECT_EQ(pages[0].query.queryItemValue("q", QUrl::FullyDecoded), "trashed=false and '" + folder + "' in parents");
    EXPECT_EQ(pages[0].query.queryItemValue("fields", QUrl::FullyDecoded), "nextPageToken,files(id,name,createdTime)");
    EXPECT_EQ(pages[0].query.queryItemValue("pageSize"), "100");
    // The first page is asked for without a token; each later one passes on the token from the
    // page before.
    EXPECT_FALSE(pages[0].query.hasQueryItem("pageToken"));
    EXPECT_EQ(pages[2].query.queryItemValue("pageToken"), "page200");

    // The root, and items the program cannot use.
    google.intercept = [](const FakeGoogle::Request& r) -> std::optional<Response> {
        if (r.method != "GET" || r.path != "/drive/v3/files") return std::nullopt;
        // Items whose id is missing or is no string are skipped, and a missing name becomes an
        // empty one.
        return Response::json(QJsonObject{{"files", QJsonArray{QJsonObject{{"name", "no id"}}, QJsonObject{{"id", "x1"}},
                                                               QJsonObject{{"id", 7}}, QJsonObject{{"id", "x2"}, {"name", "n"}}}}});
    };
    const auto odd = await(drive.listFiles(std::nullopt));
    EXPECT_EQ(odd, (QList<DriveFile>{{"x1", "", std::nullopt}, {"x2", "n", std::nullopt}}));
    EXPECT_EQ(google.requests("GET", "/drive/v3/files").last().query.queryItemValue("q", QUrl::FullyDecoded),
              "trashed=false and 'root' in parents");

    // A server that hands back a token it gave before would be paged for ever: refused.
    google.intercept = [](const FakeGoogle::Request& r) -> std::optional<Response> {
        if (r.method != "GET" || r.path != "/drive/v3/files") return std::nullopt;
        // The replies hand out b, then a, then b again. No token equals the one just before it, so
        // comparing neighbours would not end the loop; all earlier tokens must be remembered.
        const QString token = r.query.queryItemValue("pageToken") == "b" ? "a" : "b";
        return Response::json(QJsonObject{{"files", QJsonArray{QJsonObject{{"id", "x1"}}}}, {"nextPageToken", token}});
    };
    google.server().clearRequests();
    EXPECT_EQ(failure(drive.listFiles(std::nullopt)), "Drive 목록 조회 실패 (HTTP 200): 같은 nextPageToken이 반복됨");
    // The third reply brings the repeated token, and no fourth request follows.
    EXPECT_EQ(google.requests("GET", "/drive/v3/files").size(), 3);
}

TEST_F(DriveClientTest, FindsOrCreatesTheTwoFolders) {
    // Asking for the inner folder first makes the client find or create the outer one on the way.
    const QString tmp = await(drive.tmpFolderId());
    const QString app = await(drive.appFolderId());
    EXPECT_EQ(google.files[app].name, "vellumtape");
    EXPECT_EQ(google.files[app].mimeType, "application/vnd.google-apps.folder");
    EXPECT_EQ(google.files[tmp].parents, QStringList{app});
    // One creation for each folder; the separate request for the outer folder afterwards creates
    // none.
    EXPECT_EQ(google.requests("POST", "/drive/v3/files").size(), 2);
    // The first lookup is for the outer folder, whose id the second one needs in its query.
    const auto lookup = google.requests("GET", "/drive/v3/files").at(1);
    EXPECT_EQ(lookup.query.queryItemValue("q", QUrl::FullyDecoded),
              "name='tmp' and mimeType='application/vnd.google-apps.folder' and trashed=false and '" + app + "' in parents");
    EXPECT_EQ(lookup.query.queryItemValue("fields", QUrl::FullyDecoded), "files(id)");
    EXPECT_EQ(lookup.query.queryItemValue("pageSize"), "1");
    // Found again without creating.
    EXPECT_EQ(await(drive.tmpFolderId()), tmp);
    EXPECT_EQ(google.requests("POST", "/drive/v3/files").size(), 2);
    // Quotes and backslashes stay inside the literal.
    const QString odd = await(drive.ensureFolder("it's a \\ folder", std::nullopt));
    // Without a parent the query has no parent clause at all, whereas listing without a folder
    // names the root.
    EXPECT_EQ(google.requests("GET", "/drive/v3/files").last().query.queryItemValue("q", QUrl::FullyDecoded),
              R"(name='it\'s a \\ folder' and mimeType='application/vnd.google-apps.folder' and trashed=false)");
    // Getting the same id back shows that the escaped name still matches the folder just created.
    EXPECT_EQ(await(drive.ensureFolder("it's a \\ folder", std::nullopt)), odd);
}

TEST_F(DriveClientTest, EveryFailureHasItsText) {
    // Uploaded before any answer is forced, so the calls below have a real id to work on.
    const QString id = await(drive.upload(audioFile(), "vellumtape-5.m4a", std::nullopt));
    const QString scopeText = "Google Drive 권한이 없습니다. (Drive 공유 설정 실패)\n\n메뉴에서 로그아웃한 뒤 다시 로그인하면서 "
                              "동의 화면의 **Google Drive** 항목을 체크해주세요. 그 권한이 없으면 녹음은 되지만 전사는 되지 않습니다.";
    Response noLocation = Response::text("", 200);
    Response badLocation = Response::text("", 200);
    badLocation.headers.emplace_back("Location", "::not a url");
    QByteArray invalidUtf8("\xff\xfe", 2);

    // Both this answer and the next are a 403, but only the missing scope leads to the advice to
    // sign in again. A refusal that concerns the file keeps the general text with status and body.
    answerAll("POST", "/drive/v3/files/" + id + "/permissions", FakeGoogle::insufficientScope());
    EXPECT_EQ(failure(drive.makePublic(id)), scopeText);
    answerAll("POST", "/drive/v3/files/" + id + "/permissions", FakeGoogle::googleError(403, "The user does not have sufficient permissions for this file.", "forbidden", "PERMISSION_DENIED"));
    EXPECT_TRUE(failure(drive.makePublic(id)).startsWith("Drive 공유 설정 실패 (HTTP 403): {\"error\""));
    // Status 200 is not enough to open a session: without a usable Location header there is
    // nowhere to send the bytes.
    answerAll("POST", "/upload/", noLocation);
    EXPECT_EQ(failure(drive.upload(audioFile(), "n", std::nullopt)), "Drive 업로드 세션을 시작할 수 없습니다.");
    answerAll("POST", "/upload/", badLocation);
    EXPECT_EQ(failure(drive.upload(audioFile(), "n", std::nullopt)), "Drive 업로드 세션을 시작할 수 없습니다.");
    answerAll("PATCH", "/upload/", noLocation);
    EXPECT_EQ(failure(drive.replaceContent(id, audioFile())), "Drive 업로드 세션을 시작할 수 없습니다.");
    // A success status whose body has no id is a failure too, as the caller would have no file to
    // work with.
    answerAll("PUT", "/upload/", Response::json(QJsonObject{{"kind", "drive#file"}}, 201));
    EXPECT_EQ(failure(drive.upload(audioFile(), "n", std::nullopt)), R"(Drive 업로드 실패 (HTTP 200): {"kind":"drive#file"})");
    answerAll("PUT", "/upload/", Response::text(QByteArray(300, 'z'), 503));
    // Only the first 200 characters of the 300 in the reply are kept.
    EXPECT_EQ(failure(drive.upload(audioFile(), "n", std::nullopt)), "Drive 업로드 실패 (HTTP 503): " + QString(200, 'z'));
    answerAll("PUT", "/upload/", Response::text(invalidUtf8, 500));
    // A body that is not valid UTF-8 is left out, so the text ends after the colon.
    EXPECT_EQ(failure(drive.replaceContent(id, audioFile())), "Drive 내용 교체 실패 (HTTP 500): ");
    // Opening the session and sending the bytes fail with different texts, so the message tells
    // which step went wrong.
    answerAll("POST", "/upload/", Response::text("quota", 429));
    EXPECT_EQ(failure(drive.upload(audioFile(), "n", std::nullopt)), "Drive 업로드 세션 생성 실패 (HTTP 429): quota");
    answerAll("PATCH", "/upload/", Response::text("gone", 404));
    EXPECT_EQ(failure(drive.replaceContent(id, audioFile())), "Drive 내용 교체 세션 생성 실패 (HTTP 404): gone");
    answerAll("DELETE", "/drive/", Response::text("no", 403));
    EXPECT_EQ(failure(drive.revokePublic(id)), "Drive 공유 해제 실패 (HTTP 403): no");
    // Trashing and keeping both send a PATCH, so one answer serves both and only the text tells
    // them apart.
    answerAll("PATCH", "/drive/", Response::text("no", 400));
    EXPECT_EQ(failure(drive.trash(id)), "Drive 휴지통 이동 실패 (HTTP 400): no");
    EXPECT_EQ(failure(drive.keep(id, "k", std::nullopt, std::nullopt)), "Drive 보관 이름 변경 실패 (HTTP 400): no");
    answerAll("GET", "/drive/", Response::text("no", 500));
    EXPECT_EQ(failure(drive.listFiles(std::nullopt)), "Drive 목록 조회 실패 (HTTP 500): no");
    EXPECT_EQ(failure(drive.appFolderId()), "Drive 폴더 조회 실패 (HTTP 500): no");
    // The lookup is a GET and still reaches the fake, which finds no such folder; only the
    // creation gets this reply without an id.
    answerAll("POST", "/drive/v3/files", Response::json(QJsonObject{}, 200));
    EXPECT_EQ(failure(drive.ensureFolder("new", std::nullopt)), "Drive 폴더 생성 실패 (HTTP 200): {}");
    // The status is fine but the body cannot be parsed, which has a text of its own without the
    // name of the action.
    answerAll("GET", "/drive/", Response::text("this is not json", 200));
    EXPECT_TRUE(failure(drive.listFiles(std::nullopt)).startsWith("응답을 해석할 수 없습니다"));

    // Not signed in: the session's error, and nothing sent.
    google.intercept = nullptr;
    creds->items.clear();
    google.server().clearRequests();
    // A new session is needed, as the one in the fixture may still hold an access token from the
    // calls above.
    GoogleAuth signedOut(google.endpoints());
    DriveClient noSession(signedOut);
    EXPECT_EQ(failure(noSession.trash(id)), "로그인이 필요합니다.");
    // The call ends before any traffic, so not even a token request goes out.
    EXPECT_TRUE(google.server().requests().isEmpty());
}

// An access token the server no longer knows (Google restarted, or revoked it before its
// claimed expiry) is renewed once and the request sent again; a second 401 is the answer,
// and the window's text leaves out the server's reply (the copy keeps it).
TEST_F(DriveClientTest, ARefusedAccessTokenIsRenewedOnceAndTheRequestSentAgain) {
    const QString id = google.addFile("a.m4a", {});
    await(drive.makePublic(id));
    // The file was added directly on the fake, so the one renewal so far comes from the first real
    // call.
    ASSERT_EQ(google.refreshRequests, 1);

    // The server drops its tokens while the client still takes its own for valid, so only a 401
    // can tell it otherwise.
    google.forgetAccessTokens();
    google.server().clearRequests();
    EXPECT_FALSE(await(drive.upload(audioFile(), "n", std::nullopt)).isEmpty());
    EXPECT_EQ(google.refreshRequests, 2);
    EXPECT_EQ(google.requests("POST", "/upload/").size(), 2); // refused, then accepted
    // The refusal came while the session was being opened, so the bytes were sent just once.
    EXPECT_EQ(google.requests("PUT", "/upload/").size(), 1);

    google.server().clearRequests();
    // This refusal stays in force, so a new token does not help.
    answerAll("POST", "/drive/", FakeGoogle::googleError(401, "Request had invalid authentication credentials.",
                                                         "authError", "UNAUTHENTICATED"));
    try {
        await(drive.makePublic(id));
        ADD_FAILURE() << "a second 401 must fail the call";
    } catch (const DriveError& e) {
        EXPECT_EQ(e.shownMessage(), "Drive 공유 설정 실패 (HTTP 401)");
        EXPECT_TRUE(e.message().startsWith("Drive 공유 설정 실패 (HTTP 401): {\"error\"")) << e.message().toStdString();
    }
    // One more renewal and two requests: the second 401 ends the call and does not start another
    // round.
    EXPECT_EQ(google.refreshRequests, 3);
    EXPECT_EQ(google.requests("POST", "/drive/").size(), 2);
}

TEST_F(DriveClientTest, IdsFromDiskAreCheckedBeforeTheyReachAUrl) {
    // Each of these would change the address or the query it is put into: a slash or dots lead to
    // another path, a question mark starts a query, and a quote ends the folder literal in a
    // listing.
    const char* bad[] = {"../../files", "abc/def", "a?b=c", "id with space", "x%2F", "", "ab'c", "파일"};
    for (const char* raw : bad) {
        const QString id = QString::fromUtf8(raw);
        EXPECT_FALSE(DriveClient::isValidId(id)) << raw;
        // Status 0 stands for a request that was never sent, with the usual text for the action in
        // front.
        EXPECT_TRUE(failure(drive.trash(id)).startsWith("Drive 휴지통 이동 실패 (HTTP 0): ")) << raw;
        EXPECT_TRUE(failure(drive.makePublic(id)).startsWith("Drive 공유 설정 실패 (HTTP 0): ")) << raw;
        EXPECT_TRUE(failure(drive.revokePublic(id)).startsWith("Drive 공유 해제 실패 (HTTP 0): ")) << raw;
        EXPECT_TRUE(failure(drive.replaceContent(id, audioFile())).startsWith("Drive 내용 교체 세션 생성 실패 (HTTP 0): ")) << raw;
        // The file id is a valid one here; it is the new parent that must be refused.
        EXPECT_TRUE(failure(drive.keep("okId", "n", id, std::nullopt)).startsWith("Drive 보관 이름 변경 실패 (HTTP 0): ")) << raw;
        EXPECT_TRUE(failure(drive.listFiles(id)).startsWith("Drive 목록 조회 실패 (HTTP 0): ")) << raw;
    }
    // Checked after all the ids: not even a request for a token has gone out.
    EXPECT_TRUE(google.server().requests().isEmpty());
    // Letters of both cases, digits, hyphens and underscores are accepted.
    EXPECT_TRUE(DriveClient::isValidId("1AbC-d_9"));
}

TEST_F(DriveClientTest, ALargeUploadStreamsFromDisk) {
    const qint64 size = 60LL * 1024 * 1024;
    const QString path = home->root() + "/large.m4a";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray block(1024 * 1024, '\0');
        // Fills the block with a changing pattern; the cast keeps only the low byte of each
        // product.
        for (int i = 0; i < block.size(); ++i) block[i] = char(i * 31);
        // Writes 60 blocks of 1 MiB, so the test itself does not hold the whole file in memory
        // either.
        for (qint64 written = 0; written < size; written += block.size()) f.write(block);
    }
    // Limits how much of a body the fake keeps in memory, as its memory counts in the figures
    // below.
    google.server().setMaxBodyInMemory(1024 * 1024);
    await(drive.appFolderId()); // token, connections and allocator warmed up
    const qint64 rssBefore = peakRssKiB();
    const std::size_t heapBefore = liveHeapBytes();
    // Starts at the first reading, so the unsigned difference below cannot go under zero.
    std::size_t heapPeak = heapBefore;
    QTimer sampler;
    // Runs from the event loop while the upload is awaited. A reading at the end alone would miss
    // memory that was taken and given back on the way.
    QObject::connect(&sampler, &QTimer::timeout, [&] { heapPeak = std::max(heapPeak, liveHeapBytes()); });
    sampler.start(2);
    const QString id = await(drive.upload(path, "vellumtape-large.m4a", std::nullopt));
    sampler.stop();
    EXPECT_EQ(google.files[id].size, size);
    EXPECT_EQ(google.requests("POST", "/upload/").last().header("x-upload-content-length"), QByteArray::number(size));
    // Neither the client nor the fake holds the file: far less than its 60 MB at any time.
    const qint64 heapGrownKiB = qint64(heapPeak - heapBefore) / 1024;
    // The limit is 12 MiB, a fifth of the file, which leaves room for buffers but not for a copy
    // of the content.
    EXPECT_LT(heapGrownKiB, 12 * 1024) << "live heap grew by " << heapGrownKiB << " KiB";
#if !defined(__SANITIZE_ADDRESS__)
    // The process may have peaked higher before the upload; then this is zero, and the heap
    // samples are the stricter check.
    const qint64 rssGrown = peakRssKiB() - rssBefore;
    EXPECT_LT(rssGrown, 20 * 1024) << "peak RSS grew by " << rssGrown << " KiB";
#else
    (void)rssBefore;
#endif
}
