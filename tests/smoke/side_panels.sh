#!/usr/bin/env bash
# The real program under a virtual X server: the tab buttons at the window's edges hide and show the side
# panels. The left panel (folder tree and photos) starts hidden on a first start and shows with its button;
# the right panel hides and comes back with its own.
# Usage: side_panels.sh PATH_TO_OSTREVAN (the camera files come from tests/fixtures)
# OV_SMOKE_PANELS_SHOT=panels.png keeps a screenshot with both panels shown.
set -euo pipefail
BIN="$(readlink -f "$1")"

. "$(dirname "$0")/lib/sandboxed_x.bash"
if [ -z "${OV_SMOKE_INNER:-}" ]; then
  FIXTURES="$(cd "$(dirname "$0")/../fixtures" && pwd)"
  RunInSandboxedX 1280x800 "$BIN" "$FIXTURES"/cameras/Canon_40D.jpg "$FIXTURES"/cameras/Nikon_D70.jpg
fi

LOG="$XDG_RUNTIME_DIR/panels.log"
SHOT="$XDG_RUNTIME_DIR/panels.png"
RequireXdotool

# How much the region w x h + x + y of a fresh screenshot varies (0: one flat colour).
variation() {
  shot "$SHOT"
  im_convert "$SHOT" -crop "$1" +repage -colorspace Gray -format "%[fx:standard_deviation]" info:
}
flat() { awk -v v="$1" 'BEGIN { exit !(v < 0.02) }'; }

start_main_window
eval "$(xdo getwindowgeometry --shell "$WIN")"
# The regions just inside each panel, below the headers and above the middle (where the empty time line
# shows its message).
LEFT="220x160+$((X + 30))+$((Y + 90))"
RIGHT="200x90+$((X + WIDTH - 230))+$((Y + 90))"

# Each change is waited for (with a bound): the panels come and go in a short animation.
is_flat() { V="$(variation "$1")"; flat "$V"; }
not_flat() { ! is_flat "$1"; }
is_flat "$LEFT" || fail "the left panel shows on a first start (variation $V)"
xdo mousemove $((X + 8)) $((Y + 50)) click 1
wait_until 20 "the left tab button did not show the folder tree and the photos (variation $V)" not_flat "$LEFT"
[ -n "${OV_SMOKE_PANELS_SHOT:-}" ] && cp "$SHOT" "$OV_SMOKE_PANELS_SHOT"

not_flat "$RIGHT" || fail "the right panel does not show (variation $V)"
xdo mousemove $((X + WIDTH - 8)) $((Y + 50)) click 1
wait_until 20 "the right tab button did not hide the right panel (variation $V)" is_flat "$RIGHT"
xdo mousemove $((X + WIDTH - 8)) $((Y + 50)) click 1
wait_until 20 "the right tab button did not bring the right panel back (variation $V)" not_flat "$RIGHT"

xdo mousemove $((X + 8)) $((Y + 50)) click 1
wait_until 20 "the left tab button did not hide the left panel (variation $V)" is_flat "$LEFT"

end_program
echo "smoke side_panels: ok"
