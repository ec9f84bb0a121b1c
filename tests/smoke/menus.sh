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
  RunInSandboxedX 1280x800 300 41 "$BIN"
fi

LOG="$XDG_RUNTIME_DIR/menus.log"
RequireXdotool

# The program's shown windows straight under the root besides the main window: its open menus.
popups() {
  local n=0 id
  for id in $(xwininfo -root -children | grep -F '"ostrevan": ("ostrevan"' | awk '{print $1}'); do
    xwininfo -id "$id" | grep -q 'Map State: IsViewable' && n=$((n + 1))
  done
  echo "$n"
}

"$BIN" >"$LOG" 2>&1 &
APP=$!
WIN=""
for _ in $(seq 1 100); do
  WIN="$(xwininfo -root -tree | grep -F "\"$TITLE\"" | awk '{print $1}' | head -n1 || true)"
  [ -n "$WIN" ] && break
  kill -0 "$APP" 2>/dev/null || { cat "$LOG" >&2; fail "the program ended early"; }
  sleep 0.2
done
[ -n "$WIN" ] || fail "no main window appeared"
close_add_dialog
sleep 1
xdotool windowfocus "$WIN"
sleep 0.3

for key in alt+f alt+e; do
  BEFORE="$(popups)"
  xdotool key "$key"
  OPENED=""
  for _ in $(seq 1 20); do
    [ "$(popups)" -gt "$BEFORE" ] && { OPENED=1; break; }
    sleep 0.1
  done
  [ -n "$OPENED" ] || fail "$key opened no menu"
  if [ "$key" = alt+f ] && [ -n "${OV_SMOKE_MENU_SHOT:-}" ]; then import -window root "$OV_SMOKE_MENU_SHOT"; fi
  xdotool key Escape
  sleep 0.2
  xdotool key Escape
  sleep 0.3
done

# Help > About: the last item of the Help menu opens the about box; Escape closes it again.
aboutbox() { xwininfo -root -tree | grep -F '"About Quenvar Ostrevan"' | grep -c 'ostrevan' || true; }
xdotool windowfocus "$WIN"
xdotool key alt+h
sleep 0.5
xdotool key Up
sleep 0.2
xdotool key Return
SHOWN=""
for _ in $(seq 1 20); do
  [ "$(aboutbox)" -gt 0 ] && { SHOWN=1; break; }
  sleep 0.1
done
[ -n "$SHOWN" ] || fail "Help > About opened no about box"
sleep 0.3
if [ -n "${OV_SMOKE_ABOUT_SHOT:-}" ]; then import -window root "$OV_SMOKE_ABOUT_SHOT"; fi
xdotool key Escape
for _ in $(seq 1 20); do
  [ "$(aboutbox)" -eq 0 ] && { SHOWN=""; break; }
  sleep 0.1
done
[ -z "$SHOWN" ] || fail "Escape did not close the about box"

# Ctrl+Q: the program closes as from its window and records a normal end.
quit_with_ctrl_q
grep -q '^UbNormalClose=0' "$XDG_DATA_HOME/Quenvar/Ostrevan/1/qp.ini" || fail "UbNormalClose is not 0 after Ctrl+Q"
echo "smoke menus: ok"
