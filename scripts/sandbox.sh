# Starts the sandbox for scripts/demo and the Windows till of tests/e2e/windows-till.sh (sourced,
# not run).
#   sandbox_start BIN_DIR WORK_DIR   starts BIN_DIR/scanpay-sandbox on a free port, its trades and
#                                    certificate under WORK_DIR, its output in WORK_DIR/sandbox.out
#                                    (the config.ini lines) and sandbox.err; waits until it has said
#                                    its settings and its demo cashier. Sets sandbox_pid (also when
#                                    it fails), sandbox_cashier_id and sandbox_cashier_pwd; returns
#                                    1 when it did not start.
sandbox_start() {
    local bin=$1 work=$2 _ cashier
    "$bin/scanpay-sandbox" --port 0 --db "$work/sandbox.db" --cert-dir "$work/certs" --print-config \
        >"$work/sandbox.out" 2>"$work/sandbox.err" &
    sandbox_pid=$!
    for _ in $(seq 100); do
        grep -q '^CaFile=' "$work/sandbox.out" 2>/dev/null && grep -qi 'demo cashier' "$work/sandbox.out" && break
        kill -0 "$sandbox_pid" 2>/dev/null || break
        sleep 0.1
    done
    grep -q '^CaFile=' "$work/sandbox.out" && grep -qi 'demo cashier' "$work/sandbox.out" || return 1
    # "demo cashier: <ID> / <password>"
    cashier=$(grep -i -m1 'demo cashier' "$work/sandbox.out")
    sandbox_cashier_id=$(sed -E 's/.*demo cashier:[[:space:]]*([^[:space:]]+)[[:space:]]*\/.*/\1/I' <<<"$cashier")
    sandbox_cashier_pwd=$(sed -E 's/.*demo cashier:[[:space:]]*[^[:space:]]+[[:space:]]*\/[[:space:]]*([^[:space:]]+).*/\1/I' <<<"$cashier")
}
