#!/usr/bin/env bash
# Runs a Windows program under wine: wine-run.sh WINE PROGRAM [ARGUMENTS...]
# Under load wine now and then fails to start a process at all: it ends at once,
# having printed nothing. Such a start is tried once more; a run that printed
# anything stands as it is, passed or failed. Output passes through as it comes.
set -o pipefail
wine=$1
shift
out=$(mktemp) && err=$(mktemp) || exit 125
trap 'rm -f "$out" "$err"' EXIT
run() {
    ("$wine" "$@" 2>&1 >&3 3>&- | tee "$err" >&2 3>&-) 3>&1 | tee "$out"
}
run "$@"
status=$?
if [ "$status" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
    echo "wine-run: '$1' ended with $status before printing anything; started again" >&2
    run "$@"
    status=$?
fi
exit "$status"
