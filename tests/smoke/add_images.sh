#!/usr/bin/env bash
# The real program under a virtual X server with three photos in the pictures folder: Ctrl+O opens the add
# dialog in the pictures folder, the three photos typed into it go on the time line (the save dialog then counts
# three files), the save dialog's folder button opens the folder choice, Escape closes each again, and Ctrl+Q
# ends the program normally.
# Usage: add_images.sh PATH_TO_OSTREVAN (the camera files come from tests/fixtures)
# OV_SMOKE_ADD_SHOT=add.png and OV_SMOKE_FOLDER_SHOT=folder.png keep screenshots of the two dialogs.
set -euo pipefail
BIN="$(readlink -f "$1")"

. "$(dirname "$0")/lib/sandboxed_x.bash"
if [ -z "${OV_SMOKE_INNER:-}" ]; then
  FIXTURES="$(cd "$(dirname "$0")/../fixtures" && pwd)"
  RunInSandboxedX 1600x1000 300 61 "$BIN" \
    "$FIXTURES"/cameras/Canon_40D.jpg:a.jpg "$FIXTURES"/cameras/Nikon_D70.jpg:b.JPG \
    "$FIXTURES"/cameras/Pentax_K10D.jpg:c.jpg
fi

LOG="$XDG_RUNTIME_DIR/add_images.log"
RequireXdotool

# The first shown window whose title contains the text.
window_containing() {
  xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true
}

start_main_window
xdotool windowfocus "$WIN"
sleep 0.3
xdotool key ctrl+o
ADD="$(wait_for "$ADD_TITLE")"
[ -n "$ADD" ] || { import -window root "$XDG_RUNTIME_DIR/fail.png"; fail "Ctrl+O opened no add dialog"; }
sleep 1
[ -n "${OV_SMOKE_ADD_SHOT:-}" ] && import -window root "$OV_SMOKE_ADD_SHOT"
# The dialog starts in the pictures folder: the names alone find the files (one of them in capitals).
xdotool type --delay 30 '"a.jpg" "b.JPG" "c.jpg"'
sleep 0.3
xdotool key Return
wait_gone "$ADD_TITLE" || fail "the add dialog did not close"
sleep 1

# Save, beside the add button: its dialog counts the files of the time line.
xdotool windowfocus "$WIN"
eval "$(xdotool getwindowgeometry --shell "$WIN")"
SAVE=""
for dx in 345 355 335 365; do
  xdotool mousemove $((X + dx)) $((Y + 21)) click 1
  for _ in $(seq 1 10); do
    SAVE="$(window_containing ' - [0-9]* ')"
    [ -n "$SAVE" ] && break 2
    sleep 0.2
  done
done
[ -n "$SAVE" ] || { import -window root "$XDG_RUNTIME_DIR/fail.png"; fail "the save button opened no dialog"; }
SAVE_NAME="$(xdotool getwindowname "$SAVE")"
case "$SAVE_NAME" in
  *" - 3 "*) ;;
  *) fail "the time line does not hold the three photos: the save dialog says \"$SAVE_NAME\"" ;;
esac

# Its folder button (the small button after the folder field) opens the folder choice.
eval "$(xdotool getwindowgeometry --shell "$SAVE")"
FOLDER=""
xdotool windowfocus "$SAVE"
for dy in $(seq 40 10 $((HEIGHT - 60))); do
  xdotool mousemove $((X + WIDTH - 30)) $((Y + dy)) click 1
  sleep 0.2
  FOLDER="$(window_named "Select a folder")"
  [ -n "$FOLDER" ] && break
done
[ -n "$FOLDER" ] || { import -window root "$XDG_RUNTIME_DIR/fail.png"; fail "the save dialog's folder button opened no folder choice"; }
sleep 1
[ -n "${OV_SMOKE_FOLDER_SHOT:-}" ] && import -window root "$OV_SMOKE_FOLDER_SHOT"
xdotool key Escape
wait_gone "Select a folder" || fail "Escape did not close the folder choice"
xdotool windowfocus "$SAVE"
xdotool key Escape
for _ in $(seq 1 50); do
  [ -z "$(window_containing ' - 3 ')" ] && break
  sleep 0.2
done
[ -z "$(window_containing ' - 3 ')" ] || fail "Escape did not close the save dialog"

kill -0 "$APP" 2>/dev/null || fail "the program ended"
quit_with_ctrl_q
echo "add images smoke: ok"
