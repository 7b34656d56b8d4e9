#include "Update/UpdateScript.h"

#include <QStringList>

namespace vt {

QString UpdateScript::shellQuote(const QString& value) {
    QString out = value;
    out.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

QString UpdateScript::text(const Values& v) {
    QStringList s;
    s << QStringLiteral("#!/bin/sh")
      << QStringLiteral("umask 077")
      << QStringLiteral("INSTALLED=") + shellQuote(v.installedPath)
      << QStringLiteral("BACKUP=") + shellQuote(v.backupPath)
      << QStringLiteral("STAGED=") + shellQuote(v.stagedPath)
      << QStringLiteral("LOG=") + shellQuote(v.failureLogPath)
      << QStringLiteral("WORK=") + shellQuote(v.workDir)
      << QStringLiteral("ERR=") + shellQuote(v.errorPath)
      << QStringLiteral("RELAUNCH=") + shellQuote(v.relaunchPath)
      // The failure log: four lines, written beside and then moved into place.
      << QStringLiteral("writelog() {")
      << QStringLiteral("  mkdir -p \"$(dirname \"$LOG\")\"")
      << QStringLiteral("  {")
      << QStringLiteral("    printf '%s\\n' \"$1\"")
      << QStringLiteral("    printf '대상: %s\\n' \"$INSTALLED\"")
      << QStringLiteral("    printf '시각: %s\\n' \"$(date '+%Y-%m-%d %H:%M:%S')\"")
      // The tool's first complaint is the cause (a full disk fails every file after it).
      << QStringLiteral("    printf '%s: %s\\n' \"$2\" \"$(head -n 1 \"$ERR\" 2>/dev/null | sed \"s/^$2: //\")\"")
      << QStringLiteral("  } > \"$LOG.new\" && mv -f \"$LOG.new\" \"$LOG\"")
      << QStringLiteral("}")
      << QStringLiteral("relaunch() {")
      << QStringLiteral("  if [ -x \"$RELAUNCH\" ]; then")
      << QStringLiteral("    (cd / && setsid \"$RELAUNCH\" </dev/null >/dev/null 2>&1 &)")
      << QStringLiteral("  fi")
      << QStringLiteral("}")
      << QStringLiteral("cleanup() {")
      << QStringLiteral("  sleep 2")
      << QStringLiteral("  rm -rf \"$WORK\"")
      << QStringLiteral("}")
      // Wait for the application to end (at most 200 rounds of 0.3 s), then go on anyway.
      << QStringLiteral("i=0")
      << QStringLiteral("while kill -0 %1 2>/dev/null && [ $i -lt 200 ]; do sleep 0.3; i=$((i+1)); done").arg(v.pid)
      << QStringLiteral("rm -rf \"$BACKUP\"")
      // Without a backup nothing is touched: the old application starts again.
      << QStringLiteral("nobackup() {")
      << QStringLiteral("  writelog '%1' mv").arg(QString::fromUtf8(untouchedLine))
      << QStringLiteral("  relaunch")
      << QStringLiteral("  cleanup")
      << QStringLiteral("  exit 1")
      << QStringLiteral("}")
      << QStringLiteral("if [ -d \"$INSTALLED\" ]; then")
      // The backup must be a rename: a folder that is a mount point of its own would be
      // copied and emptied by mv instead.
      << QStringLiteral("  if [ \"$(stat -c %d \"$INSTALLED\")\" != \"$(stat -c %d \"$INSTALLED/..\")\" ]; then")
      << QStringLiteral("    echo \"mv: $INSTALLED: 다른 파일 시스템의 마운트 지점이라 옮길 수 없음\" > \"$ERR\"")
      << QStringLiteral("    nobackup")
      << QStringLiteral("  fi")
      << QStringLiteral("  mv \"$INSTALLED\" \"$BACKUP\" 2>\"$ERR\" || nobackup")
      << QStringLiteral("fi")
      << QStringLiteral("if cp -a \"$STAGED\" \"$INSTALLED\" 2>\"$ERR\"; then")
      << QStringLiteral("  rm -rf \"$BACKUP\"")
      << QStringLiteral("  rm -f \"$LOG\"")
      << QStringLiteral("  status=0")
      << QStringLiteral("else")
      // The half-copied folder goes only when the backup is there to take its place.
      << QStringLiteral("  if [ -d \"$BACKUP\" ]; then")
      << QStringLiteral("    rm -rf \"$INSTALLED\"")
      << QStringLiteral("    mv \"$BACKUP\" \"$INSTALLED\"")
      << QStringLiteral("  fi")
      << QStringLiteral("  writelog '%1' cp").arg(QString::fromUtf8(restoredLine))
      << QStringLiteral("  status=1")
      << QStringLiteral("fi")
      << QStringLiteral("relaunch")
      << QStringLiteral("cleanup")
      << QStringLiteral("exit $status");
    return s.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace vt
