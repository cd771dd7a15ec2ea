#!/usr/bin/env bash
# The costume browser driven through its window: keys go in with xdotool,
# the saved PCX files and the window's pixels are checked.
#
#   bash browser.sh <path to pakvel> <pakvel build directory>
#
# Runs itself again under its own X server. Every wait is a poll for a
# condition with a generous limit; a key whose effect never shows (it came
# while the browser was busy and was dropped) is sent again.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib/window.sh" "$@"
start_pakvel "$PAKVEL" "$WORK/fx/browse.lec"

# A save key whose file cannot be written (a directory stands in its way):
# an alert must come up all the same and close with Return. Sets ALERT.
save_refused() {
    local k=$1 name=$2 shown=""
    mkdir "$name"
    for _ in $(seq 1 $TRIES); do
        key "$k"
        if ALERT=$(wait_new_picture "$VIEW" $STEP_LIMIT); then
            shown=1
            break
        fi
        alive || fail "pakvel ended after $k with $name not writable"
    done
    [ -n "$shown" ] || fail "no alert after $k with $name not writable"
    [ -d "$name" ] || fail "$name was replaced"
    for _ in $(seq 1 $TRIES); do
        key Return
        if wait_picture_is "$VIEW" $STEP_LIMIT; then
            rmdir "$name"
            return 0
        fi
        alive || fail "pakvel ended while its alert was open"
    done
    fail "the alert after the refused $k did not close"
}

# ---- the first view: costume 0 has no images, so costume 1 is shown ----
wait_first_view
while read -r x y want; do
    got=$(pixel "$x" "$y")
    [ "$got" = "$want" ] || fail "window pixel ($x, $y) is $got, expected $want"
done <"$WORK/fx/screen.txt"

save F10 c1_t0_i0.pcx          # costume 1, table 0, slot 0
navigate Right                 # slot 1 is empty: slot 2
save F10 c1_t0_i2.pcx
navigate Up                    # table 1 has no slots: table 2
save F11 c1_t2_i0.pcx
navigate Next                  # PgDn: costume 2 (DOTT, 32 colours)
save F12 c2_t1_i1.pcx          # tables 0 and 1, in order; picture E twice
navigate Next                  # costume 3, no palette of its own
save_refused F10 c3_t0_i0.pcx
refused_alert=$ALERT
save F10 c3_t0_i0.pcx
# The same image saved and not saved: the two alerts must not say the same.
[ "$ALERT" != "$refused_alert" ] || fail "a refused save was reported like a done one"

quit_with_escape

# ---- the files: exactly the valid images asked for, with their colours ----
got_files=$(ls -1 | sort | tr '\n' ' ')
want_files=$(cd "$WORK/fx/expected" && ls -1 | sed 's/\.txt$/.pcx/' | sort | tr '\n' ' ')
[ "$got_files" = "$want_files" ] || fail "files written: $got_files; expected: $want_files"
for expected in "$WORK"/fx/expected/*.txt; do
    name=$(basename "$expected" .txt)
    "$BUILD/pcx_dump" "$name.pcx" >"$WORK/$name.dump" || fail "$name.pcx cannot be read"
    diff -u "$expected" "$WORK/$name.dump" >&2 || fail "$name.pcx does not hold the costume's colours"
done

# ---- files with nothing to show, or too much, end with a message, not a hang ----
# (the size in the last message depends on the colour depth)
for case in "no_images:This file has no costume with images" "no_costumes:This file has no costumes" \
    "too_large:This costume is too large: its pictures would take [0-9]+ MB, at most 64 MB are allowed"; do
    file=${case%%:*}
    message=${case#*:}
    rc=0
    timeout 60 env PATH="$WORK/empty-path" "$PAKVEL" "$WORK/fx/$file.lec" >"$WORK/$file.log" 2>&1 || rc=$?
    [ "$rc" -eq 1 ] || fail "pakvel on $file.lec ended with $rc, expected 1"
    grep -qxE "$message" "$WORK/$file.log" || fail "pakvel on $file.lec said: $(cat "$WORK/$file.log")"
done

echo "browser end-to-end: ok"
