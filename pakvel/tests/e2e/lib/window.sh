# Shared by the scripts that drive one running pakvel through its window:
# their arguments checked, a virtual display of their own, a private work
# folder removed at exit holding the fixtures (in $WORK/fx), pakvel started
# on a fixture, its window found, its pixels looked at, keys sent.
#   source lib/window.sh "$@"     (the script's own arguments)
# Sets PAKVEL, BUILD, STEP_LIMIT, TRIES, WORK, PID and WID; navigate and save
# drive the browser and keep VIEW, the hash of what it shows.

if [ $# -ne 2 ]; then
    echo "usage: $0 <pakvel> <pakvel build dir>" >&2
    exit 2
fi
PAKVEL=$(realpath "$1")
BUILD=$(realpath "$2")

source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
run_in_own_display "$0" "$PAKVEL" "$BUILD"
wait_for_display

STEP_LIMIT=15   # seconds to wait for one key's effect before sending it again
TRIES=4

for tool in xdotool xwd xdpyinfo convert md5sum; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done

WORK=$(mktemp -d)   # private (0700)
PID=""
WID=""
cleanup() {
    if [ -n "$PID" ] && kill -0 "$PID" 2>/dev/null; then
        kill "$PID" 2>/dev/null || true
        wait "$PID" 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT

"$BUILD/make_browse_fixture" "$WORK/fx"

fail() {
    echo "FAIL: $*" >&2
    echo "files in the run directory:" >&2
    ls -l "$WORK/run" >&2 || true
    if [ -s "$WORK/pakvel.log" ]; then
        echo "pakvel said:" >&2
        cat "$WORK/pakvel.log" >&2
    fi
    exit 1
}

# start_pakvel <pakvel> <file.lec>: runs it in $WORK/run, its output in
# $WORK/pakvel.log, and waits for its window. Without xmessage on its PATH,
# Allegro prints any message on stdout instead of opening a window that
# waits for a click.
start_pakvel() {
    mkdir -p "$WORK/run" "$WORK/empty-path"
    cd "$WORK/run"
    PATH="$WORK/empty-path" "$1" "$2" >"$WORK/pakvel.log" 2>&1 &
    PID=$!
    for _ in $(seq 1 300); do
        alive || fail "pakvel ended before its window appeared"
        WID=$(visible_window_named '^Grelby Costume Ripper v1\.5$' || true)
        [ -n "$WID" ] && break
        sleep 0.2
    done
    [ -n "$WID" ] || fail "no window titled 'Grelby Costume Ripper v1.5'"
    xdotool windowfocus --sync "$WID" || fail "cannot focus the window"
}

alive() { kill -0 "$PID" 2>/dev/null; }

shot_hash() { xwd -id "$WID" -silent 2>/dev/null | md5sum | cut -d' ' -f1; }

# Hex colour of one window pixel, from a fresh screenshot.
pixel() {
    xwd -id "$WID" -silent >"$WORK/shot.xwd" 2>/dev/null
    convert "$WORK/shot.xwd" -crop "1x1+$1+$2" -depth 8 txt:- | tail -n 1 |
        grep -o '#[0-9A-Fa-f]\{6\}' | tr -d '#' | tr 'A-F' 'a-f'
}

# Polls until the window shows a picture different from $1 that stays the
# same over two looks; prints its hash. Fails after $2 seconds.
wait_new_picture() {
    local old=$1 limit=$2 start h prev=""
    start=$SECONDS
    while :; do
        alive || return 1
        h=$(shot_hash)
        if [ "$h" != "$old" ] && [ "$h" = "$prev" ]; then
            echo "$h"
            return 0
        fi
        prev=$h
        [ $((SECONDS - start)) -lt "$limit" ] || return 1
        sleep 0.1
    done
}

# The window shows the picture with hash $1, or pakvel has ended.
picture_is_or_gone() { ! alive || [ "$(shot_hash)" = "$1" ]; }

key() { xdotool key --clearmodifiers "$1"; }

# Waits for the browser's first view (the window is black until it is drawn;
# the white lines mark it) to settle. Sets VIEW to its hash.
wait_first_view() {
    for _ in $(seq 1 300); do
        alive || fail "pakvel ended before showing a costume"
        [ "$(pixel 320 288)" = "ffffff" ] && break
        sleep 0.2
    done
    VIEW=$(wait_new_picture "none" 60) || fail "the first view never settled"
}

# Until the window shows the picture with hash $1; fails after $2 seconds,
# or as soon as pakvel has ended.
wait_picture_is() { wait_until "$2" picture_is_or_gone "$1" && alive; }

file_or_gone() { [ -e "$1" ] || ! alive; }
wait_file() { wait_until "$2" file_or_gone "$1" && [ -e "$1" ]; }

# A navigation key: the view must change. Sets VIEW to the new view's hash.
navigate() {
    local k=$1 h
    for _ in $(seq 1 $TRIES); do
        key "$k"
        if h=$(wait_new_picture "$VIEW" $STEP_LIMIT); then
            VIEW=$h
            return 0
        fi
        alive || fail "pakvel ended after $k"
    done
    fail "the view did not change after $k"
}

# A save key: the last file it writes appears, the alert covers the view,
# Return closes it and the view is back unchanged.
save() {
    local k=$1 last=$2 shown=""
    for _ in $(seq 1 $TRIES); do
        key "$k"
        if wait_file "$last" $STEP_LIMIT; then
            shown=1
            break
        fi
        alive || fail "pakvel ended after $k"
    done
    [ -n "$shown" ] || fail "$k did not write $last"
    ALERT=$(wait_new_picture "$VIEW" $STEP_LIMIT) || fail "no alert after $k"
    for _ in $(seq 1 $TRIES); do
        key Return
        wait_picture_is "$VIEW" $STEP_LIMIT && return 0
        alive || fail "pakvel ended while its alert was open"
    done
    fail "the alert after $k did not close, or did not leave the view as it was"
}

# Esc ends pakvel, which must exit with status 0.
quit_with_escape() {
    key Escape
    wait_until 30 bash -c "! kill -0 $PID 2>/dev/null" || fail "pakvel did not end on Esc"
    local rc=0
    wait "$PID" || rc=$?
    PID=""
    [ "$rc" -eq 0 ] || fail "pakvel ended with exit code $rc after Esc"
}
