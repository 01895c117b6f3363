#!/usr/bin/env bash
# scripts/run on a machine without a display stops before installing or building and names
# xvfb-run; --help, --version and a platform that needs no display go on. Run on a copy of the
# script beside stand-ins for install-deps and build that only note they were called.
#   run_script_test.sh <source dir>
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

mkdir -p "$work/tree/scripts"
cp "$source_dir/scripts/run" "$work/tree/scripts/run"
for stub in install-deps build; do
  printf '#!/bin/sh\necho %s >> "%s/called"\n' "$stub" "$work" > "$work/tree/scripts/$stub"
  chmod +x "$work/tree/scripts/$stub"
done

# Runs the copy with the given environment and arguments; its stderr in $work/err.
run_headless() {
  rm -f "$work/called"
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" "$work/tree/scripts/run" "${args[@]}" \
    >/dev/null 2>"$work/err" </dev/null
}

args=()
run_headless
status=$?
[ "$status" = 1 ] || fail "without a display: exit $status, not 1"
grep -q 'xvfb-run -a scripts/run' "$work/err" || fail "without a display: xvfb-run not named: $(cat "$work/err")"
[ ! -e "$work/called" ] || fail "without a display: $(tr '\n' ' ' < "$work/called")ran before the check"

args=(--production)
run_headless
[ ! -e "$work/called" ] || fail "without a display, --production: went on to install"

# These go past the check (and then stop at the missing build, which is no matter here).
for case in "--help" "--version" "-h" "QT_QPA_PLATFORM=offscreen" "DISPLAY=:99" "WAYLAND_DISPLAY=wayland-0"; do
  case "$case" in
    -*) args=("$case"); run_headless ;;
    *) args=(); run_headless "$case" ;;
  esac
  grep -qx install-deps "$work/called" 2>/dev/null || fail "$case: stopped before installing: $(cat "$work/err")"
done

[ "$failures" = 0 ] || exit 1
echo "scripts/run display check: all cases passed"
