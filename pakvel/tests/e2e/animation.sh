#!/usr/bin/env bash
# The browser's animation view and room palettes driven through the window:
# A opens the view, which plays (the window keeps changing) until Space
# pauses it (the window stands still), `.` steps one frame, A goes back to
# the picture browser exactly as it was; P colours the costume with another
# room's palette, and F10 saves the picture in those colours.
#
#   bash animation.sh <path to pakvel> <pakvel build directory>
#
# Runs itself again under its own X server. Every wait is a poll with a
# generous limit; a key whose effect never shows is sent again.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib/window.sh" "$@"
start_pakvel "$PAKVEL" "$WORK/fx/anim.lec"

# The window holds one picture for a whole second (ten frame times): prints
# its hash. Fails when it is still changing after $1 seconds.
wait_still() {
    local limit=$1 start h first since
    start=$SECONDS
    while [ $((SECONDS - start)) -lt "$limit" ]; do
        alive || return 1
        first=$(shot_hash)
        since=$(date +%s%N)
        while h=$(shot_hash) && [ "$h" = "$first" ]; do
            if [ $(($(date +%s%N) - since)) -ge 1000000000 ]; then
                echo "$first"
                return 0
            fi
            sleep 0.1
        done
    done
    return 1
}

# Within $1 seconds the window shows at least $2 different pictures.
shows_pictures() {
    local limit=$1 want=$2 start
    declare -A seen=()
    start=$SECONDS
    while [ $((SECONDS - start)) -lt "$limit" ]; do
        alive || return 1
        seen[$(shot_hash)]=1
        [ "${#seen[@]}" -ge "$want" ] && return 0
        sleep 0.05
    done
    return 1
}

pixel_is_or_gone() { ! alive || [ "$(pixel "$1" "$2")" = "$3" ]; }


# ---- the picture browser as it starts ----
wait_first_view
BROWSER=$VIEW

# ---- A: the animation view, playing ----
opened=""
for _ in $(seq 1 $TRIES); do
    key a
    if shows_pictures $STEP_LIMIT 3; then
        opened=1
        break
    fi
    alive || fail "pakvel ended after A"
done
[ -n "$opened" ] || fail "A did not start an animation (the window did not keep changing)"

# ---- Space: paused, the window stands still ----
PAUSED=""
for _ in $(seq 1 $TRIES); do
    key space
    if PAUSED=$(wait_still $STEP_LIMIT); then
        break
    fi
    alive || fail "pakvel ended after Space"
done
[ -n "$PAUSED" ] || fail "Space did not pause the animation"
sleep 1
[ "$(shot_hash)" = "$PAUSED" ] || fail "the paused animation moved on"

# ---- . : one frame on, and still again ----
STEPPED=""
for _ in $(seq 1 $TRIES); do
    key period
    if STEPPED=$(wait_new_picture "$PAUSED" $STEP_LIMIT); then
        break
    fi
    alive || fail "pakvel ended after ."
done
[ -n "$STEPPED" ] || fail ". did not step the paused animation"
sleep 1
[ "$(shot_hash)" = "$STEPPED" ] || fail "the animation moved on after one step"

# ---- Space again: playing again ----
for _ in $(seq 1 $TRIES); do
    key space
    shows_pictures $STEP_LIMIT 3 && break
    alive || fail "pakvel ended after the second Space"
done
shows_pictures 5 3 || fail "Space did not resume the animation"

# ---- A: back to the picture browser, exactly as it was ----
back=""
for _ in $(seq 1 $TRIES); do
    key a
    if wait_until $STEP_LIMIT picture_is_or_gone "$BROWSER" && alive; then
        back=1
        break
    fi
    alive || fail "pakvel ended after the second A"
done
[ -n "$back" ] || fail "A did not bring back the picture browser as it was"

# ---- P: room 1's palette; F10 saves in it ----
read -r sx sy own other <"$WORK/fx/anim_swatch.txt"
[ "$(pixel "$sx" "$sy")" = "$own" ] || fail "swatch 1 is $(pixel "$sx" "$sy") before P, expected $own"
changed=""
for _ in $(seq 1 $TRIES); do
    key p
    if wait_until $STEP_LIMIT pixel_is_or_gone "$sx" "$sy" "$other" && alive; then
        changed=1
        break
    fi
    alive || fail "pakvel ended after P"
done
[ -n "$changed" ] || fail "P did not change the colours (swatch 1 is $(pixel "$sx" "$sy"), expected $other)"
VIEW=$(wait_new_picture "$BROWSER" $STEP_LIMIT) || fail "the view after P never settled"

saved=""
for _ in $(seq 1 $TRIES); do
    key F10
    if wait_until $STEP_LIMIT test -e c0_t0_i0.pcx; then
        saved=1
        break
    fi
    alive || fail "pakvel ended after F10"
done
[ -n "$saved" ] || fail "F10 did not write c0_t0_i0.pcx"
wait_new_picture "$VIEW" $STEP_LIMIT >/dev/null || fail "no alert after F10"
for _ in $(seq 1 $TRIES); do
    key Return
    wait_until $STEP_LIMIT picture_is_or_gone "$VIEW" && alive && break
done
"$BUILD/pcx_dump" c0_t0_i0.pcx >"$WORK/c0_t0_i0.dump" || fail "c0_t0_i0.pcx cannot be read"
diff -u "$WORK/fx/expected_anim/c0_t0_i0.txt" "$WORK/c0_t0_i0.dump" >&2 ||
    fail "c0_t0_i0.pcx is not in the colours of room 1's palette"

quit_with_escape

echo "animation end-to-end: ok"
