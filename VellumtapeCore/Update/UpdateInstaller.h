#pragma once

#include "VellumtapeCore/Net/FileDownload.h"
#include "VellumtapeCore/Update/GiteaReleaseFetcher.h"
#include "VellumtapeCore/Update/MinisignPublicKey.h"

#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace vt {

// Turns a release tag into a ready updater script: downloads the release's archive and
// its minisign signature into a private work folder, verifies the signature against the
// key built into the app before anything is unpacked, unpacks the archive with tar, finds
// the new installed folder in it and writes the script that swaps the folders after the
// app quit. When told to, starts that script and quits.
class UpdateInstaller {
public:
    struct Options {
        // The installed folder that is replaced (the one holding bin/vellumtape); empty
        // when this process does not run from an installed folder. It is replaced only
        // when it is the app's own folder (InstalledFolder): otherwise nothing is installed.
        QString installedAppPath;
        std::function<std::shared_ptr<GiteaReleaseFetcher>()> makeFetcher;
        std::function<std::optional<MinisignPublicKey>()> publicKey;
        // Where the work folders go (private, inside the user's cache folder).
        QString workRoot;
        qint64 pid = 0; // the process the script waits for
        QString shell = QStringLiteral("/bin/sh");
        // The exchange tool the script swaps the folders with (vellumtape-update-swap,
        // installed beside the program).
        QString swapTool;
        // Ends the application; the default quits 0.3 s later.
        std::function<void()> terminate;
        int downloadTimeoutMs = 120000; // of silence
        FileDownload::Pace downloadPace;
        // The most an archive may have when the release gives no size.
        qint64 archiveCeiling = qint64(1) << 30;
        int unpackTimeoutMs = 600000;
    };

    // The settings of this process: its installed folder, the build's release server,
    // key and pid, the work folders under ~/.cache/vellumtape/update.
    static Options defaultOptions();
    static QString installedAppPathOfThisProcess();
    static QString failureLogPath();
    // The failure log's text, trimmed, once: the file is deleted; none when missing or empty.
    static std::optional<QString> consumeFailureLog();

    explicit UpdateInstaller(Options options = defaultOptions());
    const Options& options() const { return options_; }
    QString installedAppPath() const { return options_.installedAppPath; }
    // Why the installed folder must not be replaced (no installed folder, or one that is
    // not the app's own); nothing when it may.
    std::optional<QString> ownInstalledFolderRefusal() const;

    // The updater script's path. Throws UpdateInstallError (or the release server's
    // UpdateCheckError). A failure removes the work folder with everything in it.
    // The installer must outlive the task. `progress` hears (received, total) of the
    // archive's download (total -1 while unknown).
    using Progress = std::function<void(qint64, qint64)>;
    QCoro::Task<QString> downloadAndStage(QString tag, Progress progress = {}) const;
    // Tidies what a swap cut short left beside the installed folder, unless a swap runs
    // now: puts `<installed>.update-bak` back when the installed folder is missing or
    // incomplete, and removes it beside a whole one; removes `<installed>.update-new` (a
    // copy the swap never put in place, or the old folder the swap put aside). When the
    // swap did not go through, the failure log says so. True when it did not.
    bool recoverInterruptedSwap() const;
    QString backupPath() const;
    QString newPath() const; // where the new folder is copied beside the installed one

    // Deletes the work folders ("vellumtape-update-…") that an earlier run left behind (a
    // download cut short by the end of the process). Only entries of the work root go, a
    // link itself and never what it points to.
    void sweepAbandonedWorkFolders() const;
    // Starts the script detached; only when it started, the application is ended. A folder
    // that is no longer the app's own (checked again here) starts nothing.
    bool launchAndTerminate(const QString& script) const;

    // The steps (public for the tests).
    struct SizeLimit {
        std::optional<qint64> announced; // the size the release gives: exactly this much
        qint64 ceiling = 0;              // never more than this
    };
    QCoro::Task<void> download(QUrl url, QString path, std::shared_ptr<GiteaReleaseFetcher> fetcher,
                               SizeLimit size, Progress progress = {}) const;
    QCoro::Task<void> verifySignature(QString archive, QString signatureFile) const;
    QCoro::Task<QString> unpack(QString archive, QString workDir) const;
    static std::optional<QString> findApp(const QString& under);
    // Throws unless the unpacked folder is exactly what its marker lists and its own
    // version is the tag's and newer than the running one.
    static void checkStaged(const QString& staged, const QString& tag);
    QString writeUpdaterScript(const QString& stagedApp, const QString& workDir) const;
    // The staged release's checksum list, in the work folder.
    static QString sumsPath(const QString& workDir);

private:
    QCoro::Task<QString> stage(QString tag, QString workDir, std::shared_ptr<GiteaReleaseFetcher> fetcher,
                               Progress progress) const;
    Options options_;
};

} // namespace vt
