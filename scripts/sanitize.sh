#!/usr/bin/env bash
# Builds the whole project with sanitizers and runs its tests under them:
#   asan  AddressSanitizer + LeakSanitizer + UndefinedBehaviorSanitizer (any report ends the
#         program), the whole ctest suite, in build-asan
#   tsan  ThreadSanitizer, the tests that run threads (TSAN_TESTS below), in build-tsan
#
#   scripts/sanitize.sh [asan] [tsan]        (default: both)
#
# No report of our own code is ever suppressed. Qt is not built with ThreadSanitizer: its own
# allocations and locks, made inside its libraries, are kept out of the race detection (see
# qt_tsan_ignores); every access our code makes is still checked.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

# The tests that run threads of their own or drive the program's interrupts, for ctest -R: every
# test suite whose name starts with Gui or Window or holds Thread, and the suites listed here.
TSAN_SUITES='ExtractMediaRefs|FirstOccurrences|ClassifyRefs|FileLookup|LookupsAhead|RewriteAhead|RelinkedCopyFile|ProjectGen|Collect|CollectFaults|VerifiedCollect|CliInterrupt|SearchFiles|SearchFilesMounts|CopyFixture|SearchFixture|DropFixture|TickFixture|SortFixture'
TSAN_TESTS="^((Gui|Window)[A-Za-z]*|[A-Za-z]*Thread[A-Za-z]*|$TSAN_SUITES)\\."
# Tests of our own fatal-signal handler: under ASan they run in a second pass in which ASan leaves
# SIGSEGV to that handler. Those that crash by a deliberate null store are left out: UBSan stops
# the store before it can fault.
OWN_SIGNAL_TESTS='CrashLogDeathTest'
DELIBERATE_UB_TESTS='CrashLogDeathTest.*NullWrite'

modes=("$@")
[ ${#modes[@]} -gt 0 ] || modes=(asan tsan)

packages=(g++ cmake ninja-build pkg-config util-linux
          libre2-dev libdeflate-dev libisal-dev zlib1g-dev libicu-dev libgtest-dev qt6-base-dev)
ensure_packages "${packages[@]}"

configure_and_build() {
  local build=$1 sanitizers=$2
  echo "== building with -fsanitize=$sanitizers in $build"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DREELHAUL_SANITIZE="$sanitizers" -DREELHAUL_BENCH=OFF -DREELHAUL_WERROR="${REELHAUL_WERROR:-OFF}" >/dev/null
  cmake --build "$build" -j 2
}

run_asan() {
  local build=build-asan
  configure_and_build "$build" address,undefined
  local options=detect_leaks=1:check_initialization_order=1:strict_init_order=1
  echo "== ctest under AddressSanitizer and UndefinedBehaviorSanitizer"
  (cd "$build" &&
    ASAN_OPTIONS=$options UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest -j 2 --output-on-failure -E "$OWN_SIGNAL_TESTS" &&
    ASAN_OPTIONS=$options:handle_segv=0:handle_sigbus=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest -j 2 --output-on-failure -R "$OWN_SIGNAL_TESTS" -E "$DELIBERATE_UB_TESTS")
}

# Qt's libraries are not instrumented: ThreadSanitizer sees the memory they allocate and free in
# their own worker threads (font and image loading pools) but not the locks that order those
# calls, and reports races inside Qt that are none. These entries make it ignore the calls that
# Qt's libraries make to the allocator and the lock functions; accesses made by our code are all
# still checked.
qt_tsan_ignores() {
  printf 'called_from_lib:%s\n' libQt6Core.so.6 libQt6Gui.so.6 libQt6Widgets.so.6 libqoffscreen.so
}

run_tsan() {
  local build=build-tsan
  configure_and_build "$build" thread
  qt_tsan_ignores >"$build/qt-tsan-ignores.txt"
  echo "== ctest under ThreadSanitizer: $TSAN_TESTS"
  (cd "$build" &&
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/qt-tsan-ignores.txt" \
      ctest -j 2 --output-on-failure -R "$TSAN_TESTS" -E "$OWN_SIGNAL_TESTS")
}

for mode in "${modes[@]}"; do
  case "$mode" in
    asan) run_asan ;;
    tsan) run_tsan ;;
    *) echo "unknown mode: $mode (asan or tsan)" >&2; exit 2 ;;
  esac
done
echo "== sanitizers: no reports"
