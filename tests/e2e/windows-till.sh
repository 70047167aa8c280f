# A Windows till under wine, for tests/e2e/windows-e2e.sh and bench/windows_start (sourced, not
# run): a virtual X server, the Linux sandbox on loopback, a fresh wine prefix with the terminal
# installed silently by its setup program, and %APPDATA%\scanpay\config.ini pointing at the sandbox.
# Everything it starts it ends again at exit, and nothing else: its Xvfb, its sandbox and the wine
# server of its own prefix.
#   till_init NAME WORK_DIR LINUX_BUILD_DIR   first: names the messages, makes WORK_DIR afresh
#   till_queue QUEUE PDF_DIR                  a cups-pdf queue (before till_install: wine takes
#                                             CUPS's printers when it makes the prefix)
#   till_display                              Xvfb; sets DISPLAY
#   till_sandbox                              the sandbox; sets till_cashier_id, till_cashier_pwd
#   till_install SETUP.exe                    the prefix and the installed terminal; sets till_exe
#   till_config [PRINTER]                     config.ini for the sandbox and the remembered cashier
#   till_start                                starts the installed terminal; sets till_terminal
#   till_wait_window REGEX TRIES [PAUSE]      prints the id of the visible window whose title matches,
#                                             looking TRIES times, PAUSE seconds apart (0.1)
#   till_fail TEXT                            says what failed and exits 1

till_wine=${SCANPAY_WINE64:-/usr/lib/wine/wine64}
till_wineserver=$(dirname "$till_wine")/wineserver
till_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
till_xvfb=
till_sandbox_pid=
till_terminal=
till_start_time=$SECONDS

till_say() { echo "$till_name: [$((SECONDS - till_start_time)) s] $*"; }
till_fail() {
    echo "$till_name: FAILED after $((SECONDS - till_start_time)) s: $*" >&2
    echo "$till_name: logs are in $till_work" >&2
    exit 1
}

till_cleanup() {
    # Every step is tried, whatever the one before gave.
    set +e
    [[ -n $till_terminal ]] && kill "$till_terminal" 2>/dev/null
    [[ -n ${WINEPREFIX:-} && -d $WINEPREFIX ]] && "$till_wineserver" -k 2>/dev/null
    [[ -n $till_sandbox_pid ]] && kill "$till_sandbox_pid" 2>/dev/null
    [[ -n $till_xvfb ]] && kill "$till_xvfb" 2>/dev/null
    wait 2>/dev/null
    true
}

till_init() {
    till_name=$1
    till_work=$(realpath -m "$2")
    till_bin=$(realpath "$3")/bin
    local tool
    for tool in Xvfb xdotool "$till_wine" "$till_bin/scanpay-sandbox" "$till_bin/scanpay-democonfig"; do
        command -v "$tool" >/dev/null || till_fail "$tool is missing"
    done
    rm -rf "$till_work"
    mkdir -p "$till_work/home"
    export WINEPREFIX=$till_work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    # The installed copy finds its DLLs beside itself, as on a till.
    unset WINEPATH WAYLAND_DISPLAY
    # wine reads its sound setting and keeps its font cache under HOME: a sound device that plays
    # into nothing, as on a till with the speaker unplugged, so the voice runs as it would.
    export HOME=$till_work/home
    printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' >"$HOME/.asoundrc"
    trap till_cleanup EXIT
    trap 'exit 143' TERM INT
}

till_queue() {
    SCANPAY_TEST_QUEUE=$1 SCANPAY_TEST_FIXED_QUEUE= SCANPAY_TEST_PDF_DIR=$2 "$till_root/scripts/printer-queue" \
        >"$till_work/printer-queue.log" 2>&1 || till_fail "no cups-pdf queue $1: $(cat "$till_work/printer-queue.log")"
}

