# Sourced by the smoke tests.
#
#   RunInSandboxedX SCREEN BIN [PICTURE[:NAME] ...]     (the outer run)
#
# Runs the calling script again with OV_SMOKE_INNER=1 under a virtual X server of size SCREEN, in a private home
# and runtime folder (the run touches no real user's files and meets no real copy), with the given pictures copied
# into its Pictures folder; then exits with that run's code.
# The server picks its own free display number (two runs started at once never share one); a lost display is
# tried once more, from a new home.
#
# For the inner run: TITLE, fail, xdo, shot, im_convert, xwin, give_focus, window_named, wait_for, wait_gone,
# wait_until, wait_exit, start_main_window, close_add_dialog, quit_with_ctrl_q, end_program.
#
# Every wait here has a bound of about ten times what it takes on an idle machine (OV_SMOKE_SLOW multiplies
# them all); when one runs out the test fails at once with the shown windows and the program's log, never by
# waiting for ctest's limit.
SLOW="${OV_SMOKE_SLOW:-1}"

RunInSandboxedX() {
  local screen="$1" bin="$2"
  shift 2
  local tool
  for tool in Xvfb xdotool xwininfo import convert timeout; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps.sh installs it)"
  done
  SANDBOX="$(mktemp -d /tmp/ovsmoke-XXXXXX)"
  XVFB=""
  trap '[ -z "$XVFB" ] || kill "$XVFB" 2>/dev/null; rm -rf "$SANDBOX"' EXIT
  # A backstop below ctest's limit: the inner waits are bounded, so this only ends a run stuck elsewhere.
  local limit=$((400 * SLOW)) attempt rc=1 log picture display
  for attempt in 1 2; do
    # Every attempt starts from a new home: what a run that lost its display left there must not change what
    # the next one meets.
    rm -rf "$SANDBOX/home" "$SANDBOX/runtime"
    mkdir -p "$SANDBOX/home/.config" "$SANDBOX/home/.local/share" "$SANDBOX/home/.cache" "$SANDBOX/runtime"
    chmod 700 "$SANDBOX/runtime"
    for picture in "$@"; do
      mkdir -p "$SANDBOX/home/Pictures"
      cp "${picture%%:*}" "$SANDBOX/home/Pictures/$(basename "${picture#*:}")"
    done
    # The server takes a free display number itself and writes it once it accepts connections: two runs
    # that start at once never share a server.
    : >"$SANDBOX/display"
    Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$SANDBOX/display" 2>"$SANDBOX/xvfb.log" &
    XVFB=$!
    local end=$((SECONDS + 30 * SLOW))
    until [ -s "$SANDBOX/display" ]; do
      if ! kill -0 "$XVFB" 2>/dev/null || [ "$SECONDS" -ge "$end" ]; then
        cat "$SANDBOX/xvfb.log" >&2
        fail "the virtual X server did not start"
      fi
      sleep 0.1
    done
    display="$(head -n 1 "$SANDBOX/display")"
    set +e
    env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY -u XAUTHORITY OV_SMOKE_INNER=1 HOME="$SANDBOX/home" \
      XDG_CONFIG_HOME="$SANDBOX/home/.config" XDG_DATA_HOME="$SANDBOX/home/.local/share" \
      XDG_CACHE_HOME="$SANDBOX/home/.cache" XDG_RUNTIME_DIR="$SANDBOX/runtime" DISPLAY=":$display" \
      timeout -k 10 "$limit" bash "$0" "$bin"
    rc=$?
    set -e
    kill "$XVFB" 2>/dev/null || true
    wait "$XVFB" 2>/dev/null || true
    XVFB=""
    if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
      echo "FAIL: the run did not end within $limit s; the program's logs:" >&2
      for log in "$SANDBOX"/runtime/*.log; do
        [ -f "$log" ] && { echo "--- $log" >&2; tail -n 40 "$log" >&2; }
      done
      exit 1
    fi
    if [ $rc -eq 0 ] || ! grep -qs "could not connect to display" "$SANDBOX"/runtime/*.log; then
      exit $rc
    fi
    echo "display lost; trying again"
  done
  exit $rc
}

# The main window's title: the program's name and its version, as CMakeLists.txt names it.
TITLE="Quenvar Ostrevan $(sed -n 's/^project(ostrevan VERSION \([0-9.]*\).*/\1/p' \
  "$(dirname "${BASH_SOURCE[0]}")/../../../CMakeLists.txt")"
# The title of the add-files dialog that a start with the left panel hidden opens of itself.
ADD_TITLE="Add photos and videos to the time line"

# xdotool with a bound: a window that never takes the focus must not hold "windowfocus --sync" forever.
xdo() { timeout 20 xdotool "$@"; }
# The other outside tools with a bound too: a screenshot or a picture reading that hangs fails the test at once.
shot() { timeout 30 import -window root "$1"; }
im_convert() { timeout 30 convert "$@"; }
xwin() { timeout 10 xwininfo "$@"; }

# Whether the window ID has the keyboard; give_focus gives it the keyboard and waits (up to 10 s) until it has
# it, false when it never took it. Keys sent after that reach it in the order they are sent.
has_focus() { [ "$(timeout 5 xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
give_focus() {
  xdo windowfocus "$1" 2>/dev/null || true
  poll 10 has_focus "$1"
}

# What is on the screen when a test fails: every shown window with its title, and the end of each log of the
# run (the program's output goes to $XDG_RUNTIME_DIR/*.log).
show_state() {
  local id log
  echo "shown windows:" >&2
  for id in $(timeout 10 xdotool search --onlyvisible --name '.' 2>/dev/null); do
    echo "  $id \"$(timeout 5 xdotool getwindowname "$id" 2>/dev/null)\"" >&2
  done
  for log in "${XDG_RUNTIME_DIR:-/nonexistent}"/*.log; do
    [ -f "$log" ] && { echo "--- $log" >&2; tail -n 40 "$log" >&2; }
  done
  [ -n "${OV_SMOKE_FAIL_SHOT:-}" ] && shot "$OV_SMOKE_FAIL_SHOT" 2>/dev/null
  return 0
}

# Says why the test failed, with what is shown and logged, ends every program the test started and exits 1.
STARTED=()
fail() {
  echo "FAIL: $*" >&2
  if [ -n "${OV_SMOKE_INNER:-}" ]; then show_state; fi
  local p
  for p in ${APP:-} "${STARTED[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  exit 1
}

RequireXdotool() {
  command -v xdotool >/dev/null || fail "xdotool is missing (scripts/deps.sh installs it)"
}

# Polls (every 0.2 s, for up to SECONDS times SLOW) until the command succeeds; false when it never did.
poll() {
  local end=$((SECONDS + $1 * SLOW))
  shift
  while :; do
    "$@" && return 0
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}

# As poll, but the test fails with WHAT when the time runs out.
wait_until() {
  local seconds="$1" what="$2"
  shift 2
  poll "$seconds" "$@" || fail "$what (waited $((seconds * SLOW)) s)"
}

# The id of the shown window with exactly this title, empty when there is none.
window_named() {
  local id
  for id in $(timeout 10 xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
    echo "$id"
    return
  done
}
has_window() { [ -n "$(window_named "$1")" ]; }
has_no_window() { [ -z "$(window_named "$1")" ]; }

# The id of the window with this title once it is shown (within 20 s), empty when it never is.
wait_for() {
  local end=$((SECONDS + 20 * SLOW)) id
  while :; do
    id="$(window_named "$1")"
    [ -n "$id" ] && { echo "$id"; return; }
    [ "$SECONDS" -lt "$end" ] || return 0
    sleep 0.2
  done
}

# Waits (up to 20 s) until no shown window has this title; false when one still has.
wait_gone() { poll 20 has_no_window "$1"; }

# Waits up to SECONDS for the process PID (a child of this shell) to end and puts its exit code in EXIT_RC;
# when it does not end, the test fails with WHAT.
process_ended() { ! kill -0 "$1" 2>/dev/null; }
wait_exit() {
  local pid="$1" seconds="$2" what="$3"
  poll "$seconds" process_ended "$pid" || fail "$what (waited $((seconds * SLOW)) s)"
  set +e
  wait "$pid"
  EXIT_RC=$?
  set -e
}

# Starts the program $BIN (its output appended to $LOG): APP is its process, WIN its main window once shown.
# With the left panel hidden, as every start of these tests has it (the first start's default, kept by a
# normal close), the program opens its add-files dialog of itself once it has started: it is waited for and
# closed, so the main window has the keyboard and a close reaches it. "--no-add-dialog" for a start that has the
# left panel shown.
start_main_window() {
  "$BIN" >>"$LOG" 2>&1 &
  APP=$!
  WIN=""
  main_window_shown() {
    WIN="$(window_named "$TITLE")"
    [ -n "$WIN" ] && return 0
    kill -0 "$APP" 2>/dev/null || fail "the program ended before it showed its window"
    return 1
  }
  wait_until 30 "no main window appeared" main_window_shown
  [ "${1:-}" = "--no-add-dialog" ] || close_add_dialog
  give_focus "$WIN" || fail "the main window did not take the keyboard"
}

# Waits for the add-files dialog the start opens, closes it with Escape and waits until it has gone.
close_add_dialog() {
  local id
  id="$(wait_for "$ADD_TITLE")"
  [ -n "$id" ] || fail "the add-files dialog that a start with the left panel hidden opens did not show"
  xdo windowfocus --sync "$id" 2>/dev/null || xdo windowfocus "$id" 2>/dev/null || true
  xdo key Escape
  if ! wait_gone "$ADD_TITLE"; then
    # The first Escape may reach the dialog before it takes keys.
    xdo windowfocus "$id" 2>/dev/null || true
    xdo key Escape
    wait_gone "$ADD_TITLE" || fail "the add-files dialog did not close on Escape"
  fi
}

# Ctrl+Q in the main window $WIN ends the program $APP normally (exit 0), else the test fails.
quit_with_ctrl_q() {
  xdo windowfocus "$WIN" 2>/dev/null || true
  xdo key ctrl+q
  wait_exit "$APP" 20 "Ctrl+Q did not end the program"
  APP=""
  [ "$EXIT_RC" -eq 0 ] || fail "the program exited with $EXIT_RC"
}

# Ends the program $APP without its close (as a crash would, but with a TERM) and waits for it.
end_program() {
  kill "$APP" 2>/dev/null || true
  wait_exit "$APP" 20 "the program did not end on TERM"
  APP=""
}
