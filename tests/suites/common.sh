# Helpers for the suites.  A suite says what it checked in standard reports
# in the folder MORLAVEN_REPORTS, which tests/run gives it and counts: TAP
# from result below and from tests/check.R, GoogleTest's JUnit XML and
# testthat's TAP.  What a suite prints is for whoever reads its log.
if [ -z "${MORLAVEN_REPORTS:-}" ]; then
    MORLAVEN_REPORTS=$(mktemp -d)
    echo "reports in $MORLAVEN_REPORTS (tests/run counts them)"
fi
export MORLAVEN_REPORTS
mkdir -p "$MORLAVEN_REPORTS"

# slug TEXT: TEXT as a file name
slug() { printf '%s' "$1" | tr -c 'A-Za-z0-9._-' '_'; }

# result label status: one check, which passed when status is 0
result() {
    # a '#' would start a TAP directive, so it is escaped
    local label=${1//#/\\#}
    if [ "$2" -eq 0 ]; then
        echo "ok: $1"
        echo "ok - $label" >>"$MORLAVEN_REPORTS/checks.tap"
    else
        echo "FAILED: $1"
        echo "not ok - $label" >>"$MORLAVEN_REPORTS/checks.tap"
    fi
}

# gtest_count label binary [args...]: runs a GoogleTest binary, briefly,
# its report the XML it writes; a binary that writes none, or fails with
# no test failed, is a failed check of its own.  The report's path is
# given relative to here, which a Windows binary under wine reads too.
gtest_count() {
    local label=$1 xml rc; shift
    xml="$MORLAVEN_REPORTS/gtest-$(slug "$label").xml"
    rm -f "$xml"
    "$@" --gtest_brief=1 --gtest_output="xml:$(realpath -m --relative-to=. "$xml")" 2>&1
    rc=$?
    if [ ! -s "$xml" ]; then
        result "$label: wrote its report (exited with status $rc)" 1
    elif [ "$rc" -ne 0 ] && ! grep -q '<failure' "$xml"; then
        result "$label: exited with status $rc, no test failed" 1
    fi
}

# testthat_count label command...: runs tests/run-testthat.R under the
# command given (e.g. Rscript, or R -d valgrind ...), its report the TAP
# file testthat writes; SIGINT is set to its default, as the tests
# interrupt R and its workers, and a suite started in the background
# inherits it ignored, which R keeps
testthat_count() {
    local label=$1 tap rc; shift
    tap="$MORLAVEN_REPORTS/testthat-$(slug "$label").tap"
    rm -f "$tap"
    MORLAVEN_TAP=$tap env --default-signal=INT "$@" 2>&1
    rc=$?
    if [ ! -s "$tap" ]; then
        result "$label: wrote its report (exited with status $rc)" 1
    elif [ "$rc" -ne 0 ] && ! grep -q '^not ok' "$tap"; then
        result "$label: exited with status $rc, no test failed" 1
    fi
}

# script_count label command...: runs a script whose checks go to
# checks.tap (tests/check.R's check, or result above); one that exits
# other than 0 with no check of its own failed, or that reports no check,
# is a failed check of its own, so that a script stopped at its first line
# cannot leave its suite passing.  Returns the script's status.
script_count() {
    local label=$1 tap="$MORLAVEN_REPORTS/checks.tap" before after failed rc; shift
    before=$(cat "$tap" 2>/dev/null | wc -l)
    failed=$(grep -c '^not ok' "$tap" 2>/dev/null)
    "$@"
    rc=$?
    after=$(cat "$tap" 2>/dev/null | wc -l)
    if [ "$after" -eq "$before" ]; then
        result "$label: reported a check (exited with status $rc)" 1
    elif [ "$rc" -ne 0 ] && [ "$(grep -c '^not ok' "$tap")" -eq "${failed:-0}" ]; then
        result "$label: exited with status $rc, no check failed" 1
    fi
    return "$rc"
}
