#!/usr/bin/env bash
# The real program under a virtual X server, driven from the keyboard: Alt+F and Alt+E open the File and Edit
# menus, Escape closes them, Help > About opens the about box and Escape closes it, and Ctrl+Q ends the
# program normally.
# Usage: menus.sh PATH_TO_OSTREVAN
# OV_SMOKE_MENU_SHOT=menu.png keeps a screenshot of the open File menu, OV_SMOKE_ABOUT_SHOT=about.png one of the
# about box.
set -euo pipefail
BIN="$(readlink -f "$1")"

. "$(dirname "$0")/lib/sandboxed_x.bash"
if [ -z "${OV_SMOKE_INNER:-}" ]; then
  RunInSandboxedX 1280x800 "$BIN"
fi

LOG="$XDG_RUNTIME_DIR/menus.log"
RequireXdotool

# The program's shown windows straight under the root besides the main window: its open menus.
popups() {
  local n=0 id
  for id in $(xwin -root -children | grep -F '"ostrevan": ("ostrevan"' | awk '{print $1}'); do
    xwin -id "$id" | grep -q 'Map State: IsViewable' && n=$((n + 1))
  done
  echo "$n"
}

start_main_window
more_popups_than() { [ "$(popups)" -gt "$1" ]; }
no_more_popups_than() { [ "$(popups)" -le "$1" ]; }

for key in alt+f alt+e; do
  BEFORE="$(popups)"
  xdo windowfocus "$WIN"
  xdo key "$key"
  wait_until 10 "$key opened no menu" more_popups_than "$BEFORE"
  if [ "$key" = alt+f ] && [ -n "${OV_SMOKE_MENU_SHOT:-}" ]; then shot "$OV_SMOKE_MENU_SHOT"; fi
  # The first Escape closes the menu, the second leaves the menu bar.
  xdo key Escape
  wait_until 10 "Escape did not close the menu of $key" no_more_popups_than "$BEFORE"
  xdo key Escape
done

# Help > About: the last item of the Help menu opens the about box; Escape closes it again.
ABOUT="About Quenvar Ostrevan"
BEFORE="$(popups)"
xdo windowfocus "$WIN"
xdo key alt+h
wait_until 10 "Alt+H opened no menu" more_popups_than "$BEFORE"
xdo key Up Return
ID="$(wait_for "$ABOUT")"
[ -n "$ID" ] || fail "Help > About opened no about box"
if [ -n "${OV_SMOKE_ABOUT_SHOT:-}" ]; then shot "$OV_SMOKE_ABOUT_SHOT"; fi
xdo windowfocus "$ID" 2>/dev/null || true
xdo key Escape
wait_gone "$ABOUT" || fail "Escape did not close the about box"

# Ctrl+Q: the program closes as from its window and records a normal end.
quit_with_ctrl_q
grep -q '^UbNormalClose=0' "$XDG_DATA_HOME/Quenvar/Ostrevan/1/qp.ini" || fail "UbNormalClose is not 0 after Ctrl+Q"
echo "smoke menus: ok"
