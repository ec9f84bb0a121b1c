#!/usr/bin/env bash
# The real program under a virtual X server draws its main window in its dark look: the window as a whole, its
# tool bar and its menus are dark, with photos in the browser.
# Usage: dark_look.sh PATH_TO_OSTREVAN (the camera files come from tests/fixtures)
# OV_SMOKE_LOOK_SHOT=look.png keeps the screenshot of the main window.
set -euo pipefail
BIN="$(readlink -f "$1")"

. "$(dirname "$0")/lib/sandboxed_x.bash"
if [ -z "${OV_SMOKE_INNER:-}" ]; then
  FIXTURES="$(cd "$(dirname "$0")/../fixtures" && pwd)"
  RunInSandboxedX 1280x800 "$BIN" "$FIXTURES"/cameras/Canon_40D.jpg "$FIXTURES"/cameras/Nikon_D70.jpg
fi

LOG="$XDG_RUNTIME_DIR/look.log"
SHOT="${OV_SMOKE_LOOK_SHOT:-$XDG_RUNTIME_DIR/look.png}"
RequireXdotool

# Mean grey level (0 black .. 1 white) of the region w x h + x + y of the screenshot.
mean_grey() { im_convert "$SHOT" -crop "$1" +repage -colorspace Gray -format "%[fx:mean]" info:; }
darker_than() { awk -v m="$1" -v l="$2" 'BEGIN { exit !(m < l) }'; }

start_main_window
eval "$(xdo getwindowgeometry --shell "$WIN")"
shot "$SHOT"

WHOLE="$(mean_grey "${WIDTH}x${HEIGHT}+${X}+${Y}")"
darker_than "$WHOLE" 0.4 || fail "the main window is light (mean grey $WHOLE)"
BAR="$(mean_grey "${WIDTH}x20+${X}+$((Y + 2))")"
darker_than "$BAR" 0.45 || fail "the tool bar is light (mean grey $BAR)"

# The first menu of the menu bar opens dark (its window is waited for before the screenshot).
menu_shown() {
  local id
  for id in $(xwin -root -children | grep -F '"ostrevan": ("ostrevan"' | awk '{print $1}'); do
    [ "$id" = "$(printf '0x%x' "$WIN")" ] && continue
    xwin -id "$id" | grep -q 'Map State: IsViewable' && return 0
  done
  return 1
}
xdo mousemove $((X + 25)) $((Y + 20)) click 1
wait_until 10 "a click on the first menu opened no menu" menu_shown
# A menu just mapped may not be drawn yet: looked at until it is dark, or for long enough to say it is light.
menu_dark() {
  shot "$SHOT"
  MENU="$(mean_grey "200x60+$((X + 10))+$((Y + 45))")"
  darker_than "$MENU" 0.45
}
poll 10 menu_dark || fail "the open menu is light (mean grey $MENU)"
xdo key Escape

end_program
echo "smoke dark_look: ok (window $WHOLE, tool bar $BAR, menu $MENU)"
