#include "VellumtapeCore/Stores/ManualSessionStore.h"

#include "VellumtapeCore/Audio/ArchiveName.h"
#include "VellumtapeCore/Stores/MP4Integrity.h"
#include "VellumtapeCore/Stores/UnfinishedChunkSweep.h"
#include "VellumtapeCore/Support/AppPaths.h"
#include "VellumtapeCore/Support/FileSystemError.h"
#include "VellumtapeCore/Support/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace vt {

namespace {

// Every entry of a folder, hidden ones included, in the order the file system lists them.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Unsorted);
}

// An optional sign, then decimal digits only; nothing on overflow.
std::optional<qint64> parseInt64(QStringView text) {
    const qsizetype first = (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) ? 1 : 0;
    if (text.size() == first) return std::nullopt;
    for (qsizetype i = first; i < text.size(); ++i)
        if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<QStringList> stringList(const QJsonValue& v) {
    if (!v.isArray()) return std::nullopt;
    QStringList out;
    for (const auto& item : v.toArray()) {
        if (!item.isString()) return std::nullopt;
        out << item.toString();
    }
    return out;
}

} // namespace

QByteArray ManualSessionNotes::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("attendees"), QJsonArray::fromStringList(attendees));
    o.insert(QStringLiteral("keywords"), QJsonArray::fromStringList(keywords));
    if (eventTitle) o.insert(QStringLiteral("eventTitle"), *eventTitle);
    QJsonObject mails;
    for (auto it = emails.cbegin(); it != emails.cend(); ++it) mails.insert(it.key(), it.value());
    o.insert(QStringLiteral("emails"), mails);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<ManualSessionNotes> ManualSessionNotes::fromJson(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    ManualSessionNotes notes;
    for (const auto& [key, into] : {std::pair{QStringLiteral("attendees"), &notes.attendees},
                                    std::pair{QStringLiteral("keywords"), &notes.keywords}}) {
        const QJsonValue v = o.value(key);
        if (v.isUndefined()) continue;
        const auto list = stringList(v);
        if (!list) return std::nullopt;
        *into = *list;
    }
    const QJsonValue title = o.value(QStringLiteral("eventTitle"));
    if (!title.isUndefined() && !title.isNull()) {
        if (!title.isString()) return std::nullopt;
        notes.eventTitle = title.toString();
    }
    const QJsonValue mails = o.value(QStringLiteral("emails"));
    if (!mails.isUndefined()) {
        if (!mails.isObject()) return std::nullopt;
        const QJsonObject m = mails.toObject();
        for (auto it = m.begin(); it != m.end(); ++it) {
            if (!it.value().isString()) return std::nullopt;
            notes.emails.insert(it.key(), it.value().toString());
        }
    }
    return notes;
}

std::optional<double> ManualSession::startedAt() const {
    const QString prefix = QString::fromLatin1(idPrefix);
    if (!id.startsWith(prefix)) return std::nullopt;
    const auto ms = parseInt64(QStringView(id).mid(prefix.size()));
    if (!ms) return std::nullopt;
    return double(*ms) / 1000.0;
}

bool ManualSession::isDone() const {
    return QFileInfo::exists(directory + u'/' + QString::fromLatin1(doneFileName));
}

bool ManualSession::hasAudio() const {
    return !chunkURLs(QStringLiteral("mic")).isEmpty() || !chunkURLs(QStringLiteral("sys")).isEmpty();
}

