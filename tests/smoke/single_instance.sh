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
  RunInSandboxedX 1280x800 200 37 "$BIN"
fi

find_window() { xwininfo -root -tree | grep -F "\"$TITLE\"" | awk '{print $1}' | head -n1; }

# With "-uninstall" the program cleans up and ends with 0 without opening a window.
set +e
timeout 20 "$BIN" -UNINSTALL >"$XDG_RUNTIME_DIR/uninstall.log" 2>&1
UNINSTALL_RC=$?
set -e
[ "$UNINSTALL_RC" -eq 0 ] || { cat "$XDG_RUNTIME_DIR/uninstall.log" >&2; fail "-uninstall exited with $UNINSTALL_RC"; }

"$BIN" >"$XDG_RUNTIME_DIR/first.log" 2>&1 &
FIRST=$!
WIN=""
for _ in $(seq 1 100); do
  WIN="$(find_window || true)"
  [ -n "$WIN" ] && break
  kill -0 "$FIRST" 2>/dev/null || { cat "$XDG_RUNTIME_DIR/first.log" >&2; fail "the first copy ended early"; }
  sleep 0.2
done
[ -n "$WIN" ] || fail "no window titled \"$TITLE\" appeared"
echo "main window $WIN"
close_add_dialog
# The window is the main window, not an error box of the same title.
WIDTH="$(xwininfo -id "$WIN" | awk '/Width:/ {print $2}')"
[ "$WIDTH" -ge 600 ] || { cat "$XDG_RUNTIME_DIR/first.log" >&2; fail "window $WIN is only $WIDTH wide"; }
if grep -qE 'reinstall application|Internal error' "$XDG_RUNTIME_DIR/first.log"; then
  cat "$XDG_RUNTIME_DIR/first.log" >&2
  fail "the first copy reported an error"
fi
[ -e "$XDG_RUNTIME_DIR/OneCopy_Ostrevan_1.lock" ] || fail "no lock file in the runtime folder"

# A second start ends quickly and quietly with 0; the first keeps running with its one window.
set +e
SECOND_OUT="$(timeout 10 "$BIN" 2>&1)"
SECOND_RC=$?
set -e
[ "$SECOND_RC" -eq 0 ] || fail "second copy exited with $SECOND_RC: $SECOND_OUT"
sleep 0.5
kill -0 "$FIRST" 2>/dev/null || fail "the first copy ended after the second start"
COUNT="$(xwininfo -root -tree | grep -cF "\"$TITLE\"" || true)"
[ "$COUNT" -eq 1 ] || fail "expected one main window, found $COUNT"

if [ -n "${OV_SMOKE_SHOT:-}" ]; then
  import -window root "$OV_SMOKE_SHOT"
  echo "screenshot $OV_SMOKE_SHOT"
fi

# Closing the window as a window manager would ends the program normally.
python3 "$HERE/xclose.py" "$WIN"
set +e
for _ in $(seq 1 50); do
  kill -0 "$FIRST" 2>/dev/null || break
  sleep 0.2
done
if kill -0 "$FIRST" 2>/dev/null; then
  kill "$FIRST"
  fail "the first copy did not end when its window was closed"
fi
wait "$FIRST"
FIRST_RC=$?
set -e
[ "$FIRST_RC" -eq 0 ] || { cat "$XDG_RUNTIME_DIR/first.log" >&2; fail "the first copy exited with $FIRST_RC"; }
# A normal close writes the settings record and marks the run as ended normally.
SETTINGS="$XDG_DATA_HOME/Quenvar/Ostrevan/1"
[ -s "$SETTINGS/qovi.dat" ] || fail "no settings record after closing"
grep -q '^UbNormalClose=0' "$SETTINGS/qp.ini" || { cat "$SETTINGS/qp.ini" >&2; fail "UbNormalClose is not 0 after closing"; }

# The lock is free again: a new start becomes the first copy.
"$BIN" >"$XDG_RUNTIME_DIR/again.log" 2>&1 &
AGAIN=$!
for _ in $(seq 1 100); do
  [ -n "$(find_window || true)" ] && break
  sleep 0.2
done
[ -n "$(find_window || true)" ] || {
  kill "$AGAIN" 2>/dev/null
  cat "$XDG_RUNTIME_DIR/again.log" >&2
  fail "no window after the first copy ended"
}
python3 "$HERE/xclose.py" "$(find_window)"
wait "$AGAIN" || fail "the restarted copy did not end with 0"

# A copy of the program without its library folder cannot start: it says so in an error box and ends with 1.
LONE="$XDG_RUNTIME_DIR/lone"
mkdir -p "$LONE"
cp "$BIN" "$LONE/"
"$LONE/$(basename "$BIN")" >"$XDG_RUNTIME_DIR/lone.log" 2>&1 &
BROKEN=$!
BOX=""
for _ in $(seq 1 100); do
  BOX="$(find_window || true)"
  [ -n "$BOX" ] && break
  kill -0 "$BROKEN" 2>/dev/null || break
  sleep 0.2
done
[ -n "$BOX" ] || { cat "$XDG_RUNTIME_DIR/lone.log" >&2; fail "no error box from the copy without its library"; }
grep -q 'Please reinstall application.' "$XDG_RUNTIME_DIR/lone.log" || { cat "$XDG_RUNTIME_DIR/lone.log" >&2; fail "the error box is not a start-up failure"; }
[ -z "${OV_SMOKE_BOX_SHOT:-}" ] || import -window root "$OV_SMOKE_BOX_SHOT"
python3 "$HERE/xclose.py" "$BOX"
for _ in $(seq 1 50); do
  kill -0 "$BROKEN" 2>/dev/null || break
  sleep 0.2
done
kill -0 "$BROKEN" 2>/dev/null && { kill "$BROKEN"; fail "the copy without its library did not end after its box"; }
set +e
wait "$BROKEN"
BROKEN_RC=$?
set -e
[ "$BROKEN_RC" -eq 1 ] || fail "the copy without its library exited with $BROKEN_RC"
echo "smoke single_instance: ok"
