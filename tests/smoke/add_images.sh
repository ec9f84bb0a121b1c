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
  RunInSandboxedX 1600x1000 "$BIN" \
    "$FIXTURES"/cameras/Canon_40D.jpg:a.jpg "$FIXTURES"/cameras/Nikon_D70.jpg:b.JPG \
    "$FIXTURES"/cameras/Pentax_K10D.jpg:c.jpg
fi

LOG="$XDG_RUNTIME_DIR/add_images.log"
RequireXdotool

# The first shown window whose title contains the text.
window_containing() {
  xdo search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true
}

start_main_window
xdo key ctrl+o
ADD="$(wait_for "$ADD_TITLE")"
[ -n "$ADD" ] || fail "Ctrl+O opened no add dialog"
give_focus "$ADD" || fail "the add dialog did not take the keyboard"
[ -n "${OV_SMOKE_ADD_SHOT:-}" ] && shot "$OV_SMOKE_ADD_SHOT"
# The dialog starts in the pictures folder: the names alone find the files (one of them in capitals). The keys
# reach it in the order they are sent, Return after the names.
xdo type --delay 30 '"a.jpg" "b.JPG" "c.jpg"'
xdo key Return
wait_gone "$ADD_TITLE" || fail "the add dialog did not close"
# The files go on the time line as the dialog returns, before the window takes its next input.

# Save, beside the add button: its dialog counts the files of the time line.
xdo windowfocus "$WIN"
eval "$(xdo getwindowgeometry --shell "$WIN")"
SAVE=""
save_shown() { SAVE="$(window_containing ' - [0-9]* ')"; [ -n "$SAVE" ]; }
for dx in 345 355 335 365; do
  save_shown && break
  xdo mousemove $((X + dx)) $((Y + 21)) click 1
  poll 3 save_shown && break
done
[ -n "$SAVE" ] || fail "the save button opened no dialog"
SAVE_NAME="$(xdo getwindowname "$SAVE")"
case "$SAVE_NAME" in
  *" - 3 "*) ;;
  *) fail "the time line does not hold the three photos: the save dialog says \"$SAVE_NAME\"" ;;
esac

# Its folder button (the small button after the folder field, in the lower part) opens the folder choice.
eval "$(xdo getwindowgeometry --shell "$SAVE")"
FOLDER=""
folder_shown() { FOLDER="$(window_named "Select a folder")"; [ -n "$FOLDER" ]; }
xdo windowfocus "$SAVE"
for dy in $(seq $((HEIGHT - 60)) -10 40); do
  # Looked for before each click too, so a late folder choice is not clicked into.
  folder_shown && break
  xdo mousemove $((X + WIDTH - 30)) $((Y + dy)) click 1
  poll 1 folder_shown && break
done
[ -n "$FOLDER" ] || poll 10 folder_shown || true
[ -n "$FOLDER" ] || fail "the save dialog's folder button opened no folder choice"
give_focus "$FOLDER" || fail "the folder choice did not take the keyboard"
[ -n "${OV_SMOKE_FOLDER_SHOT:-}" ] && shot "$OV_SMOKE_FOLDER_SHOT"
xdo key Escape
wait_gone "Select a folder" || fail "Escape did not close the folder choice"
give_focus "$SAVE" || fail "the save dialog did not take the keyboard back"
xdo key Escape
save_gone() { [ -z "$(window_containing ' - 3 ')" ]; }
wait_until 20 "Escape did not close the save dialog" save_gone

kill -0 "$APP" 2>/dev/null || fail "the program ended"
quit_with_ctrl_q
echo "add images smoke: ok"
