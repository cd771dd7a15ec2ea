# Shared by the end-to-end scripts: a virtual display of their own, waiting
# for conditions, finding windows. Source it; it runs nothing by itself.

# run_in_own_display <script> [args...]: unless already inside one, runs the
# script again inside a virtual display of its own and exits with its code.
# Other programs on the same machine may run xvfb-run at the same time, and
# xvfb-run -a races them for display numbers from 99 up: start the search at
# a random number, and try again when the display turns out unusable (the
# inner run then exits with 75).
run_in_own_display() {
    if [ -n "${PAKVEL_E2E_DISPLAY_READY:-}" ]; then
        return 0
    fi
    local errlog attempt rc
    errlog=$(mktemp)
    for attempt in 1 2 3 4 5; do
        rc=0
        PAKVEL_E2E_DISPLAY_READY=1 xvfb-run -a -n $((1000 + RANDOM % 30000)) \
            -s "-screen 0 1024x768x24 -noreset" bash "$@" 2>"$errlog" || rc=$?
        cat "$errlog" >&2
        if [ $rc -eq 75 ] || { [ $rc -ne 0 ] && grep -q "Xvfb failed to start" "$errlog"; }; then
            echo "(virtual display unusable, trying again)" >&2
            sleep $((attempt * 2))
            continue
        fi
        rm -f "$errlog"
        exit $rc
    done
    rm -f "$errlog"
    exit 1
}

display_works() { xdpyinfo >/dev/null 2>&1; }

# Waits a while for the display to answer; exits with 75 (try another
# display) when it never does.
wait_for_display() {
    local _
    for _ in $(seq 50); do
        display_works && break
        sleep 0.2
    done
    display_works || exit 75
}

# wait_until <seconds> <command...>: polls until the command succeeds.
wait_until() {
    local limit=$1
    shift
    local end=$((SECONDS + limit))
    while ! "$@"; do
        [ $SECONDS -ge $end ] && return 1
        sleep 0.1
    done
    return 0
}

# The id of the first window whose name matches the pattern, or nothing.
window_named() { xdotool search --name "$1" 2>/dev/null | head -n 1; }
visible_window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