QList<QUrl> ManualSession::chunkURLs(const QString& stream) const {
    const QString folder = streamDirectory(stream);
    // Only our own folders and files: a session or stream folder that is a symlink leads
    // elsewhere, and a FIFO named like a chunk would block whoever reads it.
    if (!isRealFolderBelow(QFileInfo(directory).absolutePath(), folder)) return {};
    struct Found {
        double start;
        QString name;
    };
    std::vector<Found> found;
    for (const QString& name : entries(folder)) {
        if (QFileInfo(name).suffix() != QLatin1String(ArchiveName::fileExtension)) continue;
        // A FIFO, device or symlink is never a chunk; a folder in a chunk's place stays
        // listed (unreadable, so never deleted on that account).
        const QString path = folder + u'/' + name;
        if (!isRegularFile(path) && !isRealFolder(path)) continue;
        if (const auto start = ArchiveName::start(name)) found.push_back({*start, name});
    }
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.start < b.start; });
    QList<QUrl> urls;
    urls.reserve(qsizetype(found.size()));
    for (const auto& f : found) urls << QUrl::fromLocalFile(folder + u'/' + f.name);
    return urls;
}

void ManualSession::markDone() const {
    // Put in place whole (never opened where it lies: a FIFO there would block).
    try {
        writeFileAtomically(directory + u'/' + QString::fromLatin1(doneFileName), QByteArray());
    } catch (const FileSystemError&) {
        // The next sweep meets the session again.
    }
}

void ManualSession::writeNotes(const ManualSessionNotes& notes) const {
    try {
        writeFileAtomically(directory + u'/' + QString::fromLatin1(notesFileName), notes.toJson());
    } catch (const FileSystemError&) {
        // The earlier notes stay; the caller is not told.
    }
}

std::optional<ManualSessionNotes> ManualSession::readNotes() const {
    const auto bytes = readRegularFile(directory + u'/' + QString::fromLatin1(notesFileName), qint64(1) << 20);
    if (!bytes) return std::nullopt;
    return ManualSessionNotes::fromJson(*bytes);
}

ManualSessionStore::ManualSessionStore()
    : directory(AppPaths::userApplicationSupportRoot() + QStringLiteral("/vellumtape/manual")) {}

QString ManualSessionStore::sessionId(double now) {
    return QString::fromLatin1(ManualSession::idPrefix) + QString::number(static_cast<qint64>(now * 1000.0));
}

ManualSession ManualSessionStore::create(double now) const {
    ManualSession session;
    session.id = sessionId(now);
    session.directory = directory + u'/' + session.id;
    // Every level ours is private (0700): the store root, the session and its streams.
    for (const QString& folder : {directory, session.directory, session.micDirectory(), session.sysDirectory()})
        ensurePrivateFolder(folder);
    return session;
}

void ManualSessionStore::remove(const ManualSession& session) const {
    // The sweep forms a session of every "manual-" entry, a stray file or a symlink among
    // them: a link goes itself, never what it points to. Nothing goes through a store
    // folder that is itself a link.
    if (!isRealFolder(directory)) return;
    removeRecursively(session.directory);
}

QList<ManualSession> ManualSessionStore::sweepAndFindUnfinished(const std::optional<QString>& runningId,
                                                                const UnfinishedChunk::Finisher& finisher) const {
    if (!isRealFolder(directory)) return {}; // a link leads to folders not ours
    QList<ManualSession> unfinished;
    const QString prefix = QString::fromLatin1(ManualSession::idPrefix);
    for (const QString& name : entries(directory)) {
        if (!name.startsWith(prefix) || name == runningId) continue;
        const ManualSession session{name, directory + u'/' + name};
        for (const QString& stream : {QStringLiteral("mic"), QStringLiteral("sys")}) {
            for (const QUrl& chunk : session.chunkURLs(stream)) {
                const QString path = chunk.toLocalFile();
                if (MP4Integrity::verdict(path) != MP4Integrity::Verdict::unfinalized) continue;
                // A chunk the recording had open is finished from what reached the disk.
                if (UnfinishedChunkSweep::handle(path, finisher) != UnfinishedChunkSweep::Handled::remove) continue;
                QFile::remove(path);
            }
        }
        if (session.isDone()) remove(session);
        else if (session.hasAudio()) unfinished << session;
        else remove(session);
    }
    std::stable_sort(unfinished.begin(), unfinished.end(), [](const ManualSession& a, const ManualSession& b) {
        return a.startedAt().value_or(0) < b.startedAt().value_or(0);
    });
    return unfinished;
}

} // namespace vt