till_display() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$till_work/display" 2>"$till_work/xvfb.log" &
    till_xvfb=$!
    local _
    for _ in $(seq 100); do
        [[ -s $till_work/display ]] && break
        sleep 0.1
    done
    [[ -s $till_work/display ]] || till_fail "Xvfb did not start: $(cat "$till_work/xvfb.log")"
    export DISPLAY=:$(tr -d '[:space:]' <"$till_work/display")
}

till_sandbox() {
    source "$till_root/scripts/sandbox.sh"
    local started=0
    sandbox_start "$till_bin" "$till_work" || started=1
    till_sandbox_pid=$sandbox_pid
    [[ $started -eq 0 ]] || till_fail "the sandbox did not start: $(cat "$till_work/sandbox.err")"
    till_cashier_id=$sandbox_cashier_id
    till_cashier_pwd=$sandbox_cashier_pwd
}

# A variable of the Windows environment inside the prefix, e.g. till_windows_var APPDATA.
till_windows_var() {
    timeout 30 "$till_wine" cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'
}

till_install() {
    local setup
    setup=$(realpath "$1")
    [[ -f $setup ]] || till_fail "no installer $setup"
    timeout 120 "$till_wine" wineboot -i >"$till_work/wineboot.log" 2>&1 || till_fail "wine could not make the prefix $WINEPREFIX"
    timeout 60 "$till_wineserver" -w
    # One wine server for the rest of the run, as a till's session has.
    "$till_wineserver" -p
    till_say "wine prefix ready"
    timeout 120 "$till_wine" "$setup" /S >"$till_work/setup.log" 2>&1 || till_fail "the silent installation failed"
    local program_files
    program_files=$(till_windows_var ProgramW6432)
    till_exe_windows="$program_files\\scanpay\\scanpay.exe"
    till_exe=$(timeout 30 "$till_wine" winepath -u "$till_exe_windows" 2>/dev/null)
    # The installer ends before the files are all on disk only if it were still running: wait for it.
    local _
    for _ in $(seq 100); do
        [[ -f $till_exe ]] && break
        sleep 0.1
    done
    [[ -f $till_exe ]] || till_fail "the installer put no scanpay.exe into $program_files\\scanpay"
}

till_config() {
    local printer=${1:-} dir appdata ca
    appdata=$(till_windows_var APPDATA)
    dir=$(timeout 30 "$till_wine" winepath -u "$appdata\\scanpay" 2>/dev/null)
    [[ -n $dir ]] || till_fail "wine did not say where %APPDATA% is"
    mkdir -p "$dir"
    till_config_file=$dir/config.ini
    cp "$(sed -n 's/^CaFile=//p' "$till_work/sandbox.out")" "$till_work/sandbox-ca.pem"
    ca=$(timeout 30 "$till_wine" winepath -w "$till_work/sandbox-ca.pem" 2>/dev/null | tr -d '\r')
    # The sandbox by the name localhost: with CaFile curl checks the certificate's name itself, and
    # matches names only.
    {
        echo "[Server]"
        grep -E '^(Host|AuthHost)=' "$till_work/sandbox.out" | sed 's|//127\.0\.0\.1:|//localhost:|'
        echo "CaFile=$ca"
        [[ -n $printer ]] && printf '[Set]\nIsPrint=1\nPrinterName=%s\n' "$printer"
        true
    } >"$till_config_file"
    # The remembered cashier, written by the settings store itself (GBK, the password encrypted).
    "$till_bin/scanpay-democonfig" "$till_config_file" "$till_cashier_id" "$till_cashier_pwd" \
        || till_fail "could not write the cashier into $till_config_file"
}

till_start() {
    (cd "$HOME" && exec "$till_wine" "$till_exe") >>"$till_work/scanpay.log" 2>&1 &
    till_terminal=$!
}

till_wait_window() {
    local id _
    for _ in $(seq "$2"); do
        kill -0 "$till_terminal" 2>/dev/null || return 1
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)
        if [[ -n $id ]]; then
            echo "$id"
            return 0
        fi
        sleep "${3:-0.1}"
    done
    return 1
}
