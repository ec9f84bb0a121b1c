#!/usr/bin/env bash
# The real program under a virtual X server: it shows its main window, a second start hands over and ends with 0
# while the first keeps running, closing the window ends the program with 0, "-uninstall" opens no window, and a
# copy without its library folder shows the start-up failure box and ends with 1.
# Usage: single_instance.sh PATH_TO_OSTREVAN
# OV_SMOKE_SHOT=main.png and OV_SMOKE_BOX_SHOT=box.png keep screenshots of the main window and of the error box.
set -euo pipefail
BIN="$(readlink -f "$1")"
HERE="$(cd "$(dirname "$0")" && pwd)"

. "$(dirname "$0")/lib/sandboxed_x.bash"
if [ -z "${OV_SMOKE_INNER:-}" ]; then
  RunInSandboxedX 1280x800 "$BIN"
fi

LOG="$XDG_RUNTIME_DIR/first.log"

# With "-uninstall" the program cleans up and ends with 0 without opening a window.
set +e
timeout $((20 * SLOW)) "$BIN" -UNINSTALL >"$XDG_RUNTIME_DIR/uninstall.log" 2>&1
UNINSTALL_RC=$?
set -e
[ "$UNINSTALL_RC" -eq 0 ] || fail "-uninstall exited with $UNINSTALL_RC"

start_main_window
FIRST="$APP"
echo "main window $WIN"
# The window is the main window, not an error box of the same title.
WIDTH="$(xwin -id "$WIN" | awk '/Width:/ {print $2}')"
[ "$WIDTH" -ge 600 ] || fail "window $WIN is only $WIDTH wide"
if grep -qE 'reinstall application|Internal error' "$LOG"; then fail "the first copy reported an error"; fi
[ -e "$XDG_RUNTIME_DIR/OneCopy_Ostrevan_1.lock" ] || fail "no lock file in the runtime folder"

# A second start ends quickly and quietly with 0; the first keeps running with its one window.
set +e
SECOND_OUT="$(timeout $((10 * SLOW)) "$BIN" 2>&1)"
SECOND_RC=$?
set -e
[ "$SECOND_RC" -eq 0 ] || fail "second copy exited with $SECOND_RC: $SECOND_OUT"
sleep 0.5 # time for the first copy to end, which it must not
kill -0 "$FIRST" 2>/dev/null || fail "the first copy ended after the second start"
COUNT="$(xwin -root -tree | grep -cF "\"$TITLE\"" || true)"
[ "$COUNT" -eq 1 ] || fail "expected one main window, found $COUNT"

if [ -n "${OV_SMOKE_SHOT:-}" ]; then
  shot "$OV_SMOKE_SHOT"
  echo "screenshot $OV_SMOKE_SHOT"
fi

# Closing the window as a window manager would ends the program normally.
timeout 20 python3 "$HERE/xclose.py" "$WIN"
wait_exit "$FIRST" 20 "the first copy did not end when its window was closed"
APP=""
[ "$EXIT_RC" -eq 0 ] || fail "the first copy exited with $EXIT_RC"
# A normal close writes the settings record and marks the run as ended normally.
SETTINGS="$XDG_DATA_HOME/Quenvar/Ostrevan/1"
[ -s "$SETTINGS/qovi.dat" ] || fail "no settings record after closing"
grep -q '^UbNormalClose=0' "$SETTINGS/qp.ini" || { cat "$SETTINGS/qp.ini" >&2; fail "UbNormalClose is not 0 after closing"; }

# The lock is free again: a new start becomes the first copy. It starts as the first one did (the left panel
# still hidden), so it opens the add-files dialog too, which start_main_window closes before the window is.
LOG="$XDG_RUNTIME_DIR/again.log"
start_main_window
timeout 20 python3 "$HERE/xclose.py" "$WIN"
wait_exit "$APP" 20 "the restarted copy did not end when its window was closed"
APP=""
[ "$EXIT_RC" -eq 0 ] || fail "the restarted copy exited with $EXIT_RC"

# A copy of the program without its library folder cannot start: it says so in an error box and ends with 1.
LONE="$XDG_RUNTIME_DIR/lone"
LOG="$XDG_RUNTIME_DIR/lone.log"
mkdir -p "$LONE"
cp "$BIN" "$LONE/"
"$LONE/$(basename "$BIN")" >"$LOG" 2>&1 &
APP=$!
BOX=""
box_shown() {
  BOX="$(window_named "$TITLE")"
  [ -n "$BOX" ] || ! kill -0 "$APP" 2>/dev/null
}
wait_until 30 "no error box from the copy without its library" box_shown
[ -n "$BOX" ] || fail "the copy without its library ended without an error box"
grep -q 'Please reinstall application.' "$LOG" || fail "the error box is not a start-up failure"
[ -z "${OV_SMOKE_BOX_SHOT:-}" ] || shot "$OV_SMOKE_BOX_SHOT"
timeout 20 python3 "$HERE/xclose.py" "$BOX"
wait_exit "$APP" 20 "the copy without its library did not end after its box"
APP=""
[ "$EXIT_RC" -eq 1 ] || fail "the copy without its library exited with $EXIT_RC"
echo "smoke single_instance: ok"
