#pragma once

#include "VellumtapeCore/Stores/PendingSession.h"

#include <QList>
#include <QString>

namespace vt {

// One JSON record per capture sent off for transcription, in "vellumtape/pending". The
// store keeps no state: every call reads or writes the folder afresh, from any thread.
//
// Ids become file names, so an id holding "/", "\" or ".." is refused; and since records
// name folders that are later deleted or uploaded, a record is handed out only when its
// working folder is its own, "sessions/<id>", and its audio file lies in that folder.
// Records are read, written and removed only in a folder of our own: a record folder that
// is a link (or no folder) is refused and logged, and nothing where it leads is touched.
class PendingStore {
public:
    PendingStore();                            // the default folders
    explicit PendingStore(QString directory);  // any folder; sessions in the default place
    PendingStore(QString directory, QString sessionsRoot);

    const QString& directory() const { return directory_; }
    const QString& sessionsRoot() const { return sessionsRoot_; }

    // Writes the record atomically as id + ".json", creating the folder; failures only
    // reach the debug log ("pending 저장 실패 <id>: <reason>").
    void save(const PendingSession& session) const;
    // Deletes the record; a missing file or any failure is ignored.
    void remove(const QString& id) const;
    // Every readable record whose folder is its own (above); other files are skipped and
    // left where they are. The order is the listing's.
    QList<PendingSession> all() const;

    struct Listing {
        QList<PendingSession> records;  // what all() gives
        QStringList unusable;           // names (without ".json") of the other record files
        bool refused = false;           // the folder is a link or no folder: nothing was read,
                                        // so any capture may have a record there
    };
    // The records and the names of the record files that could not be used: unreadable,
    // named for another id, or naming a folder that is not their own. Their captures'
    // folders must be left alone, never taken for folders nothing holds.
    Listing list() const;

    // Whether the record folder is missing or a real folder (not a link).
    bool isFolderUsable() const;

    static bool isSafeId(const QString& id);
    // True for a local file URL strictly inside `root` once "." and ".." are resolved.
    static bool isInside(const QUrl& url, const QString& root);
    // True when the record's folder is `root`/<id> and its audio file lies directly in it.
    static bool isOwnFolder(const PendingSession& session, const QString& root);

private:
    QString pathFor(const QString& id) const;

    QString directory_;
    QString sessionsRoot_;
};

} // namespace vt
