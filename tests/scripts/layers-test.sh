#!/usr/bin/env bash
# Runs scripts/layers on a small tree of its own: clean, it prints nothing and exits 0; each row
# below adds one file and names the lines the check must print for it (none: it must stay clean).
#   layers-test.sh PATH-TO-scripts/layers
set -euo pipefail
layers=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

mkdir -p "$tree/scripts"
cp "$layers" "$tree/scripts/layers"
cd "$tree"
git init -q
printf '/build*/\n' >.gitignore
add() {
    mkdir -p "$(dirname "$1")"
    printf '%b' "$2" >"$1"
}
add foundation/Base.h '#pragma once\n'
add gateway/Net.h '#pragma once\n#include "Base.h"\n'
add gateway/Net.cpp '#include "Net.h"\n#include <QString>\n#include "sqlite3.h"\n'
add console/shell/MainForm2.h '#pragma once\n#include "Panel.h"\n'
add console/shell/Notice.h '#pragma once\n'
add console/panels/Panel.h '#pragma once\n#include "Net.h"\n'
add app/main.cpp '#include "Net.h"\n'
add tests/tst_shell.cpp '#include "MainForm2.h"\n#include "Notice.h"\n'
add build/console/Net.h '#pragma once\n'
git add -A

failed=0
check() { # name, expected output ('' when none)
    local out rc=0
    out=$(scripts/layers) || rc=$?
    local want_rc=0
    [[ -n $2 ]] && want_rc=1
    if [[ $out != "$2" || $rc != "$want_rc" ]]; then
        printf 'FAIL %s\n  expected (exit %s):\n%s\n  got (exit %s):\n%s\n' "$1" "$want_rc" "$2" "$rc" "$out"
        failed=1
    else
        echo "PASS $1"
    fi
}

check "a clean tree" ""

# name | file added | its text | what the check prints
rows=(
    "up one layer|foundation/Up.cpp|#include \"Net.h\"\n|foundation/Up.cpp:1: Net.h: in gateway/, a library after foundation/"
    "up, through a folder and spaces|foundation/Odd.h|#pragma once\n  #  include \"gateway/Net.h\"\n|foundation/Odd.h:2: Net.h: in gateway/, a library after foundation/"
    "down the layers|console/panels/List.cpp|#include \"Panel.h\"\n#include \"Net.h\"\n#include \"Base.h\"\n|"
    "a panel that includes the shell|console/panels/Pay.cpp|#include \"Panel.h\"\n#include \"Notice.h\"\n|console/panels/Pay.cpp:2: Notice.h: in console/shell/; a panel reaches the shell through PanelHost"
    "the main window's header in app/|app/Main2.cpp|#include \"MainForm2.h\"\n|app/Main2.cpp:1: MainForm2.h: the main window's header outside console/shell/"
    "the main window's header in a panel|console/panels/Mode.cpp|#include \"MainForm2.h\"\n|console/panels/Mode.cpp:1: MainForm2.h: the main window's header outside console/shell/
console/panels/Mode.cpp:1: MainForm2.h: in console/shell/; a panel reaches the shell through PanelHost"
    "a header name twice|settling/Base.h|#pragma once\n|Base.h: found 2 times: foundation/Base.h settling/Base.h
gateway/Net.h:2: Base.h: in settling/, a library after gateway/"
    "a header of no library|gateway/Tls.cpp|#include \"Seed.h\"\n|"
)
add sandbox/Seed.h '#pragma once\n#include "MainForm2.h"\n'
for row in "${rows[@]}"; do
    IFS='|' read -r name file text want <<<"$row"
    # read stops at the first newline; the rest of a row's expected lines follow it.
    want=${row#*|*|*|}
    add "$file" "$text"
    check "$name" "$want"
    rm "$file"
done

# Before console/ has its shell/ folder, the main window's header belongs in console/ itself.
mv console/shell/MainForm2.h console/MainForm2.h
mv console/shell/Notice.h console/panels/Notice.h
rmdir console/shell
add console/Boxes.cpp '#include "MainForm2.h"\n'
add app/Main2.cpp '#include "MainForm2.h"\n'
check "no shell folder yet" "app/Main2.cpp:1: MainForm2.h: the main window's header outside console/"
exit $failed
