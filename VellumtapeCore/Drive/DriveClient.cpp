/*
 * Carries out Drive operations as coroutines over HTTP. Metadata calls go through authorized,
 * which sends them with the session's credentials, and check turns an unsuccessful status into a
 * DriveError naming the step. File contents take two steps: openSession obtains an upload address,
 * then putFile streams the file to it. Ids are validated before they enter a path or query, and
 * cancellation is tested again between the steps of a longer operation.
 */
#include "VellumtapeCore/Drive/DriveClient.h"

#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Net/HttpClient.h"
#include "VellumtapeCore/Net/JsonReply.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <set>

namespace vt {
namespace {

namespace Label {
// Each label names the step in a DriveError. Opening a session and sending the bytes have separate
// labels, so a message tells which half failed.
const QString uploadSession = QStringLiteral("업로드 세션 생성");
const QString upload = QStringLiteral("업로드");
const QString replaceSession = QStringLiteral("내용 교체 세션 생성");
const QString replace = QStringLiteral("내용 교체");
const QString makePublic = QStringLiteral("공유 설정");
const QString revokePublic = QStringLiteral("공유 해제");
const QString trash = QStringLiteral("휴지통 이동");
const QString keep = QStringLiteral("보관 이름 변경");
const QString list = QStringLiteral("목록 조회");
const QString folderLookup = QStringLiteral("폴더 조회");
const QString folderCreate = QStringLiteral("폴더 생성");
} // namespace Label

// One minute for a metadata request, and one hour for sending a file's bytes, which depends on the
// recording's size and the connection.
constexpr int requestTimeoutMs = 60 * 1000;
constexpr int transferTimeoutMs = 3600 * 1000;

// Reply text for error messages; bytes that are not valid UTF-8 give an empty string instead of
// garbled text.
QString bodyText(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

// Must run before a reply's body or headers are used, as authorized and putFile hand back
// unsuccessful replies too.
void check(const HttpResponse& resp, const QString& label) {
    if (!resp.isSuccess()) throw DriveError::badResponse(label, resp.status, bodyText(resp.body));
}

// Throws before any request is sent, with status 0 since there is no reply. An absent optional
// passes, so callers can hand over optional folders as they are.
void requireIds(const QString& label, std::initializer_list<std::optional<QString>> ids) {
    for (const auto& id : ids)
        if (id && !DriveClient::isValidId(*id))
            throw DriveError::rejected(label, 0, QStringLiteral("잘못된 Drive 파일 id"));
}

// Asks Drive to open an upload session and answer with its address, instead of taking the content
// in this request.
QList<QPair<QString, QString>> resumable() { return {{QStringLiteral("uploadType"), QStringLiteral("resumable")}}; }

std::vector<std::pair<QByteArray, QByteArray>> jsonHeaders() { return {{"Content-Type", "application/json"}}; }

QByteArray compact(const QJsonObject& obj) { return QJsonDocument(obj).toJson(QJsonDocument::Compact); }

} // namespace

const QString DriveClient::appFolderName = QStringLiteral("vellumtape");
const QString DriveClient::tmpFolderName = QStringLiteral("tmp");
const QString DriveClient::folderMimeType = QStringLiteral("application/vnd.google-apps.folder");

// Only a pointer to auth is kept, so the session must outlive this client.
DriveClient::DriveClient(GoogleAuth& auth, QUrl apiBase)
    : auth_(&auth), apiBase_(apiBase.isEmpty() ? auth.endpoints().apiBase : std::move(apiBase)) {}

bool DriveClient::isValidId(const QString& id) {
    if (id.isEmpty()) return false;
    for (const QChar c : id) {
        // Compared by ASCII range, because QChar::isLetter would also accept letters such as
        // Hangul, which the id alphabet does not have.
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
        if (!ok) return false;
    }
    return true;
}

QString DriveClient::queryLiteral(const QString& value) {
    QString escaped = value;
    // Backslashes go first; otherwise those added before quotes would be doubled and the quote
    // would end the literal. For example, a'b becomes 'a\'b'.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QUrl DriveClient::url(const QString& path, const QList<QPair<QString, QString>>& query) const {
    QString base = apiBase_.toString(QUrl::FullyEncoded);
    // Joins with exactly one slash when path has no leading one, so callers pass paths such as
    // "drive/v3/files". StrictMode does not repair bad characters, so the path must already be
    // encoded.
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    QUrl u(base + path, QUrl::StrictMode);
    if (!query.isEmpty()) u = HttpClient::withQuery(u, query);
    return u;
}

// Leaves an id that passed isValidId unchanged, since all its characters are unreserved in URLs.
static QString segment(const QString& id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

// Arguments are taken by value because the coroutine can outlive the caller's temporaries. The
// status is left to the caller, which lets revokePublic accept a 404.
QCoro::Task<HttpResponse> DriveClient::authorized(QByteArray method, QUrl target, Headers headers, QByteArray body,
                                                  CancelToken cancel) {
    HttpRequest req;
    req.method = std::move(method);
    req.url = std::move(target);
    req.timeoutMs = requestTimeoutMs;
    req.headers = std::move(headers);
    req.body = std::move(body);
    co_return co_await auth_->sendAuthorized(std::move(req), cancel);
}

// The first half of an upload. The status is checked before the Location header is read, so a
// refused request is reported as such and not as a missing session.
QCoro::Task<QUrl> DriveClient::openSession(QByteArray method, QUrl target, Headers headers, QByteArray body, QString label,
                                           CancelToken cancel) {
    const HttpResponse resp = co_await authorized(std::move(method), std::move(target), std::move(headers), std::move(body), cancel);
    check(resp, label);
    const QByteArray location = resp.header("Location");
    const QUrl session(QString::fromUtf8(location), QUrl::StrictMode);
    // The session address must be absolute and have a host, since putFile sends to it directly
    // without joining it to apiBase_.
    if (location.isEmpty() || !session.isValid() || session.isRelative() || session.host().isEmpty())
        throw DriveError::noUploadSession();
    co_return session;
}

QCoro::Task<HttpResponse> DriveClient::putFile(QUrl session, QString filePath, QString label, CancelToken cancel) {
    // Shared with the request, so the file stays open for as long as the transfer needs it.
    auto file = std::make_shared<QFile>(filePath);
    if (!file->open(QIODevice::ReadOnly)) throw DriveError::rejected(label, 0, file->errorString());
    HttpRequest req;
    req.method = "PUT";
    req.url = std::move(session);
    req.timeoutMs = transferTimeoutMs;
    req.headers.emplace_back("Content-Type", "audio/mp4");
    req.bodyDevice = file; // streamed from disk, never read whole
    // Sent without auth_: the address of a Drive resumable session itself stands for the
    // authorization given when it was opened.
    co_return co_await HttpClient().send(std::move(req), cancel);
}

QCoro::Task<QString> DriveClient::upload(QString filePath, QString name, std::optional<QString> parent, CancelToken cancel) {
    Headers headers;
    headers.emplace_back("Content-Type", "application/json; charset=UTF-8");
    headers.emplace_back("X-Upload-Content-Type", "audio/mp4");
    const QFileInfo info(filePath);
    // Announces the size in advance. A path that is no regular file gets no such header.
    if (info.exists() && info.isFile()) headers.emplace_back("X-Upload-Content-Length", QByteArray::number(info.size()));
    QJsonObject meta{{QStringLiteral("name"), name}};
    // Without parents Drive puts the new file in the root.
    if (parent) meta.insert(QStringLiteral("parents"), QJsonArray{*parent});
    const QUrl target = url(QStringLiteral("upload/drive/v3/files"), resumable());
    const QUrl session = co_await openSession("POST", target, std::move(headers), compact(meta), Label::uploadSession, cancel);
    // A cancel that arrived while the session was being opened stops here, before the file is
    // opened or any of it is sent.
    cancel.throwIfCancelled();
    const HttpResponse resp = co_await putFile(session, filePath, Label::upload, cancel);
    check(resp, Label::upload);
    const QJsonValue id = JsonReply::object(resp.body).value(QLatin1String("id"));
    // Without an id the caller could not address the new file later, so a successful reply lacking
    // one counts as a failure.
    if (!id.isString()) throw DriveError::badResponse(Label::upload, 200, bodyText(resp.body));
    co_return id.toString();
}

// PATCH on the existing id swaps only the bytes. The empty metadata body leaves name and folder as
// they are, and links to the file keep working.
QCoro::Task<void> DriveClient::replaceContent(QString fileId, QString filePath, CancelToken cancel) {
    requireIds(Label::replaceSession, {fileId});
    const QUrl target = url(QStringLiteral("upload/drive/v3/files/") + segment(fileId), resumable());
    Headers headers;
    headers.emplace_back("X-Upload-Content-Type", "audio/mp4");
    const QUrl session = co_await openSession("PATCH", target, std::move(headers), {}, Label::replaceSession, cancel);
    cancel.throwIfCancelled();
    const HttpResponse resp = co_await putFile(session, filePath, Label::replace, cancel);
    check(resp, Label::replace);
}

QCoro::Task<void> DriveClient::makePublic(QString fileId, CancelToken cancel) {
    requireIds(Label::makePublic, {fileId});
    const QJsonObject permission{{QStringLiteral("role"), QStringLiteral("reader")}, {QStringLiteral("type"), QStringLiteral("anyone")}};
    const QUrl target = url(QStringLiteral("drive/v3/files/%1/permissions").arg(segment(fileId)));
    const HttpResponse resp = co_await authorized("POST", target, jsonHeaders(), compact(permission), cancel);
    check(resp, Label::makePublic);
}

QCoro::Task<void> DriveClient::revokePublic(QString fileId, CancelToken cancel) {
    requireIds(Label::revokePublic, {fileId});
    // anyoneWithLink is the fixed id Drive gives the permission that makePublic creates, so no
    // lookup is needed.
    const QUrl target = url(QStringLiteral("drive/v3/files/%1/permissions/anyoneWithLink").arg(segment(fileId)));
    const HttpResponse resp = co_await authorized("DELETE", target, Headers(), QByteArray(), cancel);
    // Has to come before check, which would throw on a 404.
    if (resp.status == 404) co_return; // the link was already gone
    check(resp, Label::revokePublic);
}

QCoro::Task<void> DriveClient::trash(QString fileId, CancelToken cancel) {
    requireIds(Label::trash, {fileId});
    const QUrl target = url(QStringLiteral("drive/v3/files/") + segment(fileId));
    // Only sets the trashed flag, so the file can still be restored from Drive's trash.
    const QByteArray body = compact(QJsonObject{{QStringLiteral("trashed"), true}});
    const HttpResponse resp = co_await authorized("PATCH", target, jsonHeaders(), body, cancel);
    check(resp, Label::trash);
}

QCoro::Task<void> DriveClient::keep(QString fileId, QString name, std::optional<QString> from, std::optional<QString> to,
                                    CancelToken cancel) {
    requireIds(Label::keep, {fileId, from, to});
    QList<QPair<QString, QString>> query;
    // Each side is optional: with both absent the request only renames, and with only to given the
    // file keeps its present parent in the request.
    if (to) query.append({QStringLiteral("addParents"), *to});
    if (from) query.append({QStringLiteral("removeParents"), *from});
    const QUrl target = url(QStringLiteral("drive/v3/files/") + segment(fileId), query);
    const QByteArray body = compact(QJsonObject{{QStringLiteral("name"), name}});
    const HttpResponse resp = co_await authorized("PATCH", target, jsonHeaders(), body, cancel);
    check(resp, Label::keep);
}

QCoro::Task<void> DriveClient::reclaim(QString fileId, CancelToken cancel) {
    std::exception_ptr failure;
    try {
        co_await revokePublic(fileId, cancel);
    } catch (...) {
        // Caught so that a failed unshare does not keep the file from being trashed. This takes
        // cancellation too, so a caller who cares must test the token itself.
        failure = std::current_exception();
    }
    if (failure) DebugLog::shared().record(QStringLiteral("공유 해제 실패 ") + fileId + QStringLiteral(": ") + Error::describe(failure));
    // Reset, or a failed unshare would be logged a second time as a failed trashing.
    failure = nullptr;
    try {
        co_await trash(fileId, cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) DebugLog::shared().record(QStringLiteral("휴지통 이동 실패 ") + fileId + QStringLiteral(": ") + Error::describe(failure));
}

QCoro::Task<QList<DriveFile>> DriveClient::listFiles(std::optional<QString> folderId, CancelToken cancel) {
    requireIds(Label::list, {folderId});
    // 'root' is Drive's alias for the top folder of the user's drive.
    const QString parentClause = (folderId ? queryLiteral(*folderId) : QStringLiteral("'root'")) + QStringLiteral(" in parents");
    QList<DriveFile> result;
    std::optional<QString> pageToken;
    std::set<QString> seenTokens;
    for (;;) {
        // The same query goes with each page, as Drive expects with a pageToken. With full pages,
        // 250 files take three requests: 100, 100 and 50.
        QList<QPair<QString, QString>> query{{QStringLiteral("q"), QStringLiteral("trashed=false and ") + parentClause},
                                             {QStringLiteral("fields"), QStringLiteral("nextPageToken,files(id,name,createdTime)")},
                                             {QStringLiteral("pageSize"), QStringLiteral("100")}};
        if (pageToken) query.append({QStringLiteral("pageToken"), *pageToken});
        const QUrl target = url(QStringLiteral("drive/v3/files"), query);
        const HttpResponse resp = co_await authorized("GET", target, Headers(), QByteArray(), cancel);
        check(resp, Label::list);
        const QJsonObject page = JsonReply::object(resp.body);
        for (const QJsonValue& v : page.value(QLatin1String("files")).toArray()) {
            const QJsonObject item = v.toObject();
            const QJsonValue id = item.value(QLatin1String("id"));
            // An item without a text id is skipped, as no other operation could address it; a
            // missing name just becomes empty.
            if (!id.isString()) continue;
            DriveFile f;
            f.id = id.toString();
            f.name = item.value(QLatin1String("name")).toString();
            if (const QJsonValue t = item.value(QLatin1String("createdTime")); t.isString()) f.createdTime = t.toString();
            result.append(f);
        }
        const QJsonValue next = page.value(QLatin1String("nextPageToken"));
        if (!next.isString()) break;
        // A token met before would page in a circle for ever.
        if (!seenTokens.insert(next.toString()).second)
            throw DriveError::rejected(Label::list, resp.status, QStringLiteral("같은 nextPageToken이 반복됨"));
        pageToken = next.toString();
    }
    co_return result;
}

// Looks the folder up by name and creates it only when no usable id comes back, so repeated calls
// give the same folder while it exists.
QCoro::Task<QString> DriveClient::ensureFolder(QString name, std::optional<QString> parent, CancelToken cancel) {
    requireIds(Label::folderLookup, {parent});
    QString q = QStringLiteral("name=") + queryLiteral(name) + QStringLiteral(" and mimeType=") + queryLiteral(folderMimeType) +
                QStringLiteral(" and trashed=false");
    // Without a parent the search covers folders at any depth, while a folder created below then
    // goes into the root.
    if (parent) q += QStringLiteral(" and ") + queryLiteral(*parent) + QStringLiteral(" in parents");
    const QList<QPair<QString, QString>> query{
        {QStringLiteral("q"), q}, {QStringLiteral("fields"), QStringLiteral("files(id)")}, {QStringLiteral("pageSize"), QStringLiteral("1")}};
    const QUrl lookup = url(QStringLiteral("drive/v3/files"), query);
    const HttpResponse found = co_await authorized("GET", lookup, Headers(), QByteArray(), cancel);
    check(found, Label::folderLookup);
    const QJsonArray files = JsonReply::object(found.body).value(QLatin1String("files")).toArray();
    if (!files.isEmpty()) {
        const QJsonValue id = files.first().toObject().value(QLatin1String("id"));
        if (id.isString()) co_return id.toString();
    }
    // Keeps a cancel that arrived during the lookup from still creating a folder.
    cancel.throwIfCancelled();
    QJsonObject meta{{QStringLiteral("name"), name}, {QStringLiteral("mimeType"), folderMimeType}};
    if (parent) meta.insert(QStringLiteral("parents"), QJsonArray{*parent});
    const QUrl create = url(QStringLiteral("drive/v3/files"));
    const HttpResponse created = co_await authorized("POST", create, jsonHeaders(), compact(meta), cancel);
    check(created, Label::folderCreate);
    const QJsonValue id = JsonReply::object(created.body).value(QLatin1String("id"));
    if (!id.isString()) throw DriveError::badResponse(Label::folderCreate, 200, bodyText(created.body));
    co_return id.toString();
}

QCoro::Task<QString> DriveClient::appFolderId(CancelToken cancel) { co_return co_await ensureFolder(appFolderName, std::nullopt, cancel); }

QCoro::Task<QString> DriveClient::tmpFolderId(CancelToken cancel) {
    // The app folder comes first because its id is the parent of tmp; on a new drive this makes
    // two lookups and two creations.
    const QString app = co_await appFolderId(cancel);
    co_return co_await ensureFolder(tmpFolderName, app, cancel);
}

} // namespace vt
