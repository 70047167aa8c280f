#!/usr/bin/env bash
# The installed Windows terminal end to end, as a shop would use it, under wine on a virtual X
# server: installs the setup program silently (/S) into a fresh wine prefix, writes
# %APPDATA%\scanpay\config.ini for a Linux sandbox on loopback, starts the installed scanpay.exe,
# logs in, takes one payment typed by xdotool (the amount, Enter, the channel, a payment code at a
# scanner's speed), and checks the sale receipt that wine printed through CUPS into a cups-pdf
# queue; then uninstalls it and checks that the shop's settings and order journal stay, and starts
# the portable zip beside SETUP.exe with a config.ini of its own. Screenshots of each step land in
# WORK_DIR/screenshots/.
#   tests/e2e/windows-e2e.sh SETUP.exe LINUX_BUILD_DIR WORK_DIR
# LINUX_BUILD_DIR holds bin/scanpay-sandbox, bin/scanpay-democonfig and bin/scanpay-shot.
# scripts/windows --test runs it. Every step has a time-out; a failure names the step and leaves the
# screenshots and logs in WORK_DIR. Only what this script started is ended.
set -euo pipefail
if [[ $# -ne 3 ]]; then
    sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
fi
source "$(dirname "$0")/windows-till.sh"
queue=${SCANPAY_E2E_QUEUE:-scanpay-wine-e2e}
pdf_dir=${SCANPAY_E2E_PDF_DIR:-/var/spool/scanpay-wine-e2e-pdf}
amount_keys=1234 # 12.34 yuan, typed from the right as the amount field takes it
code=280000000000000001 # a 支付宝 code the sandbox pays at once

till_init windows-e2e "$3" "$2"
for tool in pdftotext pdftoppm "$till_bin/scanpay-shot"; do
    command -v "$tool" >/dev/null || till_fail "$tool is missing"
done
shots=$till_work/screenshots
mkdir -p "$shots"
till_queue "$queue" "$pdf_dir"
till_display
till_sandbox
till_install "$1"
menu_entry="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/扫码支付.lnk"
[[ -f $menu_entry ]] || till_fail "the installer made no Start-menu entry 扫码支付"
till_say "installed $till_exe_windows, with the Start-menu entry 扫码支付"
till_config "$queue"
cp "$till_config_file" "$till_work/config.ini"

shot() {
    "$till_bin/scanpay-shot" "$shots/$1.png" ${2:+"$2"} 2>/dev/null || echo "windows-e2e: no screenshot $1" >&2
}
missing() {
    shot "$1-missing"
    kill -0 "$till_terminal" 2>/dev/null || till_fail "the terminal ended before $2 (its output: $till_work/scanpay.log)"
    till_fail "$2 did not appear (see $shots/$1-missing.png)"
}
focus() { xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"; }

touch "$till_work/started"
till_start
logon=$(till_wait_window '^扫码支付终端' 300) || missing 1-logon "the logon window"
till_say "the logon window is up"
sleep 1
shot 1-logon "$logon"
focus "$logon"
xdotool key Return
main=$(till_wait_window '^扫码支付v' 300) || missing 2-main "the main window (after the login)"
till_say "logged in as $till_cashier_id"
sleep 1
shot 2-main "$main"
focus "$main"
xdotool type --delay 120 "$amount_keys"
xdotool key Return
sleep 1
shot 3-channel "$main"
# The demo merchant offers instalments: 2 chooses 支付宝&微信 and waits for the scanner.
xdotool key 2
sleep 1
shot 4-payment "$main"
# A keyboard-wedge scanner: the code at 1 ms a key, then Enter.
xdotool type --delay 1 "$code"
xdotool key Return
till_say "scanned $code"

receipt=
for _ in $(seq 900); do
    receipt=$(find "$pdf_dir" -maxdepth 1 -name '*.pdf' -newer "$till_work/started" 2>/dev/null | head -n1)
    [[ -n $receipt ]] && break
    kill -0 "$till_terminal" 2>/dev/null || break
    sleep 0.1
done
shot 5-result "$main"
[[ -n $receipt ]] || till_fail "no receipt PDF appeared in $pdf_dir (see $shots/5-result.png)"
# cups-pdf writes the file in place: wait until its size holds still.
size=-1
for _ in $(seq 50); do
    now=$(stat -c %s "$receipt")
    [[ $now -eq $size && $now -gt 0 ]] && break
    size=$now
    sleep 0.2
done
cp "$receipt" "$shots/6-receipt.pdf"
rm -f "$receipt"
pdftoppm -png -r 110 -singlefile "$shots/6-receipt.pdf" "$shots/6-receipt" 2>/dev/null || true
pdftotext -layout "$shots/6-receipt.pdf" "$till_work/receipt.txt" || till_fail "pdftotext cannot read $shots/6-receipt.pdf"
# The sale receipt, its amount, and the cashier who took it.
for want in '消费存根' '消费金额：.*12\.34' "操作员号：.*$till_cashier_id"; do
    grep -qE -- "$want" "$till_work/receipt.txt" || till_fail "the receipt does not say /$want/ (its text: $till_work/receipt.txt)"
done
till_say "the receipt PDF is the sale's: 消费存根, 消费金额 12.34, 操作员号 $till_cashier_id"
# The uninstaller takes the program away and leaves the shop's settings and order journal.
kill "$till_terminal" 2>/dev/null
wait "$till_terminal" 2>/dev/null || true
till_terminal=
config_dir=$(dirname "$till_config_file")
[[ -f $config_dir/orders.db ]] || till_fail "no order journal orders.db beside $till_config_file"
timeout 60 "$till_wine" "$(dirname "$till_exe")/uninstall.exe" /S >"$till_work/uninstall.log" 2>&1 || till_fail "the uninstaller failed"
# It runs on from a copy of itself in the temporary folder: wait for the program's folder to go,
# which it removes last.
install_dir=$(dirname "$till_exe")
for _ in $(seq 600); do
    [[ -e $install_dir ]] || break
    sleep 0.1
done
[[ ! -e $install_dir ]] || till_fail "the uninstaller left $(find "$install_dir" -type f | head -n 3 | tr '\n' ' ')in $install_dir"
[[ ! -e $menu_entry ]] || till_fail "the uninstaller left the Start-menu entry"
for kept in config.ini orders.db; do
    [[ -f $config_dir/$kept ]] || till_fail "the uninstaller removed %APPDATA%\\scanpay\\$kept"
done
till_say "uninstalled; %APPDATA%\\scanpay keeps config.ini and orders.db"
# The portable zip beside the installer: unpacked anywhere, a config.ini beside scanpay.exe keeps
# everything in that folder, and %APPDATA% is left alone.
portable=$(realpath -m "${1%-setup.exe}.zip")
[[ -f $portable ]] || till_fail "no portable zip $portable beside the installer"
mv "$config_dir" "$config_dir.installed"
portable_dir=$WINEPREFIX/drive_c/portable
mkdir -p "$portable_dir"
(cd "$portable_dir" && cmake -E tar xf "$portable") || till_fail "cannot unpack $portable"
till_exe=$(find "$portable_dir" -maxdepth 2 -name scanpay.exe | head -n1)
[[ -n $till_exe ]] || till_fail "the portable zip holds no scanpay.exe"
cp "$config_dir.installed/config.ini" "$(dirname "$till_exe")/config.ini"
till_start
logon=$(till_wait_window '^扫码支付终端' 300) || missing 7-portable "the portable copy's logon window"
sleep 3
shot 7-portable
[[ -e $(dirname "$till_exe")/scanpay.lock ]] || till_fail "the portable copy keeps no scanpay.lock beside its config.ini"
[[ ! -e $config_dir ]] || till_fail "the portable copy made %APPDATA%\\scanpay"
till_say "the portable copy starts from its own folder and keeps its files there"
till_say "passed; screenshots in $shots"
