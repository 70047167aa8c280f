#!/usr/bin/env bash
# Runs a GUI test on a virtual X display with two monitors side by side, the cashier's (1024x768)
# and the customer's (800x480), as a till with a customer screen has them:
#   two-screens.sh [--wm openbox] TEST [ARGS...]
# With --wm the display has that window manager, as a desktop till does. Exits 77, which CTest
# reports as skipped, when Xvfb, xrandr or the window manager is missing; under CI=true, where
# all are installed (scripts/setup), that is a failure instead.
set -u
wm=""
if [[ "${1:-}" == --wm ]]; then
    wm=$2
    shift 2
fi
for tool in Xvfb xrandr xdotool $wm; do
    if ! command -v "$tool" >/dev/null; then
        echo "two-screens.sh: $tool is not installed (scripts/setup installs it)"
        [[ "${CI:-}" == true ]] && exit 1
        exit 77
    fi
done

dir=$(mktemp -d)
wm_pid=""
trap '[[ -n "$wm_pid" ]] && kill "$wm_pid" 2>/dev/null; kill "$xvfb" 2>/dev/null; wait 2>/dev/null; rm -rf "$dir"' EXIT
# Xvfb picks a free display number itself and writes it to the pipe once it accepts clients.
Xvfb -displayfd 3 -screen 0 1824x768x24 -noreset -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
    [[ -s "$dir/display" ]] && break
    sleep 0.1
done
if [[ ! -s "$dir/display" ]]; then
    echo "two-screens.sh: Xvfb did not start:"
    cat "$dir/xvfb.log"
    exit 1
fi
export DISPLAY=":$(head -n1 "$dir/display")"

# The one output becomes the cashier's monitor; the customer's is the rest of the framebuffer.
xrandr --setmonitor cashier 1024/270x768/200+0+0 screen >/dev/null &&
    xrandr --setmonitor customer 800/210x480/130+1024+0 none || exit 1

if [[ -n "$wm" ]]; then
    "$wm" >"$dir/wm.log" 2>&1 &
    wm_pid=$!
    # Up once it answers for the desktop it manages.
    for _ in $(seq 100); do
        xdotool get_desktop >/dev/null 2>&1 && break
        sleep 0.1
    done
    if ! xdotool get_desktop >/dev/null 2>&1; then
        echo "two-screens.sh: $wm did not start:"
        cat "$dir/wm.log"
        exit 1
    fi
fi

QT_QPA_PLATFORM=xcb "$@"
