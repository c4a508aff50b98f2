# Helpers for the suites: each reports its parts as "== label: N passed,
# N failed", which tests/run sums.

# gtest_count label binary [args...]: runs a GoogleTest binary, briefly
gtest_count() {
    local label=$1 log; shift
    log=$(mktemp)
    "$@" --gtest_brief=1 >"$log" 2>&1
    local rc=$? p f
    cat "$log"
    p=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' "$log")
    # --gtest_brief prints one line per failed test, and no count of them;
    # a Windows binary ends its lines with a carriage return
    f=$(grep -c $'^\\[  FAILED  \\] .* ([0-9]* ms)\r\\{0,1\\}$' "$log")
    rm -f "$log"
    p=${p:-0}
    if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then
        echo "$label: exited with status $rc, no test named as failed"
        f=1
    fi
    echo "== $label: $p passed, $f failed"
}

# testthat_count label command...: runs tests/run-testthat.R under the
# command given (e.g. Rscript, or R -d valgrind ...), with SIGINT at its
# default: the tests interrupt R and its workers, and a suite started in the
# background inherits it ignored, which R keeps
testthat_count() {
    local label=$1 log; shift
    log=$(mktemp)
    env --default-signal=INT "$@" >"$log" 2>&1
    local rc=$? counts p f
    cat "$log"
    counts=$(sed -n 's/^R tests (testthat): \([0-9]*\) passed, \([0-9]*\) failed.*/\1 \2/p' "$log")
    rm -f "$log"
    read -r p f <<<"${counts:-0 0}"
    if { [ "$rc" -ne 0 ] || [ -z "$counts" ]; } && [ "$f" -eq 0 ]; then
        echo "$label: exited with status $rc${counts:+ after its count}, no test named as failed"
        f=1
    fi
    echo "== $label: $p passed, $f failed"
}

# result label status: one check that passed when status is 0
result() {
    if [ "$2" -eq 0 ]; then echo "== $1: 1 passed, 0 failed"
    else echo "== $1: 0 passed, 1 failed"; fi
}
