#include "Update/UpdateScript.h"

#include "Update/InstalledFolder.h"

#include <QStringList>

namespace vt {
namespace {

// The script after its values. It runs twice over: started by the app, it is the watcher,
// which starts itself again as the swap and waits for it. The swap waits for the app to
// end, copies the new folder beside the installed one (NEW) and exchanges the two in one
// step with the exchange tool ($SWAP, renameat2 with RENAME_EXCHANGE): at every moment the
// installed folder is the old program or the new one, whole. However the swap ends, even
// killed outright, the watcher then starts whatever is installed; the swap starts it itself
// once it is done, so that a watcher killed meanwhile loses nothing. What a killed swap
// leaves beside the installed folder (NEW, an old backup) is removed by the next swap and
// by the app's next start.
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
# Waits for the application to end (at most 200 rounds of 0.3 s), then goes on anyway.
waitapp() {
  i=0
  while kill -0 "$PID" 2>/dev/null && [ $i -lt 200 ]; do sleep 0.3; i=$((i+1)); done
}
# Starts whatever is installed now, once the application has ended, and only once: the
# first of the swap and the watcher to get here does it.
relaunch() {
  waitapp
  mkdir "$WORK/relaunched" 2>/dev/null || return 0
  if [ -x "$RELAUNCH" ]; then
    (cd / && setsid "$RELAUNCH" </dev/null >/dev/null 2>&1 &)
  fi
}
# Whether every file the folder's marker lists is there.
whole() {
  [ -d "$1" ] && [ ! -h "$1" ] && [ -f "$1/$MARKER" ] && [ ! -h "$1/$MARKER" ] || return 1
  while read -r f; do
    case "$f" in ''|'#'*) continue ;; esac
    [ -f "$1/$f" ] && [ ! -h "$1/$f" ] || return 1
  done < "$1/$MARKER"
}

if [ "${1-}" != swap ]; then
  # The watcher. A signal it can catch goes on to the swap, which ends with a whole
  # folder in place; the watcher waits for it all the same.
  /bin/sh "$0" swap </dev/null >/dev/null 2>&1 &
  child=$!
  for sig in HUP INT QUIT TERM; do trap "kill -$sig $child 2>/dev/null" $sig; done
  status=0
  while kill -0 "$child" 2>/dev/null; do wait "$child"; status=$?; done
  relaunch
  rm -rf "$WORK"
  exit $status
fi

# The swap.
# An old updater's backup goes back when the installed folder is missing or incomplete
# (one rename, or one exchange over the incomplete folder).
recover() {
  whole "$INSTALLED" && return 0
  whole "$BACKUP" || return 1
  if [ -e "$INSTALLED" ] || [ -h "$INSTALLED" ]; then
    "$SWAP" "$BACKUP" "$INSTALLED" 2>/dev/null || return 1
  else
    mv -T "$BACKUP" "$INSTALLED" || return 1
  fi
  rm -rf "$BACKUP"
}
# After the exchange the installed name holds the copy made beside it.
swapped() {
  [ -n "$copy" ] && [ "$(stat -c %d:%i "$INSTALLED" 2>/dev/null)" = "$copy" ]
}
# A signal that can be caught ends the swap at once; the folder in place is whole either
# way, and an old one says why in the log.
interrupted() {
  trap '' HUP INT QUIT TERM
  if [ "$stage" = done ] || { [ "$stage" = swap ] && swapped; }; then
    rm -f "$LOG"
  elif [ "$stage" != failed ]; then
    recover
    writelog "$INTERRUPTED" 신호 "$1"
  fi
  whole "$INSTALLED" && rm -rf "$NEW"
  exec 9<&-
  relaunch
  exit 1
}
failed() {
  stage=failed
  rm -rf "$NEW"
  writelog "$1" "$2"
  exec 9<&-
  relaunch
  exit 1
}
stage=wait
copy=
trap 'interrupted HUP' HUP
trap 'interrupted INT' INT
trap 'interrupted QUIT' QUIT
trap 'interrupted TERM' TERM
waitapp
# While the swap runs it holds a lock on the folder around the installed one: an app
# started meanwhile leaves what lies beside the installed folder alone.
command exec 9<"$(dirname "$INSTALLED")" 2>/dev/null && flock -w 60 9
stage=prepare
# A swap cut short earlier is put right first; an old backup goes only when the installed
# folder is whole (or the backup is no better).
recover
if whole "$INSTALLED" || ! whole "$BACKUP"; then rm -rf "$BACKUP"; fi
rm -rf "$NEW"
if [ -d "$INSTALLED" ]; then
  # The exchange is a rename: a folder that is a mount point of its own cannot be renamed
  # (nor exchanged), and nothing is touched.
  if [ "$(stat -c %d "$INSTALLED")" != "$(stat -c %d "$INSTALLED/..")" ]; then
    echo "mv: $INSTALLED: 다른 파일 시스템의 마운트 지점이라 옮길 수 없음" > "$ERR"
    failed "$UNTOUCHED" mv
  fi
fi
stage=copy
cp -a "$STAGED" "$NEW" 2>"$ERR" || failed "$RESTORED" cp
copy="$(stat -c %d:%i "$NEW")"
stage=swap
if [ -e "$INSTALLED" ] || [ -h "$INSTALLED" ]; then
  "$SWAP" "$NEW" "$INSTALLED" 2>"$ERR" || swapped || failed "$RESTORED" vellumtape-update-swap
else
  mv -T "$NEW" "$INSTALLED" 2>"$ERR" || failed "$RESTORED" mv
fi
stage=done
rm -f "$LOG"
# The old folder, now beside the new one, goes before the new program starts.
rm -rf "$NEW"
exec 9<&-
relaunch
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
      << QStringLiteral("SWAP=") + shellQuote(v.swapToolPath)
      << QStringLiteral("MARKER=") + shellQuote(QLatin1String(InstalledFolder::markerPath))
      << QStringLiteral("RESTORED=") + shellQuote(QString::fromUtf8(restoredLine))
      << QStringLiteral("UNTOUCHED=") + shellQuote(QString::fromUtf8(untouchedLine))
      << QStringLiteral("INTERRUPTED=") + shellQuote(QString::fromUtf8(interruptedLine));
    return s.join(QLatin1Char('\n')) + QLatin1Char('\n') + QString::fromUtf8(body);
}

} // namespace vt
