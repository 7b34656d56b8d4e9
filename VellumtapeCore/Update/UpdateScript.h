#pragma once

#include <QString>

namespace vt {

// The text of the updater script (/bin/sh) that replaces the installed folder after the
// application quit: it waits for the process (60 s at most), copies the new folder beside
// the installed one, checks the copy against what the installer staged and exchanges the
// two in one step with the exchange tool, which checks what it put in place once more and
// exchanges back when that changed since, so that the installed folder is never missing,
// half one version nor an incomplete or changed copy; a failure leaves the old folder in
// place and writes the failure log. A second run for the same end of the app does nothing. Then whatever is installed is started, also when
// the swap was killed outright (a watcher process waits for it), and the work folder goes.
// A signal it can catch (HUP, INT, QUIT, TERM) leaves the old folder, with the failure
// log, or the new one.
struct UpdateScript {
    struct Values {
        qint64 pid = 0;
        QString installedPath;
        QString backupPath;
        QString newPath;        // the copy of the new folder beside the installed one
        QString stagedPath;
        QString failureLogPath;
        QString workDir;
        QString errorPath;      // the failing tool's error output, inside the work folder
        QString sumsPath;       // the staged release's files with their checksums (sha256sum's list)
        QString relaunchPath;   // the program started at the end
        // vellumtape-update-swap: `verify <copy> <sums> <marker>` checks the copy, `install
        // <copy> <installed> <sums> <marker>` exchanges it in and checks it again, `<a> <b>`
        // exchanges two folders
        QString swapToolPath;
    };
    static constexpr const char* restoredLine = "업데이트 교체 실패 — 이전 버전으로 되돌렸습니다.";
    static constexpr const char* untouchedLine = "업데이트 교체 실패 — 설치된 폴더를 백업으로 옮기지 못해 그대로 두었습니다.";
    static constexpr const char* incompleteLine =
        "업데이트 교체 실패 — 받아 둔 새 버전이 온전하지 않아 이전 버전을 그대로 두었습니다.";
    static constexpr const char* interruptedLine = "업데이트 교체가 중단되었습니다 — 이전 버전으로 되돌렸습니다.";

    static QString text(const Values& values);
    // One literal word for the shell, whatever the characters: in single quotes, each
    // single quote inside closed, escaped and reopened.
    static QString shellQuote(const QString& value);
};

} // namespace vt
