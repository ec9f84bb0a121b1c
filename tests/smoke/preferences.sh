#!/usr/bin/env bash
# The real program under a virtual X server: Ctrl+K opens the preferences, the trash box is unticked and saved,
# and after a restart the preferences show it unticked still (a Save then keeps it); three photos added with
# Ctrl+O, Ctrl+I opens the information window for the time line's current file and Escape closes it.
# Usage: preferences.sh PATH_TO_OSTREVAN (the camera files come from tests/fixtures)
# OV_SMOKE_PREFS_SHOT=prefs.png and OV_SMOKE_INFO_SHOT=info.png keep screenshots of the two windows.
set -euo pipefail
BIN="$(readlink -f "$1")"

. "$(dirname "$0")/lib/sandboxed_x.bash"
if [ -z "${OV_SMOKE_INNER:-}" ]; then
  FIXTURES="$(cd "$(dirname "$0")/../fixtures" && pwd)"
  RunInSandboxedX 1600x1000 "$BIN" \
    "$FIXTURES"/cameras/Canon_40D.jpg "$FIXTURES"/cameras/Nikon_D70.jpg "$FIXTURES"/cameras/Pentax_K10D.jpg
fi

LOG="$XDG_RUNTIME_DIR/preferences.log"
RECORD="$XDG_DATA_HOME/Quenvar/Ostrevan/1/qovi.dat"
RequireXdotool

# The record file as it stands (it is replaced whole on every write, so a new write is a new file).
record_id() { stat -c %i "$RECORD" 2>/dev/null || echo none; }

# The record's trash field (a 32-bit value at byte 20) once a record newer than the one named by $1 was
# written (within 10 s; it is written just after the window has gone); empty when none was. A new record is
# renamed into place whole, so once it is there it can be read.
new_record() { [ -f "$RECORD" ] && [ "$(record_id)" != "$1" ]; }
trash_after() {
  poll 10 new_record "$1" || return 0
  od -A n -t d4 -j 20 -N 4 "$RECORD" | tr -d ' '
}

# Waits for the window and gives it the keyboard.
focus_window() {
  local id
  id="$(wait_for "$1")"
  [ -n "$id" ] || return 1
  give_focus "$id"
}


# Ctrl+K, the first two Tabs reach the trash box, Space unticks it, Enter saves.
start_main_window
xdo key ctrl+k
focus_window "Preferences" || fail "Ctrl+K opened no preferences"
# The keys reach it in the order they are sent: the box is unticked before Enter.
xdo key Tab Tab space
BEFORE="$(record_id)"
xdo key Return
wait_gone "Preferences" || fail "Enter did not save and close the preferences"
[ "$(trash_after "$BEFORE")" = 0 ] || fail "the unticked trash box was not stored"
quit_with_ctrl_q

# After the restart the box shows what was stored: saving again keeps it unticked.
start_main_window
xdo key ctrl+k
focus_window "Preferences" || fail "Ctrl+K opened no preferences after the restart"
[ -n "${OV_SMOKE_PREFS_SHOT:-}" ] && shot "$OV_SMOKE_PREFS_SHOT"
BEFORE="$(record_id)"
xdo key Return
wait_gone "Preferences" || fail "Enter did not close the preferences"
# Saved again: a box shown ticked would have stored 1.
[ "$(trash_after "$BEFORE")" = 0 ] || fail "the trash choice was lost across the restart"

# Three photos through Ctrl+O; the first one added becomes the current file.
give_focus "$WIN" || fail "the main window did not take the keyboard back"
xdo key ctrl+o
focus_window "Add photos and videos to the time line" || fail "Ctrl+O opened no file dialog"
xdo type --delay 20 '"Canon_40D.jpg" "Nikon_D70.jpg" "Pentax_K10D.jpg"'
xdo key Return
wait_gone "Add photos and videos to the time line" || fail "the file dialog did not close"
# Ctrl+I shows nothing until the photos are on the time line: it is pressed again until the window opens.
info_shown() { [ -n "$(window_named "File information")" ]; }
press_ctrl_i() {
  xdo windowfocus "$WIN" 2>/dev/null || true
  xdo key ctrl+i
  poll 2 info_shown
}
wait_until 30 "Ctrl+I opened no information window" press_ctrl_i
focus_window "File information" || fail "the information window went again"
[ -n "${OV_SMOKE_INFO_SHOT:-}" ] && shot "$OV_SMOKE_INFO_SHOT"
xdo key Escape
wait_gone "File information" || fail "Escape did not close the information window"
quit_with_ctrl_q
echo "smoke preferences: ok"
