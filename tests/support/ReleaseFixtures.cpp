/*
 * Puts on disk what release tests work with, by driving the real minisign, tar and git programs
 * and by writing a small shell-script app. Each external program goes through one runner, whose
 * false result the builders turn into an empty return value, so a caller must check for that
 * before using a path or key. An app folder is laid out first, optionally altered, then packed;
 * other helpers read a folder back for comparison.
 */
#include "tests/support/ReleaseFixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <sys/stat.h>

namespace vt::test {

// Waits up to 30 s for the start and 120 s for the end. If either wait fails, the result is false
// and `out` and `err` keep what they held.
bool runTool(const QString& program, const QStringList& arguments, const QString& workingDir, QByteArray* out,
             QByteArray* err) {
    QProcess p;
    if (!workingDir.isEmpty()) p.setWorkingDirectory(workingDir);
    // A tool that reads its standard input gets end of file at once instead of waiting for the
    // time-out.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, arguments);
    if (!p.waitForStarted(30000) || !p.waitForFinished(120000)) return false;
    // Both outputs are handed over before the exit status is judged, so the error text of a failed
    // run is available too.
    if (out) *out = p.readAllStandardOutput();
    if (err) *err = p.readAllStandardError();
    // The exit code means nothing after a crash, so the exit status has to be normal as well.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

MinisignKeyPair makeMinisignKey(const QString& dir, const QString& name) {
    MinisignKeyPair k;
    k.publicKeyFile = dir + QLatin1Char('/') + name + QStringLiteral(".pub");
    k.secretKeyFile = dir + QLatin1Char('/') + name + QStringLiteral(".key");
    // -W makes the key without a password, so nothing has to be typed; -f replaces a pair already
    // at these paths.
    if (!runTool(QStringLiteral("minisign"),
                 {QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-f"), QStringLiteral("-p"), k.publicKeyFile,
                  QStringLiteral("-s"), k.secretKeyFile}))
        return {};
    QFile pub(k.publicKeyFile);
    if (!pub.open(QIODevice::ReadOnly)) return {};
    const QStringList lines = QString::fromUtf8(pub.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The first line is the comment that carries the key id, the second the base64 key; both are
    // needed.
    if (lines.size() < 2) return {};
    k.publicKeyLine = lines[1].trimmed();
    // The comment prints the id without leading zeros.
    const auto m = QRegularExpression(QStringLiteral("minisign public key ([0-9A-F]{1,16})")).match(lines[0]);
    // Pads the id to its full 16 digits: "1A2B3C4D5E6F70" becomes "001A2B3C4D5E6F70".
    k.keyIdText = m.captured(1).rightJustified(16, QLatin1Char('0'));
    return k;
}

// The key must have no password, as makeMinisignKey makes it, because runTool supplies no input.
bool minisignSign(const QString& file, const MinisignKeyPair& key, bool legacy) {
    QStringList args{QStringLiteral("-S"), QStringLiteral("-s"), key.secretKeyFile, QStringLiteral("-m"), file};
    if (legacy) args << QStringLiteral("-l");
    return runTool(QStringLiteral("minisign"), args);
}

void writeTinyApp(const QString& folder, const QString& version, const QByteArray& extraFile) {
    QDir().mkpath(folder + QStringLiteral("/bin"));
    QDir().mkpath(folder + QStringLiteral("/share/vellumtape"));
    QFile app(folder + QStringLiteral("/bin/vellumtape"));
    app.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // The closing "exit 0" matters: with the variable unset or empty, the test before && fails and
    // would otherwise become the script's exit status.
    app.write("#!/bin/sh\n[ -n \"$VT_TEST_RELAUNCH_MARKER\" ] && echo " + version.toUtf8() +
              " >> \"$VT_TEST_RELAUNCH_MARKER\"\nexit 0\n");
    app.close();
    // Mode 0755; creating a file for writing does not make it executable.
    app.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                       QFile::ReadOther | QFile::ExeOther);
    QFile v(folder + QStringLiteral("/share/vellumtape/VERSION"));
    v.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // No newline is added, so versionOfTinyApp gives back exactly this text.
    v.write(version.toUtf8());
    QByteArray marker = "# the tiny app's installed folder\nbin/vellumtape\nshare/vellumtape/VERSION\n";
    if (!extraFile.isEmpty()) {
        QFile extra(folder + QStringLiteral("/share/vellumtape/payload.bin"));
        extra.open(QIODevice::WriteOnly | QIODevice::Truncate);
        extra.write(extraFile);
        // Listed only when it was written, so the marker names just the files that are there. That
        // is why the marker is written last.
        marker += "share/vellumtape/payload.bin\n";
    }
    QFile m(folder + QStringLiteral("/share/vellumtape/install-root"));
    m.open(QIODevice::WriteOnly | QIODevice::Truncate);
    m.write(marker);
}

// A regular file with mode 0755 gives "bin/vellumtape 100755", then its size and hash; the leading
// 10 is the file type in octal.
QStringList folderContents(const QString& folder) {
    QStringList entries;
    // Hidden brings in dot files, System such entries as broken links and FIFOs. Links to folders
    // are listed but not entered.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QString entry = QDir(folder).relativeFilePath(info.filePath());
        // Zeroed, so that after a failed lstat the mode is no regular file's and the content is
        // not read.
        struct stat st {};
        // lstat describes a link itself, where stat would describe its target.
        if (::lstat(QFile::encodeName(info.filePath()).constData(), &st) == 0)
            entry += QStringLiteral(" %1").arg(st.st_mode, 0, 8);
        if (info.isSymLink()) {
            entry += QStringLiteral(" -> ") + info.symLinkTarget();
        } else if (S_ISREG(st.st_mode)) {
            QFile f(info.filePath());
            f.open(QIODevice::ReadOnly);
            entry += QLatin1Char(' ') + QString::number(info.size()) + QLatin1Char(' ') +
                     QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
        }
        entries << entry;
    }
    // The iterator promises no order, so two lists can be compared only once sorted.
    entries.sort();
    return entries;
}

QString versionOfTinyApp(const QString& folder) {
    QFile v(folder + QStringLiteral("/share/vellumtape/VERSION"));
    if (!v.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(v.readAll());
}

// For version 1.1.0, stage-1.1.0/vellumtape-1.1.0 under `dir` becomes
// vellumtape-1.1.0-linux-x86_64.tar.xz beside the stage folder. The result is empty when tar
// fails.
QString packTinyApp(const QString& dir, const QString& version, const QByteArray& extraFile,
                    const std::function<void(const QString& folder)>& alter) {
    const QString stage = dir + QStringLiteral("/stage-") + version;
    const QString folder = QStringLiteral("vellumtape-") + version;
    writeTinyApp(stage + QLatin1Char('/') + folder, version, extraFile);
    // Runs after the marker is written, so a file added here is packed but not listed unless
    // `alter` edits the marker too.
    if (alter) alter(stage + QLatin1Char('/') + folder);
    const QString archive = dir + QLatin1Char('/') + folder + QStringLiteral("-linux-x86_64.tar.xz");
    // -C makes the archive's paths start at the versioned folder instead of at `dir`.
    if (!runTool(QStringLiteral("tar"), {QStringLiteral("-cJf"), archive, QStringLiteral("-C"), stage, folder}))
        return {};
    return archive;
}

// Tags are made in a work repository and pushed to the bare one; they all point at the same empty
// commit.
QString makeBareRepo(const QString& dir, const QStringList& tags) {
    const QString bare = dir + QStringLiteral("/remote.git");
    const QString work = dir + QStringLiteral("/work");
    const QString git = QStringLiteral("git");
    QDir().mkpath(work);
    // Commits and annotated tags need an identity, which the machine may not have configured.
    // Prepending puts the -c options before the subcommand, where git expects them.
    auto g = [&](QStringList args) {
        args.prepend(QStringLiteral("user.name=t"));
        args.prepend(QStringLiteral("-c"));
        args.prepend(QStringLiteral("user.email=t@quarnix.example"));
        args.prepend(QStringLiteral("-c"));
        return runTool(git, args, work);
    };
    if (!runTool(git, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"), bare})) return {};
    if (!g({QStringLiteral("init"), QStringLiteral("-q")}) ||
        !g({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"), QStringLiteral("-m"),
            QStringLiteral("one")}))
        return {};
    for (const QString& t : tags) {
        const bool annotated = t.startsWith(QLatin1String("a:"));
        const QString name = annotated ? t.mid(2) : t;
        QStringList args{QStringLiteral("tag")};
        // "a:v1.1.0" becomes an annotated tag v1.1.0. The message is given here because git would
        // otherwise open an editor for it.
        if (annotated) args << QStringLiteral("-a") << QStringLiteral("-m") << name;
        args << name;
        if (!g(args)) return {};
    }
    // Pushing the tags carries their commit along, so no branch is pushed.
    if (!g({QStringLiteral("push"), QStringLiteral("-q"), bare, QStringLiteral("--tags")})) return {};
    return bare;
}

} // namespace vt::test
