# The checks the Wine test scripts share: sourced, never run.
#   pass NAME | fail NAME [DETAILS] | check NAME EXPECTED ACTUAL | win PATH | end_checks LABEL

passed=0
failed=0
failures=()

pass() { passed=$((passed + 1)); echo "ok   - $1"; }
fail() {
  failed=$((failed + 1)); failures+=("$1"); echo "FAIL - $1"
  if [ $# -gt 1 ]; then printf '%s\n' "$2" | sed 's/^/       /' | head -n 40; fi
}

# check NAME EXPECTED ACTUAL: equal texts, else a diff.
check() {
  if [ "$2" == "$3" ]; then pass "$1"; else fail "$1" "$(diff <(printf '%s\n' "$2") <(printf '%s\n' "$3"))"; fi
}

# Z:\... for a path of this machine.
win() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }

# The failed checks, "LABEL: N passed, M failed", and a status: 0 when none failed.
end_checks() {
  [ ${#failures[@]} -eq 0 ] || printf 'failed: %s\n' "${failures[@]}"
  echo "$1: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
