#!/usr/bin/env bash
# The real program under a virtual X server with photos in the pictures folder: a click on the browser, End and
# Enter open the viewer on the last photo, Left steps to the one before, Escape closes the viewer, and a double
# click on a thumbnail opens it again.
# Usage: viewer.sh PATH_TO_OSTREVAN (the camera files come from tests/fixtures)
# OV_SMOKE_VIEWER_SHOT=viewer.png keeps a screenshot of the open viewer.
set -euo pipefail
BIN="$(readlink -f "$1")"

. "$(dirname "$0")/lib/sandboxed_x.bash"
if [ -z "${OV_SMOKE_INNER:-}" ]; then
  FIXTURES="$(cd "$(dirname "$0")/../fixtures" && pwd)"
  # Copies of real camera files; the names fix their order in the browser.
  RunInSandboxedX 1600x1000 "$BIN" \
    "$FIXTURES"/cameras/Canon_PowerShot_S40.jpg:a_canon.jpg \
    "$FIXTURES"/orientation/landscape_6.jpg:b_rotated.jpg "$FIXTURES"/cameras/Nikon_D70.jpg:c_nikon.jpg
fi

LOG="$XDG_RUNTIME_DIR/viewer.log"
PICS="$HOME/Pictures"
RequireXdotool

start_main_window
eval "$(xdo getwindowgeometry --shell "$WIN")"
# A first start hides the left panel; its tab button at the window's left edge, below the tool bar, shows it.
xdo mousemove $((X + 8)) $((Y + 50)) click 1
# The browser strip is the left panel's column beside the folder tree: a click there gives it the keyboard,
# End goes to its last photo and Enter opens it (the window takes them in the order they are sent). A few points
# are tried, so a wider tree does not matter, and they are tried again while the panel and its folder are still
# coming up.
V=""
viewer_shown() { V="$(window_named "$PICS/c_nikon.jpg")"; [ -n "$V" ]; }
open_last() {
  local dx
  for dx in 237 260 300 200 340; do
    viewer_shown && return 0
    BX=$((X + dx))
    BY=$((Y + 119))
    xdo mousemove "$BX" "$BY" click 1
    xdo key End
    xdo key Return
    poll 2 viewer_shown && return 0
  done
  return 1
}
wait_until 60 "Enter opened no viewer for c_nikon.jpg" open_last
xdo windowfocus --sync "$V" 2>/dev/null || xdo windowfocus "$V" 2>/dev/null || true
xdo key Left
[ -n "$(wait_for "$PICS/b_rotated.jpg")" ] || fail "Left did not step to the previous photo"
[ -n "${OV_SMOKE_VIEWER_SHOT:-}" ] && shot "$OV_SMOKE_VIEWER_SHOT"
xdo windowfocus --sync "$V" 2>/dev/null || true
xdo key Escape
wait_gone "$PICS/b_rotated.jpg" || fail "Escape did not close the viewer"
# A double click on the thumbnail under the pointer opens it again.
xdo mousemove "$BX" "$BY" click --repeat 2 --delay 80 1
viewer_of_pics() { xdo search --onlyvisible --name "^$PICS/" 2>/dev/null | head -n1 || true; }
some_viewer() { [ -n "$(viewer_of_pics)" ]; }
no_viewer() { [ -z "$(viewer_of_pics)" ]; }
wait_until 20 "a double click opened no viewer" some_viewer
xdo windowfocus --sync "$(viewer_of_pics)" 2>/dev/null || true
xdo key Escape
wait_until 20 "Escape did not close the viewer the second time" no_viewer
kill -0 "$APP" 2>/dev/null || fail "the program ended while viewing"
quit_with_ctrl_q
echo "viewer smoke: ok"
