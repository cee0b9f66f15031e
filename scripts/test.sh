#!/usr/bin/env bash
# Sets everything up, builds, and runs every test. Ends with ctest's pass/fail count, then the
# skipped tests counted by their reason.
#
# The end-to-end tests run the program inside a private mount namespace (scripts/with-private-root.sh)
# so that Mac paths under /Volumes exist; where no namespace can be made they are skipped, and the
# run fails for it unless REELHAUL_ALLOW_SKIPS=1 says that skipping them is accepted.
set -euo pipefail
cd "$(dirname "$0")/.."

namespace_refusal=""
if ! namespace_refusal=$(bash scripts/with-private-root.sh --check 2>&1); then
  echo "== note: ${namespace_refusal}: the end-to-end tests will be skipped" >&2
fi

bash scripts/setup.sh build
cd build
junit=$PWD/Testing/ctest-junit.xml
rm -f "$junit"
status=0
ctest --output-on-failure -j "$(nproc)" --output-junit "$junit" || status=$?
[ -f "$junit" ] || exit "$status"

# One line per skipped test: its reason, a tab, its name. The reason is the text GoogleTest prints
# under "Skipped", or what a test program that exited with 77 said.
skips=$(awk '
  function text(line) {
    sub(/^[ \t]*<system-out>/, "", line); sub(/<\/system-out>.*$/, "", line)
    gsub(/&lt;/, "<", line); gsub(/&gt;/, ">", line); gsub(/&quot;/, "\"", line); gsub(/&apos;/, "'\''", line)
    gsub(/&amp;/, "\\&", line)
    return line
  }
  /<testcase / { match($0, /name="[^"]*"/); name = substr($0, RSTART + 6, RLENGTH - 7); skipped = 0; reason = ""; next_is_reason = 0 }
  /<skipped / { skipped = 1; next }
  skipped && next_is_reason { reason = text($0); next_is_reason = 0 }
  skipped && /: Skipped$/ { next_is_reason = 1 }
  skipped && reason == "" && /with-private-root: / { reason = text($0) }
  /<\/testcase>/ && skipped {
    if (index(reason, "with-private-root: ") > 0) reason = substr(reason, index(reason, "with-private-root: "))
    if (reason == "") reason = "(no reason given)"
    print reason "\t" name
  }
' "$junit")

[ -n "$skips" ] || exit "$status"
total=$(grep -c '<testcase ' "$junit")
echo
echo "Skipped $(printf '%s\n' "$skips" | wc -l) of $total tests:"
printf '%s\n' "$skips" | cut -f1 | sort | uniq -c | sort -rn | while read -r count reason; do
  if [ "$count" -le 2 ]; then
    names=$(printf '%s\n' "$skips" | awk -F'\t' -v r="$reason" '$1 == r { print $2 }' | paste -sd, - | sed 's/,/, /g')
    echo "  $count: $reason ($names)"
  else
    echo "  $count: $reason"
  fi
done

end_to_end=$(printf '%s\n' "$skips" | grep -c $'^with-private-root: [^\t]*\t' || true)
if [ "$end_to_end" -gt 0 ] && [ "${REELHAUL_ALLOW_SKIPS:-}" != 1 ]; then
  echo "test.sh: FAILED: $end_to_end end-to-end tests did not run. They need a private mount namespace" \
    "(unshare), which this system refuses: run the tests on a full Debian system, a VM or a container" \
    "started with --privileged, or set REELHAUL_ALLOW_SKIPS=1 to accept that they are skipped." >&2
  [ "$status" != 0 ] || status=1
fi
exit "$status"
