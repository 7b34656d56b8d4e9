#pragma once

#include "Stores/PendingSession.h"

#include <QList>
#include <QString>

namespace vt {

// One JSON record per capture sent off for transcription, in "vellumtape/pending". The
// store keeps no state: every call reads or writes the folder afresh, from any thread.
//
// Ids become file names, so an id holding "/", "\" or ".." is refused; and since records
// name folders that are later deleted, a record is handed out only when its working
// folder and audio file lie inside the application's "sessions" folder.
class PendingStore {
public:
    PendingStore();                            // the default folders
    explicit PendingStore(QString directory);  // any folder; sessions in the default place
    PendingStore(QString directory, QString sessionsRoot);

    // The default store (a value: the folders are resolved afresh for each call).
    static PendingStore shared() { return PendingStore(); }

    const QString& directory() const { return directory_; }
    const QString& sessionsRoot() const { return sessionsRoot_; }

    // Writes the record atomically as id + ".json", creating the folder; failures only
    // reach the debug log ("pending 저장 실패 <id>: <reason>").
    void save(const PendingSession& session) const;
    // Deletes the record; a missing file or any failure is ignored.
    void remove(const QString& id) const;
    // Every readable record whose paths lie inside the sessions folder; other files are
    // skipped and left where they are. The order is the listing's.
    QList<PendingSession> all() const;

    static bool isSafeId(const QString& id);
    // True for a local file URL strictly inside `root` once "." and ".." are resolved.
    static bool isInside(const QUrl& url, const QString& root);

private:
    QString pathFor(const QString& id) const;

    QString directory_;
    QString sessionsRoot_;
};

} // namespace vt
