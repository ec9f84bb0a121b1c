#!/usr/bin/env bash
# The real program under a virtual X server draws its main window in its dark look: the window as a whole, its
# tool bar and its menus are dark, with photos in the browser.
# Usage: dark_look.sh PATH_TO_OSTREVAN
# OV_SMOKE_LOOK_SHOT=look.png keeps the screenshot of the main window.
set -euo pipefail
BIN="$(readlink -f "$1")"

. "$(dirname "$0")/lib/sandboxed_x.bash"
if [ -z "${OV_SMOKE_INNER:-}" ]; then
  RunInSandboxedX 1280x800 300 71 "$BIN" /work/shared/fixtures/cameras/Canon_40D.jpg /work/shared/fixtures/cameras/Nikon_D70.jpg
fi

TITLE="Quenvar Ostrevan 1.0"
LOG="$XDG_RUNTIME_DIR/look.log"
SHOT="${OV_SMOKE_LOOK_SHOT:-$XDG_RUNTIME_DIR/look.png}"
fail() {
  echo "FAIL: $*" >&2
  [ -n "${APP:-}" ] && kill "$APP" 2>/dev/null
  exit 1
}
command -v xdotool >/dev/null || fail "xdotool is missing (scripts/deps.sh installs it)"

# Mean grey level (0 black .. 1 white) of the region w x h + x + y of the screenshot.
mean_grey() { convert "$SHOT" -crop "$1" +repage -colorspace Gray -format "%[fx:mean]" info:; }
darker_than() { awk -v m="$1" -v l="$2" 'BEGIN { exit !(m < l) }'; }

"$BIN" >"$LOG" 2>&1 &
APP=$!
WIN=""
for _ in $(seq 1 50); do
  WIN="$(xdotool search --onlyvisible --name "^$TITLE\$" 2>/dev/null | head -n1 || true)"
  [ -n "$WIN" ] && break
  sleep 0.2
done
[ -n "$WIN" ] || { cat "$LOG" >&2; fail "no main window appeared"; }
sleep 2
eval "$(xdotool getwindowgeometry --shell "$WIN")"
import -window root "$SHOT"

WHOLE="$(mean_grey "${WIDTH}x${HEIGHT}+${X}+${Y}")"
darker_than "$WHOLE" 0.4 || fail "the main window is light (mean grey $WHOLE)"
BAR="$(mean_grey "${WIDTH}x20+${X}+$((Y + 2))")"
darker_than "$BAR" 0.45 || fail "the tool bar is light (mean grey $BAR)"

# The first menu of the menu bar opens dark.
xdotool mousemove $((X + 25)) $((Y + 20)) click 1
sleep 1
import -window root "$SHOT"
MENU="$(mean_grey "200x60+$((X + 10))+$((Y + 45))")"
xdotool key Escape
darker_than "$MENU" 0.45 || fail "the open menu is light (mean grey $MENU)"

kill "$APP"
wait "$APP" 2>/dev/null || true
echo "smoke dark_look: ok (window $WHOLE, tool bar $BAR, menu $MENU)"
