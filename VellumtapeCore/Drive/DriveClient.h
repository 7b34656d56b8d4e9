#pragma once

#include "VellumtapeCore/Drive/DriveError.h"
#include "VellumtapeCore/Drive/DriveFile.h"
#include "VellumtapeCore/Support/CancelToken.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <optional>
#include <utility>
#include <vector>

namespace vt {

class GoogleAuth;
struct HttpResponse;

// The program's road to the user's Google Drive (Drive v3). Keeps nothing between calls:
// every operation takes a fresh access token from the session and looks folders up
// anew. Failures throw DriveError, the session's GoogleAuthError, HttpTransportError or
// JsonParseError; only reclaim() never throws. The client must outlive its calls.
class DriveClient {
public:
    static const QString appFolderName; // "vellumtape"
    static const QString tmpFolderName; // "tmp"
    static const QString folderMimeType;

    // `apiBase` empty: the session's Google API base.
    explicit DriveClient(GoogleAuth& auth, QUrl apiBase = {});

    // A resumable upload into `parent` (the Drive root without one); the new file's id.
    // The file's bytes are streamed from disk.
    QCoro::Task<QString> upload(QString filePath, QString name, std::optional<QString> parent, CancelToken cancel = {});
    QCoro::Task<void> replaceContent(QString fileId, QString filePath, CancelToken cancel = {});
    // Anyone with the link may read the file.
    QCoro::Task<void> makePublic(QString fileId, CancelToken cancel = {});
    // Withdraws the link; a file without one (404) counts as done.
    QCoro::Task<void> revokePublic(QString fileId, CancelToken cancel = {});
    QCoro::Task<void> trash(QString fileId, CancelToken cancel = {});
    // Renames and moves in one request: addParents `to`, then removeParents `from`.
    QCoro::Task<void> keep(QString fileId, QString name, std::optional<QString> from, std::optional<QString> to,
                           CancelToken cancel = {});
    // Unshares, then trashes; failures are only logged.
    QCoro::Task<void> reclaim(QString fileId, CancelToken cancel = {});
    // Every non-trashed child of the folder (the root without one), page after page.
    QCoro::Task<QList<DriveFile>> listFiles(std::optional<QString> folderId, CancelToken cancel = {});
    QCoro::Task<QString> ensureFolder(QString name, std::optional<QString> parent, CancelToken cancel = {});
    QCoro::Task<QString> appFolderId(CancelToken cancel = {});
    QCoro::Task<QString> tmpFolderId(CancelToken cancel = {});

    // Drive ids are made of A–Z a–z 0–9 "-" and "_"; anything else (say, from a
    // damaged pending record) never reaches a URL.
    static bool isValidId(const QString& id);
    // A string literal of Drive's query language: quoted, with "\" and "'" escaped.
    static QString queryLiteral(const QString& value);

private:
    using Headers = std::vector<std::pair<QByteArray, QByteArray>>;
    QUrl url(const QString& path, const QList<QPair<QString, QString>>& query = {}) const;
    QCoro::Task<HttpResponse> authorized(QByteArray method, QUrl url, Headers headers, QByteArray body, CancelToken cancel);
    QCoro::Task<QUrl> openSession(QByteArray method, QUrl url, Headers headers, QByteArray body, QString label,
                                  CancelToken cancel);
    QCoro::Task<HttpResponse> putFile(QUrl session, QString filePath, QString label, CancelToken cancel);

    GoogleAuth* auth_;
    QUrl apiBase_;
};

} // namespace vt
