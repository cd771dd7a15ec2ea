#!/usr/bin/env bash
# End to end: start-up, the usage text, the error path and a normal end with
# Esc, driving the real binary on a virtual X display.
#   bash startup.sh <path to pakvel> <pakvel build dir (holds make_test_lec)>
#
# How the window is driven (reuse this in other scripts):
# - The X window exists, unmapped, from allegro_init on; it is mapped when the
#   graphics mode is set and unmapped by GFX_TEXT. "Window open" therefore
#   means "visible": xdotool search --onlyvisible --name "^$TITLE\$".
# - Keys: xdotool windowfocus <id> key <name> (XTEST to the focused window).
#   Keys sent before the program waits in readkey() are dropped, so a key is
#   sent again until the expected effect shows, under a generous deadline.
# - allegro_message shows its text with xmessage when it is on PATH (blocking
#   until dismissed) and on stdout otherwise. Runs with PATH set to an empty
#   directory read the exact text from stdout; runs with xmessage check what
#   the screen does while the message is up.
# - An xev log of the root window's children records when windows are mapped.
set -u

if [ $# -ne 2 ]; then
    echo "usage: $0 <pakvel> <build dir>" >&2
    exit 2
fi

source "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
run_in_own_display "$0" "$@"
wait_for_display

PAKVEL=$(realpath "$1")
BUILD=$(realpath "$2")
TITLE="Grelby Costume Ripper v1.5"
DEADLINE=60   # seconds for anything to happen; generous for a loaded machine

WORK=$(mktemp -d)
chmod 700 "$WORK"
mkdir "$WORK/no-xmessage-bin"
NO_XMESSAGE_PATH="$WORK/no-xmessage-bin"
failures=0

# Only children of this shell that have not been reaped: their ids cannot
# have been given to anyone else.
cleanup() {
    local pid
    for pid in $(jobs -p); do
        kill_tree "$pid"
    done
    rm -rf "$WORK"
}
trap cleanup EXIT

kill_tree() {
    local pid=$1 child
    for child in $(ps -o pid= --ppid "$pid" 2>/dev/null); do
        kill "$child" 2>/dev/null
    done
    kill "$pid" 2>/dev/null
}

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

alive() { kill -0 "$1" 2>/dev/null; }
dead() { ! alive "$1"; }

# wait_exit <pid>: sets RC to the exit code, or to 124 after killing the
# process at the deadline.
wait_exit() {
    local pid=$1
    if ! wait_until "$DEADLINE" dead "$pid"; then
        kill_tree "$pid"
        wait "$pid" 2>/dev/null
        RC=124
        return
    fi
    wait "$pid"
    RC=$?
}

visible_window() { visible_window_named "^$TITLE\$"; }
has_visible_window() { [ -n "$(visible_window)" ]; }
any_window() { window_named "^$TITLE\$"; }
message_box() { visible_window_named '^xmessage$'; }
has_message_box() { [ -n "$(message_box)" ]; }
hex() { printf '0x%x' "$1"; }

# "Map 0x..." / "Unmap 0x..." lines, in order, from the xev log after its
# first <lines> lines (X reuses window ids from one client to the next).
log_lines() { wc -l <"$WORK/xev.log"; }
window_events() {
    tail -n +$(($1 + 1)) "$WORK/xev.log" | awk '/^MapNotify event/ {kind="Map"; next}
         /^UnmapNotify event/ {kind="Unmap"; next}
         kind != "" { if (match($0, /window 0x[0-9a-f]+/)) print kind, substr($0, RSTART + 7, RLENGTH - 7); kind="" }' 
}

# Watch the root window's children being mapped; wait until the watcher is
# known to listen by seeing a property change of our own. A connection can
# still fail while a loaded server settles: start the watcher again then.
start_watcher() {
    stdbuf -oL xev -root -event substructure -event property >"$WORK/xev.log" 2>"$WORK/xev.err" &
    WATCHER=$!
}
probe_seen() {
    if dead "$WATCHER"; then
        wait "$WATCHER" 2>/dev/null
        start_watcher
    fi
    xprop -root -f PAKVEL_E2E_PROBE 8s -set PAKVEL_E2E_PROBE ready 2>/dev/null
    grep -q PropertyNotify "$WORK/xev.log"
}
start_watcher
if ! wait_until "$DEADLINE" probe_seen; then
    display_works || exit 75
    echo "FAIL: the X event watcher did not start: $(cat "$WORK/xev.err")"
    exit 1
fi

"$BUILD/make_test_lec" "$WORK/valid.lec" || { echo "FAIL: cannot write the test file"; exit 1; }
mkdir "$WORK/dir with blanks"
cp "$WORK/valid.lec" "$WORK/dir with blanks/my costumes.lec"
: >"$WORK/empty.lec"

# ---- messages on the console: exact text and exit code ----

# console_case <name> <expected text> <expected exit code> [args...]
console_case() {
    local name=$1 text=$2 code=$3
    shift 3
    local out="$WORK/out.txt"
    (cd "$WORK" && PATH="$NO_XMESSAGE_PATH" exec "$PAKVEL" "$@") >"$out" 2>"$WORK/err.txt" &
    local pid=$!
    wait_exit "$pid"
    [ "$RC" = "$code" ] || fail "$name: exit code $RC, expected $code"
    printf '%s' "$text" >"$WORK/expected.txt"
    cmp -s "$out" "$WORK/expected.txt" || fail "$name: printed '$(cat "$out")', expected '$text'"
}

console_case "no argument" $'Syntax is pakvel <lecfile>\n' 1
console_case "two arguments" $'Syntax is pakvel <lecfile>\n' 1 "$WORK/valid.lec" "$WORK/valid.lec"
console_case "missing file" $'Cannot open LEC file\n' 1 "$WORK/no such file.lec"
console_case "empty file" $'This is not a valid LEC file\n' 1 "$WORK/empty.lec"

# ---- messages in xmessage: what the screen shows around them ----

# message_box_case <name> <text> <window expected before the message: yes|no> [args...]
message_box_case() {
    local name=$1 text=$2 window_before=$3
    shift 3
    local log_start
    log_start=$(log_lines)
    (cd "$WORK" && exec "$PAKVEL" "$@") >"$WORK/out.txt" 2>&1 &
    local pid=$!
    if ! wait_until "$DEADLINE" has_message_box; then
        fail "$name: no message box appeared"
        kill_tree "$pid"
        return
    fi
    local box
    box=$(message_box)
    # xev may lag behind the server: once the box's own mapping is logged,
    # everything that happened before it is logged too.
    box_logged() { window_events "$log_start" | grep -q "^Map $(hex "$box")\$"; }
    wait_until "$DEADLINE" box_logged || fail "$name: the message box's mapping was not seen"
    has_visible_window && fail "$name: the window is still visible while the message is shown"
    local events
    events=$(window_events "$log_start")
    if [ "$window_before" = yes ]; then
        local win box_line win_map win_unmap
        win=$(any_window)
        box_line=$(grep -n "^Map $(hex "$box")\$" <<<"$events" | head -1 | cut -d: -f1)
        if [ -z "$win" ] || [ -z "$box_line" ]; then
            fail "$name: the program's window is not known to X"
        else
            win_map=$(grep -n "^Map $(hex "$win")\$" <<<"$events" | head -1 | cut -d: -f1)
            win_unmap=$(grep -n "^Unmap $(hex "$win")\$" <<<"$events" | head -1 | cut -d: -f1)
            [ -n "$win_map" ] && [ "$win_map" -lt "$box_line" ] ||
                fail "$name: the window was not opened before the message"
            [ -n "$win_unmap" ] && [ "$win_unmap" -lt "$box_line" ] ||
                fail "$name: the window was not closed before the message"
        fi
    else
        local others
        others=$(grep "^Map " <<<"$events" | grep -v "^Map $(hex "$box")\$")
        [ -z "$others" ] || fail "$name: a window was opened: $(tr '\n' ' ' <<<"$others")"
    fi
    ps -o args= --ppid "$pid" | grep -qF -- "$text" || fail "$name: the message box does not show '$text'"
    # Dismiss the box (Return is its default button); repeat until it is gone.
    dismissed() {
        xdotool windowfocus "$box" key Return 2>/dev/null
        sleep 0.2
        ! has_message_box
    }
    wait_until "$DEADLINE" dismissed || fail "$name: the message box could not be dismissed"
    wait_exit "$pid"
    [ "$RC" = 1 ] || fail "$name: exit code $RC, expected 1"
}

message_box_case "no argument, message box" "Syntax is pakvel <lecfile>" no
message_box_case "two arguments, message box" "Syntax is pakvel <lecfile>" no "$WORK/valid.lec" "$WORK/valid.lec"
message_box_case "missing file, message box" "Cannot open LEC file" yes "$WORK/no such file.lec"

# ---- a valid file: the browser, left with Esc ----

(cd "$WORK" && PATH="$NO_XMESSAGE_PATH" exec "$PAKVEL" "$WORK/dir with blanks/my costumes.lec") \
    >"$WORK/out.txt" 2>"$WORK/err.txt" &
pid=$!
# Until it has ended, press Esc in its window about once a second.
press_escape_until_gone() {
    dead "$pid" && return 0
    local w
    w=$(visible_window)
    [ -n "$w" ] && xdotool windowfocus "$w" key Escape 2>/dev/null
    sleep 1
    dead "$pid"
}
if wait_until "$DEADLINE" press_escape_until_gone; then
    wait "$pid"
    rc=$?
    [ "$rc" = 0 ] || fail "valid file: exit code $rc, expected 0 (printed '$(cat "$WORK/out.txt")')"
    [ -s "$WORK/out.txt" ] && fail "valid file: unexpected message '$(cat "$WORK/out.txt")'"
else
    kill_tree "$pid"
    fail "valid file: the program did not end after Esc"
fi

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all start-up checks passed"
exit 0
