#include "VellumtapeCore/Update/UpdateScript.h"

#include "VellumtapeCore/Update/InstalledFolder.h"

#include <QStringList>

namespace vt {
namespace {

// The script after its values. It runs twice over: started by the app, it is the watcher,
// which starts itself again as the swap and waits for it. The swap waits for the app to
// end, copies the new folder beside the installed one (NEW), has the exchange tool ($SWAP)
// check that copy against the list of files and checksums the installer wrote when it
// staged the release ($SUMS), and exchanges the two in one step with that tool (renameat2
// with RENAME_EXCHANGE), which checks what it put in place once more and exchanges back
// when that differs: at every moment the installed folder is the old program or the new
// one, whole, and the new one only as it was checked. One run serves one end of the app:
// a second run for the same process does nothing. However the swap ends, even killed
// outright, the watcher then starts whatever is installed; the swap starts it itself once
// it is done, so that a watcher killed meanwhile loses nothing. What a killed swap leaves
// beside the installed folder (NEW, an old backup) is removed by the next swap and by the
// app's next start. The script's own files ($ERR, the failure log) are made anew each
// time, never written through whatever stood at their names.
constexpr const char* body = R"SH(# Runs a tool with its error output in $ERR, made anew: whatever stood at that name (a
# link among them) goes first, and the file is created, never opened through a link.
witherr() {
  rm -rf "$ERR" || return 1
  ( set -C; exec "$@" 2>"$ERR" )
}
# Puts a reason of the script's own into $ERR, made anew as above.
say() {
  rm -rf "$ERR" && ( set -C; printf '%s\n' "$1" > "$ERR" )
}
writelog() {
  mkdir -p "$(dirname "$LOG")"
  if [ $# -ge 3 ]; then cause="$3"; else cause="$(head -n 1 "$ERR" 2>/dev/null | sed "s/^$2: //")"; fi
  # Written into a new file beside the log and renamed over it: a link at either name is
  # replaced, never written through.
  rm -rf "$LOG.new"
  ( set -C
    {
      printf '%s\n' "$1"
      printf '대상: %s\n' "$INSTALLED"
      printf '시각: %s\n' "$(date '+%Y-%m-%d %H:%M:%S')"
      printf '%s: %s\n' "$2" "$cause"
    } > "$LOG.new" ) && mv -fT "$LOG.new" "$LOG"
}
# Waits for the application to end (at most 200 rounds of 0.3 s), then goes on anyway.
waitapp() {
  i=0
  while kill -0 "$PID" 2>/dev/null && [ $i -lt 200 ]; do sleep 0.3; i=$((i+1)); done
}
# Starts whatever is installed now, once the application has ended, and only once. The
# start is claimed (mkdir, which only one can do) by the very process that then becomes
# the program, apart from the script: a kill of the swap or the watcher at any moment
# leaves the start either made or unclaimed, for the other one to make.
relaunch() {
  waitapp
  [ -x "$RELAUNCH" ] || return 0
  (cd / && setsid /bin/sh -c 'mkdir "$1" 2>/dev/null && exec "$2"' vellumtape-relaunch "$WORK/relaunched" "$RELAUNCH" \
    </dev/null >/dev/null 2>&1 7>&- &)
}
# Whether a path names something inside the folder it is read in: relative, in its plain
# spelling (no ".", ".." or empty part), as the install rules write the marker.
inside() {
  case "$1" in
    ''|/*|.|..|./*|../*|*/.|*/..|*/./*|*/../*|*//*|*/) return 1 ;;
  esac
}
# The paths the folder's marker lists, one a line, and the marker itself; fails on a path
# that does not stay inside the folder.
marked() {
  while read -r f; do
    case "$f" in ''|'#'*) continue ;; esac
    inside "$f" || return 1
    printf '%s\n' "$f"
  done < "$1/$MARKER" && printf '%s\n' "$MARKER"
}
# Whether every file the folder's marker lists is there. The shell's own, not the tool's:
# it decides whether an old backup goes back when the installed folder, the tool's with
# it, may be missing.
whole() {
  [ -d "$1" ] && [ ! -h "$1" ] && [ -f "$1/$MARKER" ] && [ ! -h "$1/$MARKER" ] || return 1
  files="$(marked "$1")" || return 1
  while read -r f; do
    [ -f "$1/$f" ] && [ ! -h "$1/$f" ] || return 1
  done <<EOL
$files
EOL
}

if [ "${1-}" != swap ]; then
  # One run for each end of the application: a second run of an update for the same
  # process (started together with the first, or the same script twice) finds the lock
  # in the work folders' root held and leaves the install and the start to the first.
  # The lock is held by the watcher and the swap alike (a kill of either leaves it held
  # while the other runs), never by the started program. The second run touches nothing,
  # not even its work folder (which may be the first one's): the next start sweeps it.
  RUNLOCK="$(dirname "$WORK")/.run-$PID.lock"
  if [ -h "$RUNLOCK" ]; then rm -f "$RUNLOCK"; fi
  if command exec 7>>"$RUNLOCK" 2>/dev/null && ! flock -n 7; then exit 0; fi
  # The watcher. A signal it can catch goes on to the swap, which ends with a whole
  # folder in place; the watcher waits for it all the same.
  /bin/sh "$0" swap </dev/null >/dev/null 2>&1 &
  child=$!
  for sig in HUP INT QUIT TERM; do trap "kill -$sig $child 2>/dev/null" $sig; done
  status=0
  while kill -0 "$child" 2>/dev/null; do wait "$child"; status=$?; done
  relaunch
  # The work folder goes once the start is claimed (by the swap's starter or this one),
  # moved away first, so that a starter still on its way finds no folder to claim in (the
  # started program's own tidying may have taken it already).
  if [ -x "$RELAUNCH" ]; then
    i=0
    while [ -d "$WORK" ] && [ ! -d "$WORK/relaunched" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done
  fi
  mv -T "$WORK" "$WORK.done" 2>/dev/null && rm -rf "$WORK.done"
  rm -f "$RUNLOCK"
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
# A start claimed before the swap began is none of its own (the watcher claims one only
# once the swap has ended).
rm -rf "$WORK/relaunched"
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
    say "mv: $INSTALLED: 다른 파일 시스템의 마운트 지점이라 옮길 수 없음"
    failed "$UNTOUCHED" mv
  fi
fi
stage=copy
witherr cp -aT "$STAGED" "$NEW" || failed "$RESTORED" cp
# Only a copy that is the whole release goes into place (a cleaner of temporary files may
# have taken part of the staged folder while the script waited): otherwise the old
# program stays.
witherr "$SWAP" verify "$NEW" "$SUMS" "$MARKER" || failed "$INCOMPLETE" 검사
copy="$(stat -c %d:%i "$NEW")"
stage=swap
# The copy may still change between the check and the exchange: the tool checks the tree
# that stands at the installed name once more after the rename, and puts the old folder
# back in the same one step when it is no longer what was checked.
witherr "$SWAP" install "$NEW" "$INSTALLED" "$SUMS" "$MARKER"
case $? in
  0) ;;
  3) failed "$INCOMPLETE" 검사 ;;
  4)
    # The old folder could not be put back: it stays beside, for the next start.
    stage=failed
    writelog "$INCOMPLETE" 검사
    exec 9<&-
    relaunch
    exit 1 ;;
  *) swapped || failed "$RESTORED" vellumtape-update-swap ;;
esac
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
      << QStringLiteral("SUMS=") + shellQuote(v.sumsPath)
      << QStringLiteral("RELAUNCH=") + shellQuote(v.relaunchPath)
      << QStringLiteral("SWAP=") + shellQuote(v.swapToolPath)
      << QStringLiteral("MARKER=") + shellQuote(QLatin1String(InstalledFolder::markerPath))
      << QStringLiteral("RESTORED=") + shellQuote(QString::fromUtf8(restoredLine))
      << QStringLiteral("UNTOUCHED=") + shellQuote(QString::fromUtf8(untouchedLine))
      << QStringLiteral("INCOMPLETE=") + shellQuote(QString::fromUtf8(incompleteLine))
      << QStringLiteral("INTERRUPTED=") + shellQuote(QString::fromUtf8(interruptedLine));
    return s.join(QLatin1Char('\n')) + QLatin1Char('\n') + QString::fromUtf8(body);
}

} // namespace vt
