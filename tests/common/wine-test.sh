#!/usr/bin/env bash
# Runs one Windows test program under wine for CTest: the Windows build's tests take this script as
# their emulator (wine-test.sh WINE PROGRAM ARGS...). scripts/windows --test makes a fresh prefix
# and keeps one wine server for the run; run alone, a missing prefix is made here first.
# With SCANPAY_TEST_HOST_PROGRAM set (tests that need HTTPS servers), the Linux test host runs
# beside the program, which finds it by SCANPAY_TEST_HOST; it ends with the program.
set -uo pipefail
wine=$1
shift
: "${WINEPREFIX:?wine-test.sh: WINEPREFIX is not set}"
# Offscreen, whatever display the caller has: the tests never show a window.
unset DISPLAY WAYLAND_DISPLAY

# A new prefix, made once however many tests start together. Wine's null display driver lets a
# program make (hidden) windows without an X server: the end-of-session window is one. The
# prefix's wine server, which started without that driver, is ended so that the next starts with it.
if [[ ! -e $WINEPREFIX/.scanpay-ready ]]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [[ ! -e $WINEPREFIX/.scanpay-ready ]]; then
            "$wine" wineboot -i >/dev/null 2>&1 &&
                "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 &&
                "$(dirname "$wine")/wineserver" -k && "$(dirname "$wine")/wineserver" -w &&
                touch "$WINEPREFIX/.scanpay-ready"
        fi
    ) 9>"$WINEPREFIX.lock"
fi

host=
program=
hostlog=
stop() {
    [[ -n $program ]] && kill -TERM "$program" 2>/dev/null
    [[ -n $host ]] && kill -TERM "$host" 2>/dev/null
}
cleanup() {
    stop
    [[ -n $hostlog ]] && rm -f "$hostlog"
}
trap cleanup EXIT
trap 'stop; exit 143' TERM INT

if [[ -n ${SCANPAY_TEST_HOST_PROGRAM:-} ]]; then
    hostlog=$(mktemp)
    "$SCANPAY_TEST_HOST_PROGRAM" >"$hostlog" 2>&1 &
    host=$!
    port=
    for _ in $(seq 200); do
        port=$(sed -n 's/^port \([0-9]*\)$/\1/p' "$hostlog")
        [[ -n $port ]] && break
        if ! kill -0 "$host" 2>/dev/null; then
            echo "wine-test.sh: the test host ended at once:" >&2
            cat "$hostlog" >&2
            exit 1
        fi
        sleep 0.05
    done
    if [[ -z $port ]]; then
        echo "wine-test.sh: the test host did not say its port" >&2
        exit 1
    fi
    export SCANPAY_TEST_HOST=127.0.0.1:$port
fi

# Test functions wine cannot hold (scanpay_add_test's LINUX_ONLY): every other one is named.
functions=()
if [[ -n ${SCANPAY_LINUX_ONLY:-} ]]; then
    all=$("$wine" "$@" -functions 2>/dev/null | tr -d '\r' | sed -n 's/^\([A-Za-z_][A-Za-z0-9_]*\)()$/\1/p')
    for name in $SCANPAY_LINUX_ONLY; do
        if ! grep -qx "$name" <<<"$all"; then
            echo "wine-test.sh: $name, named Linux only, is no test function of $1" >&2
            exit 1
        fi
    done
    for name in $all; do
        [[ " $SCANPAY_LINUX_ONLY " == *" $name "* ]] || functions+=("$name")
    done
    echo "wine-test.sh: left out under wine (Linux only): $SCANPAY_LINUX_ONLY"
fi

"$wine" "$@" "${functions[@]}" &
program=$!
wait "$program"
status=$?
program=
exit "$status"
