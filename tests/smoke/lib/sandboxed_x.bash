# Sourced by the smoke tests.
#
#   TITLE, fail MESSAGE, RequireXdotool, window_named TITLE, wait_for TITLE  (for the inner run)
#
#   RunInSandboxedX SCREEN FIRST_DISPLAY STEP BIN [PICTURE[:NAME] ...]
#
# Runs the calling script again with OV_SMOKE_INNER=1 under a virtual X server of size SCREEN, in a private home
# and runtime folder (the run touches no real user's files and meets no real copy), with the given pictures copied
# into its Pictures folder; then exits with that run's code.
# Display numbers are searched from a point of our own (FIRST_DISPLAY, moved by STEP per attempt): two runs that
# both start at the default can pick the same number, and the loser talks to the other one's server. A lost
# display is tried once more.
RunInSandboxedX() {
  local screen="$1" first="$2" step="$3" bin="$4"
  shift 4
  local tool
  for tool in xvfb-run xdotool import convert; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps.sh installs it)"
  done
  SANDBOX="$(mktemp -d /tmp/ovsmoke-XXXXXX)"
  trap 'rm -rf "$SANDBOX"' EXIT
  mkdir -p "$SANDBOX/home/.config" "$SANDBOX/home/.local/share" "$SANDBOX/home/.cache" "$SANDBOX/runtime"
  chmod 700 "$SANDBOX/runtime"
  local picture
  for picture in "$@"; do
    mkdir -p "$SANDBOX/home/Pictures"
    cp "${picture%%:*}" "$SANDBOX/home/Pictures/$(basename "${picture#*:}")"
  done
  local attempt rc=1
  for attempt in 1 2; do
    set +e
    env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY OV_SMOKE_INNER=1 HOME="$SANDBOX/home" \
      XDG_CONFIG_HOME="$SANDBOX/home/.config" XDG_DATA_HOME="$SANDBOX/home/.local/share" \
      XDG_CACHE_HOME="$SANDBOX/home/.cache" XDG_RUNTIME_DIR="$SANDBOX/runtime" \
      xvfb-run -a -n $((first + ($$ + attempt * step) % 600)) -s "-screen 0 ${screen}x24" bash "$0" "$bin"
    rc=$?
    set -e
    if [ $rc -eq 0 ] || ! grep -qs "could not connect to display" "$SANDBOX"/runtime/*.log; then
      exit $rc
    fi
    echo "display lost; trying again"
    rm -rf "$SANDBOX/runtime" && mkdir -p "$SANDBOX/runtime" && chmod 700 "$SANDBOX/runtime"
  done
  exit $rc
}

# The main window's title: the program's name and its version, as CMakeLists.txt names it.
TITLE="Quenvar Ostrevan $(sed -n 's/^project(ostrevan VERSION \([0-9.]*\).*/\1/p' \
  "$(dirname "${BASH_SOURCE[0]}")/../../../CMakeLists.txt")"

# Says why the test failed, ends the program started as $APP (if any) and exits with 1.
fail() {
  echo "FAIL: $*" >&2
  [ -n "${APP:-}" ] && kill "$APP" 2>/dev/null
  exit 1
}

RequireXdotool() {
  command -v xdotool >/dev/null || fail "xdotool is missing (scripts/deps.sh installs it)"
}

# The id of the shown window with exactly this title, empty when there is none.
window_named() {
  local id
  for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
    echo "$id"
    return
  done
}

# Starts the program $BIN (its output appended to $LOG): APP is its process, WIN its main window once shown,
# with the add-files dialog of a start with the left panel hidden closed again.
start_main_window() {
  "$BIN" >>"$LOG" 2>&1 &
  APP=$!
  WIN="$(wait_for "$TITLE")"
  [ -n "$WIN" ] || { cat "$LOG" >&2; fail "no main window appeared"; }
  close_add_dialog
  sleep 2
}

# Waits (up to 10 s) until no shown window has this title; false when one still has.
wait_gone() {
  for _ in $(seq 1 50); do
    [ -z "$(window_named "$1")" ] && return 0
    sleep 0.2
  done
  return 1
}

# Ctrl+Q in the main window $WIN ends the program $APP normally (exit 0), else the test fails with its log $LOG.
quit_with_ctrl_q() {
  xdotool windowfocus "$WIN"
  xdotool key ctrl+q
  for _ in $(seq 1 50); do
    kill -0 "$APP" 2>/dev/null || break
    sleep 0.2
  done
  if kill -0 "$APP" 2>/dev/null; then fail "Ctrl+Q did not end the program"; fi
  set +e
  wait "$APP"
  local rc=$?
  set -e
  APP=""
  [ "$rc" -eq 0 ] || { cat "$LOG" >&2; fail "the program exited with $rc"; }
}

# With the left panel hidden (as at a first start) the program opens its add-files dialog once it has
# started; this closes it with Escape (waiting up to 5 s for it) so that the main window has the keyboard.
ADD_TITLE="Add photos and videos to the time line"
close_add_dialog() {
  local id="" i
  for i in $(seq 1 25); do
    id="$(window_named "$ADD_TITLE")"
    [ -n "$id" ] && break
    sleep 0.2
  done
  [ -n "$id" ] || return 0
  xdotool windowfocus --sync "$id" 2>/dev/null || xdotool windowfocus "$id" 2>/dev/null || true
  xdotool key Escape
  for i in $(seq 1 25); do
    [ -z "$(window_named "$ADD_TITLE")" ] && return 0
    sleep 0.2
  done
  fail "the add-files dialog did not close on Escape"
}

# The id of the window with this title once it is shown (within 10 s), empty when it never is.
wait_for() {
  local id=""
  for _ in $(seq 1 50); do
    id="$(window_named "$1")"
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.2
  done
}
