#include "Update/UpdateScript.h"

#include "Update/InstalledFolder.h"

#include <QStringList>

namespace vt {
namespace {

// The script after its values. Every step that touches the installed folder is a rename
// within its parent folder: the new folder is first copied beside it (NEW), then the
// installed folder becomes the backup and NEW takes its place. At any moment the installed
// folder is the old one, the new one, or missing for the instant between the two renames;
// recover() puts the backup back whenever it is missing or incomplete, at the script's
// start and when a signal stops it (the app's next start does the same).
constexpr const char* body = R"SH(writelog() {
  mkdir -p "$(dirname "$LOG")"
  if [ $# -ge 3 ]; then cause="$3"; else cause="$(head -n 1 "$ERR" 2>/dev/null | sed "s/^$2: //")"; fi
  {
    printf '%s\n' "$1"
    printf '대상: %s\n' "$INSTALLED"
    printf '시각: %s\n' "$(date '+%Y-%m-%d %H:%M:%S')"
    printf '%s: %s\n' "$2" "$cause"
  } > "$LOG.new" && mv -f "$LOG.new" "$LOG"
}
relaunch() {
  if [ -x "$RELAUNCH" ]; then
    (cd / && setsid "$RELAUNCH" </dev/null >/dev/null 2>&1 &)
  fi
}
cleanup() {
  sleep 2
  rm -rf "$WORK"
}
# Whether every file the folder's marker lists is there.
whole() {
  [ -d "$1" ] && [ ! -h "$1" ] && [ -f "$1/$MARKER" ] && [ ! -h "$1/$MARKER" ] || return 1
  while read -r f; do
    case "$f" in ''|'#'*) continue ;; esac
    [ -f "$1/$f" ] && [ ! -h "$1/$f" ] || return 1
  done < "$1/$MARKER"
}
# The backup goes back when the installed folder is missing or incomplete.
recover() {
  whole "$INSTALLED" && return 0
  whole "$BACKUP" || return 1
  rm -rf "$NEW"
  if [ -e "$INSTALLED" ] || [ -h "$INSTALLED" ]; then mv -T "$INSTALLED" "$NEW" || return 1; fi
  mv -T "$BACKUP" "$INSTALLED" || return 1
  rm -rf "$NEW"
}
# After the second rename: the new folder is in place and the old one is the backup.
swapped() {
  [ -d "$BACKUP" ] && [ ! -e "$NEW" ] && whole "$INSTALLED"
}
# A signal that can be caught ends the script with a whole folder in place: the new one
# when the swap is done, else the old one.
interrupted() {
  trap '' HUP INT QUIT TERM
  if [ "$stage" = done ] || { [ "$stage" = swap ] && swapped; }; then
    rm -rf "$BACKUP"
    rm -f "$LOG"
  elif [ "$stage" != failed ]; then
    recover
    rm -rf "$NEW"
    writelog "$INTERRUPTED" 신호 "$1"
  fi
  rm -rf "$WORK"
  exit 1
}
stage=wait
trap 'interrupted HUP' HUP
trap 'interrupted INT' INT
trap 'interrupted QUIT' QUIT
trap 'interrupted TERM' TERM
# Wait for the application to end (at most 200 rounds of 0.3 s), then go on anyway.
i=0
while kill -0 "$PID" 2>/dev/null && [ $i -lt 200 ]; do sleep 0.3; i=$((i+1)); done
stage=prepare
# A swap cut short earlier is put right first; an old backup goes only when the installed
# folder is whole (or the backup is no better).
recover
if whole "$INSTALLED" || ! whole "$BACKUP"; then rm -rf "$BACKUP"; fi
rm -rf "$NEW"
# Without a backup nothing is touched: the old application starts again.
nobackup() {
  stage=failed
  rm -rf "$NEW"
  writelog "$UNTOUCHED" mv
  relaunch
  cleanup
  exit 1
}
if [ -d "$INSTALLED" ]; then
  # The backup must be a rename: a folder that is a mount point of its own cannot be
  # renamed (mv would copy and empty it instead).
  if [ "$(stat -c %d "$INSTALLED")" != "$(stat -c %d "$INSTALLED/..")" ]; then
    echo "mv: $INSTALLED: 다른 파일 시스템의 마운트 지점이라 옮길 수 없음" > "$ERR"
    nobackup
  fi
fi
stage=swap
if ! cp -a "$STAGED" "$NEW" 2>"$ERR"; then
  stage=failed
  rm -rf "$NEW"
  writelog "$RESTORED" cp
  relaunch
  cleanup
  exit 1
fi
if [ -e "$INSTALLED" ] || [ -h "$INSTALLED" ]; then
  mv -T "$INSTALLED" "$BACKUP" 2>"$ERR" || nobackup
fi
if ! mv -T "$NEW" "$INSTALLED" 2>"$ERR"; then
  stage=failed
  recover
  rm -rf "$NEW"
  writelog "$RESTORED" mv
  relaunch
  cleanup
  exit 1
fi
stage=done
rm -rf "$BACKUP"
rm -f "$LOG"
relaunch
cleanup
exit 0
)SH";

} // namespace

QString UpdateScript::shellQuote(const QString& value) {
    QString out = value;
    out.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

QString UpdateScript::text(const Values& v) {
    QStringList s;
    s << QStringLiteral("#!/bin/sh")
      << QStringLiteral("umask 077")
      << QStringLiteral("PID=%1").arg(v.pid)
      << QStringLiteral("INSTALLED=") + shellQuote(v.installedPath)
      << QStringLiteral("BACKUP=") + shellQuote(v.backupPath)
      << QStringLiteral("NEW=") + shellQuote(v.newPath)
      << QStringLiteral("STAGED=") + shellQuote(v.stagedPath)
      << QStringLiteral("LOG=") + shellQuote(v.failureLogPath)
      << QStringLiteral("WORK=") + shellQuote(v.workDir)
      << QStringLiteral("ERR=") + shellQuote(v.errorPath)
      << QStringLiteral("RELAUNCH=") + shellQuote(v.relaunchPath)
      << QStringLiteral("MARKER=") + shellQuote(QLatin1String(InstalledFolder::markerPath))
      << QStringLiteral("RESTORED=") + shellQuote(QString::fromUtf8(restoredLine))
      << QStringLiteral("UNTOUCHED=") + shellQuote(QString::fromUtf8(untouchedLine))
      << QStringLiteral("INTERRUPTED=") + shellQuote(QString::fromUtf8(interruptedLine));
    return s.join(QLatin1Char('\n')) + QLatin1Char('\n') + QString::fromUtf8(body);
}

} // namespace vt
