#!/usr/bin/env bash
# End to end: started where no X display can be had, the program says why in
# one line on standard error, touches no file and ends with exit code 1.
# Runs without any display of its own.
#   bash no_display.sh <path to pakvel> <pakvel build dir (holds make_test_lec)>
set -u

if [ $# -ne 2 ]; then
    echo "usage: $0 <pakvel> <build dir>" >&2
    exit 2
fi
PAKVEL=$(realpath "$1")
BUILD=$(realpath "$2")

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$BUILD/make_test_lec" "$WORK/valid.lec" || { echo "FAIL: cannot write the test file"; exit 1; }
mkdir "$WORK/run"
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# A display number nobody serves: no socket for it on this machine.
unserved=64999
while [ -e "/tmp/.X11-unix/X$unserved" ]; do unserved=$((unserved - 1)); done

# no_display_case <name> <display: "unset" or its value> <expected stderr> [args...]
no_display_case() {
    local name=$1 display=$2 expected=$3
    shift 3
    local rc=0
    if [ "$display" = unset ]; then
        (cd "$WORK/run" && exec env -u DISPLAY timeout 60 "$PAKVEL" "$@") >"$WORK/out" 2>"$WORK/err" || rc=$?
    else
        (cd "$WORK/run" && DISPLAY=$display exec timeout 60 "$PAKVEL" "$@") >"$WORK/out" 2>"$WORK/err" || rc=$?
    fi
    [ "$rc" = 1 ] || fail "$name: exit code $rc, expected 1"
    printf '%s' "$expected" >"$WORK/expected"
    cmp -s "$WORK/err" "$WORK/expected" ||
        fail "$name: standard error held '$(cat "$WORK/err")', expected '$expected'"
    [ -s "$WORK/out" ] && fail "$name: printed '$(cat "$WORK/out")' on standard output"
    [ -z "$(ls -A "$WORK/run")" ] || fail "$name: left files behind: $(ls -A "$WORK/run")"
}

not_set=$'pakvel: cannot start Allegro: no X display (DISPLAY is not set)\n'
usage=$'Syntax is pakvel <lecfile>\n'

no_display_case "no DISPLAY" unset "$not_set" "$WORK/valid.lec"
no_display_case "empty DISPLAY" "" $'pakvel: cannot start Allegro: no X display (DISPLAY is empty)\n' "$WORK/valid.lec"
no_display_case "unserved DISPLAY" "unix:$unserved" \
    "pakvel: cannot start Allegro: the X display \"unix:$unserved\" cannot be opened"$'\n' "$WORK/valid.lec"
no_display_case "missing file" unset "$not_set" "$WORK/no such file.lec"
# The usage text follows the reason: it has no window to show in either.
no_display_case "no argument" unset "$not_set$usage"
no_display_case "two arguments" unset "$not_set$usage" "$WORK/valid.lec" "$WORK/valid.lec"

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all no-display checks passed"
exit 0
