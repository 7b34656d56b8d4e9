#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace vt::test {

// Runs a program to its end (tests only); true on exit status 0. Its error output goes
// to `err` when given.
bool runTool(const QString& program, const QStringList& arguments, const QString& workingDir = {},
             QByteArray* out = nullptr, QByteArray* err = nullptr);

// A minisign key pair without a password, made by minisign itself.
struct MinisignKeyPair {
    QString publicKeyFile;
    QString secretKeyFile;
    QString publicKeyLine; // the base64 line, as the build's cache variable holds it
    QString keyIdText;     // as minisign prints it in the key's comment
};
MinisignKeyPair makeMinisignKey(const QString& dir, const QString& name);
// Signs `file` into `file`.minisig (prehashed; `legacy` for the older whole-file form).
bool minisignSign(const QString& file, const MinisignKeyPair& key, bool legacy = false);

// An installed stand-in of the app: <folder>/bin/vellumtape, a shell script that appends
// its version to the file named by $VT_TEST_RELAUNCH_MARKER, share/vellumtape/VERSION and
// the installed folder's marker listing them, as the install rules write it.
void writeTinyApp(const QString& folder, const QString& version, const QByteArray& extraFile = {});
// Every entry under `folder` (relative path, mode, a file's size and SHA-256, a link's
// target), sorted: equal lists mean byte-identical folders.
QStringList folderContents(const QString& folder);
// The release archive of a tiny app: vellumtape-<version>/… packed with tar and xz.
// `alter` changes the laid-out folder before it is packed (a hostile release).
QString packTinyApp(const QString& dir, const QString& version, const QByteArray& extraFile = {},
                    const std::function<void(const QString& folder)>& alter = {});
QString versionOfTinyApp(const QString& folder);

// A bare git repository with one commit carrying the given tags (a tag starting with "a:"
// is made annotated).
QString makeBareRepo(const QString& dir, const QStringList& tags);

} // namespace vt::test
