#!/usr/bin/env bash
# Runs the Windows build's tests under Wine:
#   - the console program on projects whose references are Z:\ paths of files made here, in the
#     plain, doubled-backslash and \\?\ long-path forms, collected into a Z:\ destination, its
#     output, copies, report and relinked copy compared with the texts in expected/;
#   - a verified collection, its ASC MHL seal checked with xmllint, xxhsum and check_seal.py;
#   - the windowed build's and the console twin's (reelhaul.com) console output in the code pages
#     932, 65001, 437 and 1252, the help and a usage error in 932, output redirected to a file
#     from a console, --json into a file and a pipe parsed back, exit statuses through cmd;
#   - list_search_roots with a removable, a network, a CD and a second fixed drive added through
#     Wine's drive configuration;
#   - the crash log, in the program's folder or under LOCALAPPDATA, made only by a crash;
#   - the portable part of the GoogleTest suite.
#
#   tests/wine/run.sh BUILD_DIR
#
# Uses WINEPREFIX when it is set (it must then be a prefix of its own: drives are added to it),
# else BUILD_DIR/wineprefix; a missing prefix is created. Ends with "N passed, M failed".
set -uo pipefail
shopt -u patsub_replacement 2>/dev/null || true

build=$(realpath "${1:?usage: tests/wine/run.sh BUILD_DIR}")
here=$(cd "$(dirname "$0")" && pwd)
expected=$here/expected
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
export WINEDEBUG=-all
# Wine names Unix files in the locale's character set.
export LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
exe=$build/reelhaul.exe
windowed=$build/reelhaul_windowed.exe
twin=$build/reelhaul.com
probes=$build/tests/wine

source "$here/checks.sh"

# An expected text: {W} stands for the Windows form of the work folder, {W2} for the same with
# every backslash doubled, {LONG} for the long folder of make_project.
expect() {
  local text
  text=$(cat "$expected/$1")
  text=${text//\{W2\}/${W//\\/\\\\}}
  text=${text//\{W\}/$W}
  printf '%s\n' "${text//\{LONG\}/${long_win:-}}"
}

# run_exe OUT ERR EXE ARGS...: runs under wine; sets $status; output without carriage returns.
run_exe() {
  local out=$1 err=$2
  shift 2
  wine "$@" >"$out.raw" 2>"$err.raw"
  status=$?
  tr -d '\r' <"$out.raw" >"$out"
  # Wine's own note when a volume's label is asked of its Z: drive (the Linux root), which a
  # Windows machine never prints.
  tr -d '\r' <"$err.raw" | grep -v '^wine: Read access denied for device' >"$err" || true
}

# What the last run_exe printed on both streams, and its status.
result() { cat "$work/o" "$work/e"; echo "status=$status"; }

tree_of() { (cd "$1" && find . -mindepth 1 | LC_ALL=C sort); }

# ---------------------------------------------------------------------------------------------
# Wine prefix: created when missing; the debugger Wine starts on an unhandled fault is turned off
# (the crash-log tests fault on purpose), and the extra drives are declared.

setup_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "== creating the Wine prefix $WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || { echo "wineboot failed"; exit 1; }
  fi
  wineserver -w
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d no-debugger /f >/dev/null
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /d 1 /f >/dev/null
  local drives=$work/drives
  mkdir -p "$drives/usb" "$drives/net" "$drives/cd" "$drives/hd"
  printf 'USB STICK' >"$drives/usb/.windows-label"
  printf 'Share' >"$drives/net/.windows-label"
  printf 'メディア 2' >"$drives/hd/.windows-label"
  local letter target type
  for spec in e:usb:floppy n:net:network d:cd:cdrom m:hd:hd; do
    IFS=: read -r letter target type <<<"$spec"
    ln -sfn "$drives/$target" "$WINEPREFIX/dosdevices/$letter:"
    wine reg add 'HKLM\Software\Wine\Drives' /v "$letter:" /d "$type" /f >/dev/null
  done
  # The drive manager reads the drive types when it starts.
  wineserver -k 2>/dev/null
  wineserver -w
  wineserver -p 600
  trap 'wineserver -k 2>/dev/null' EXIT
}

# ---------------------------------------------------------------------------------------------
# The media and the project. {W} is the work folder as Windows writes it.

make_project() {
  local media=$work/media
  mkdir -p "$media/Footage" "$media/Sound" "$media/Stills" "$proj_dir"
  head -c 1536 /dev/urandom >"$media/Footage/A001 夕景.mov"
  head -c 1024 /dev/urandom >"$media/Sound/na & ra.wav"
  : >"$media/Sound/empty.mp3"
  head -c 300 /dev/urandom >"$media/Stills/Ünï Σ.PNG"
  chmod a-w "$media/Stills/Ünï Σ.PNG"
  touch -d '2001-02-03 04:05:06.789' "$media/Footage/A001 夕景.mov"
  # A folder path far beyond MAX_PATH, reached through the \\?\ form.
  long=$media/$(printf 'very long folder name %02d/' $(seq 1 12))
  mkdir -p "$long"
  head -c 2048 /dev/urandom >"$long/deep.mxf"
  long_win=$(win "$long")
  expect project.xml >"$proj_dir/Edit.xml"
  gzip -n -c "$proj_dir/Edit.xml" >"$proj_dir/Edit.prproj"
}

# ---------------------------------------------------------------------------------------------

test_listing() {
  local listing
  listing=$(expect listing.txt)
  run_exe "$work/o" "$work/e" "$exe" "$project" --scan-only
  check "listing of a gzip project" "$listing"$'\n'status=0 "$(result)"
  if grep -q $'[^\r]$' "$work/o.raw"; then fail "console lines end with CR LF"; else pass "console lines end with CR LF"; fi

  # The same project uncompressed.
  cp "$proj_dir/Edit.prproj" "$work/Edit.prproj.gz"
  cp "$proj_dir/Edit.xml" "$proj_dir/Edit.prproj"
  run_exe "$work/o" "$work/e" "$exe" "$project" --scan-only
  check "listing of a plain project" "$listing"$'\n'status=0 "$(result)"
  mv "$work/Edit.prproj.gz" "$proj_dir/Edit.prproj"

  # A relative project path is taken from the current folder.
  (cd "$proj_dir" && run_exe "$work/o" "$work/e" "$exe" Edit.prproj --scan-only --fl)
  check "relative project path" "$listing"$'\n'status=0 "$(result)"
}

test_collect() {
  local out=$work/out
  run_exe "$work/o" "$work/e" "$exe" "$project" -o "$W\\out"
  check "collection run" "$(expect collect.txt)"$'\n'status=0 "$(result)"
  check "collected tree" "$(expect collected-tree.txt)" "$(tree_of "$out")"
  check "report" "$(expect report.txt)" "$(tr -d '\r' <"$out/Reelhaul_report.txt")"
  check "relinked copy" "$(expect relinked.xml)" "$(gzip -dc "$out/Edit_collected.prproj")"
  check "relinked copy's gzip header" "1f8b08000000000002ff" "$(head -c 10 "$out/Edit_collected.prproj" | od -An -tx1 | tr -d ' \n')"

  local same=ok
  cmp -s "$work/media/Footage/A001 夕景.mov" "$out/Video/A001 夕景.mov" || same="data differs"
  cmp -s "$long/deep.mxf" "$out/Video/deep.mxf" || same="long-path data differs"
  check "copies hold the data" ok "$same"
  check "copy keeps the modification time" "$(stat -c %y "$work/media/Footage/A001 夕景.mov")" \
    "$(stat -c %y "$out/Video/A001 夕景.mov")"
  check "read-only source gives a read-only copy" "r--" "$(stat -c %A "$out/Images/Ünï Σ.PNG" | cut -c2-4)"
  check "no temporary files left" "" "$(find "$out" -name '.reelhaul-part-*')"

  # A second run into the same destination skips what is there and replaces the report.
  echo stale >>"$out/Reelhaul_report.txt"
  run_exe "$work/o" "$work/e" "$exe" "$project" -o "$W\\out"
  check "second run skips every file" "完了: コピー 0 / スキップ 5 / 見つからない 1 / 対象外 2|0" \
    "$(grep '^完了' "$work/o")|$status"
  check "second run replaces the report" "コピー 0 / スキップ 5 / 見つからない 1 / 対象外 2|0" \
    "$(sed -n 4p "$out/Reelhaul_report.txt" | tr -d '\r')|$(grep -c stale "$out/Reelhaul_report.txt")"
}

test_verified_collect() {
  local out=$work/verified
  run_exe "$work/o" "$work/e" "$exe" "$project" -o "$W\\verified" --verify
  check "verified collection" "完了: コピー 5 / スキップ 0 / 見つからない 1 / 対象外 2 / 検証 5|0" \
    "$(grep '^完了' "$work/o")|$status"
  run_exe "$work/o" "$work/e" "$exe" "$project" -o "$W\\verified" --verify
  check "verified resume" "完了: コピー 0 / スキップ 5 / 見つからない 1 / 対象外 2 / 検証 5|0" \
    "$(grep '^完了' "$work/o")|$status"
  check "two generations, read by xmllint, xxhsum and an independent C4" "2|ok" \
    "$(find "$out/ascmhl" -name '*.mhl' | wc -l)|$(python3 "$here/check_seal.py" "$out" "$here/../mhl_schema")"
  check "no temporary files left after verifying" "" "$(find "$out" -name '.reelhaul-part-*')"
}

test_destinations() {
  # Default destination beside the project; a dry run touches nothing.
  run_exe "$work/o" "$work/e" "$exe" "$project" --dry-run
  check "dry run into the default destination" \
    "コピー先: $W\\$proj_name\\Edit_collected|(dry-run: 実際のコピーは行いません)|完了: コピー 5 / スキップ 0 / 見つからない 1 / 対象外 2|(dry-run: ファイルはコピーされていません)|no folder|0" \
    "$(grep -E '^(コピー先|\(dry-run|完了|リンク|レポート)' "$work/o" | paste -sd'|')|$([ -e "$proj_dir/Edit_collected" ] && echo folder || echo no folder)|$status"

  # A lone project path in the console build runs the whole console run.
  run_exe "$work/o" "$work/e" "$exe" "$project"
  check "lone project path copies into the default destination" \
    "$W\\$proj_name\\Edit_collected\\Reelhaul_report.txt|0" "$(sed -n 's/^レポート: //p' "$work/o")|$status"

  # Relative -o, flat, no relinked copy.
  (cd "$work" && run_exe "$work/o" "$work/e" "$exe" "$project" -o flat --flat --no-relink)
  check "relative -o, --flat, --no-relink" "$(expect flat-tree.txt)"$'\n'status=0 "$(tree_of "$work/flat")"$'\n'status=$status
}

test_failures() {
  mkdir -p "$work/folder.prproj"
  head -c 40 "$proj_dir/Edit.prproj" >"$proj_dir/Cut.prproj"
  run_exe "$work/o" "$work/e" "$exe" "$W\\missing.prproj" --scan-only
  check "missing project" "1|エラー: ファイルが見つかりません: $W\\missing.prproj|" "$status|$(cat "$work/o")|$(cat "$work/e")"
  run_exe "$work/o" "$work/e" "$exe" "$W\\folder.prproj" --scan-only
  check "folder as project" "1|エラー: ファイルが見つかりません: $W\\folder.prproj" "$status|$(cat "$work/o")"
  run_exe "$work/o" "$work/e" "$exe" "$W\\$proj_name\\Cut.prproj" --scan-only
  local err
  err=$(cat "$work/e")
  if [ "$status" -ne 0 ] && [[ $err == "エラー: "*"$W\\$proj_name\\Cut.prproj"* ]] && [ "$(wc -l <"$work/e")" -eq 1 ]; then
    pass "damaged project: one error line naming the file"
  else
    fail "damaged project: one error line naming the file" "status $status: $err"
  fi
  # A destination that cannot be made: its cause in Japanese, the system's text after it.
  : >"$work/plain-file"
  run_exe "$work/o" "$work/e" "$exe" "$project" -o "$W\\plain-file\\out"
  check "destination that cannot be made: the cause in Japanese" \
    "1|エラー: $W\\plain-file\\out: ファイルまたはフォルダが見つかりません (Not a directory)" "$status|$(cat "$work/e")"
  run_exe "$work/o" "$work/e" "$exe" "$project" -o "$W\\x" --same-folder
  if [ "$status" -eq 2 ] && [ ! -s "$work/o" ] && grep -q Reelhaul "$work/e"; then
    pass "exclusive options: usage error"
  else
    fail "exclusive options: usage error" "status $status: $(cat "$work/e")"
  fi
}

# console_host CODE_PAGE STDOUT_FILE|- PROGRAM ARGS...: runs PROGRAM attached to a console of that
# code page; $work/screen.txt then holds "exit=N" and what the console shows.
console_host() {
  local cp=$1 redirect=$2
  shift 2
  rm -f "$work/screen.txt"
  wine "$probes/console_host.exe" "$cp" "$W\\screen.txt" "$redirect" "$@" >/dev/null 2>&1
}

# The windowed build and the console twin write to a console wide (WriteConsoleW): every
# character shows, whatever the console's code page.
test_console_code_pages() {
  local listing cp program name
  listing=$(expect listing.txt)
  for cp in 932 65001 437 1252; do
    for program in "$windowed" "$twin"; do
      name=$(basename "$program")
      console_host "$cp" - "$program" "$project" --scan-only
      check "$name in a code page $cp console" "exit=0"$'\n'"$listing" "$(cat "$work/screen.txt" 2>/dev/null)"
    done
  done

  # The help and a usage error, readable in a code-page-932 console.
  local help usage
  run_exe "$work/o" "$work/e" "$twin" --help
  help=$(cat "$work/o")
  run_exe "$work/o" "$work/e" "$twin" --no-such-option
  usage=$(cat "$work/e")
  for program in "$windowed" "$twin"; do
    name=$(basename "$program")
    console_host 932 - "$program" --help
    check "$name --help in a code page 932 console" "exit=0"$'\n'"$help" "$(cat "$work/screen.txt" 2>/dev/null)"
    console_host 932 - "$program" --no-such-option
    check "$name usage error in a code page 932 console" "exit=2"$'\n'"$usage" "$(cat "$work/screen.txt" 2>/dev/null)"
  done
  if [[ $usage == *"認識できない引数: --no-such-option"* ]]; then pass "usage error names the argument"; else
    fail "usage error names the argument" "$usage"; fi

  # Started from a console with its output redirected to a file (cmd's "> file 2>&1"): the file
  # gets the text in UTF-8, the console nothing.
  for program in "$windowed" "$twin"; do
    name=$(basename "$program")
    console_host 932 "$W\\redirected.txt" "$program" "$project" --scan-only
    check "$name redirected from a console: the listing in the file, in UTF-8" "exit=0|$listing" \
      "$(paste -sd'|' "$work/screen.txt")|$(tr -d '\r' <"$work/redirected.txt")"
    console_host 932 "$W\\listing.json" "$program" "$project" --scan-only --json
    check "$name --json redirected from a console, parsed back" "exit=0|$(json_summary <<<"$json_expected")" \
      "$(paste -sd'|' "$work/screen.txt")|$(json_summary <"$work/listing.json")"
  done

  # A lone project path asks the packaged build for its window, which this build does not have.
  console_host 932 - "$windowed" "$project"
  if head -n1 "$work/screen.txt" | grep -qx 'exit=2' && ! grep -q '解析中' "$work/screen.txt"; then
    pass "windowed build: a lone project path is no console run"
  else
    fail "windowed build: a lone project path is no console run" "$(cat "$work/screen.txt")"
  fi
}

# What a JSON listing on standard input holds: the count of references, then each one's path and
# status (the Japanese paths show that the bytes are UTF-8).
json_summary() {
  python3 -c '
import json, sys
listing = json.load(sys.stdin)
print(len(listing["references"]), *(r["path"] + "=" + r["status"] for r in listing["references"]), sep="|")'
}

# The console twin (reelhaul.com): a console program, so that cmd waits for it and %ERRORLEVEL%
# is its status; its output goes where it is sent.
test_console_twin() {
  run_exe "$work/o" "$work/e" "$twin" "$project" --scan-only
  check "console twin: listing into a file" "$(expect listing.txt)"$'\n'status=0 "$(result)"

  # Into a pipe, parsed back.
  local piped
  piped=$(wine "$twin" "$project" --scan-only --json 2>/dev/null | json_summary)
  check "console twin: --json into a pipe, parsed back" "$(json_summary <<<"$json_expected")" "$piped"

  # Exit statuses as a batch file sees them, with the JSON redirected by cmd. cmd reads a batch
  # file in the console's code page, so the project is named by an ASCII path there.
  mkdir -p "$work/twin"
  cp "$proj_dir/Edit.prproj" "$work/twin/"
  printf '@echo off\r\n%s\r\necho status=%%ERRORLEVEL%%\r\n' \
    "\"$W\\twin\\reelhaul.com\" \"$W\\twin\\Edit.prproj\" --scan-only --json > \"$W\\cmd.json\"" \
    "\"$W\\twin\\reelhaul.com\" \"$W\\missing.prproj\" --scan-only" \
    "\"$W\\twin\\reelhaul.com\" --no-such-option" \
    "\"$W\\twin\\reelhaul.com\" \"$W\\twin\\Edit.prproj\" -o \"$W\\twin-out\" --dry-run > nul" >"$work/statuses.bat"
  cp "$twin" "$windowed" "$work/twin/"
  wine cmd /c "$W\\statuses.bat" >"$work/o" 2>/dev/null
  check "console twin: exit statuses through cmd" $'status=0\nstatus=1\nstatus=2\nstatus=0' \
    "$(tr -d '\r' <"$work/o" | grep '^status=')"
  # The copy names the project's first place among its references.
  check "console twin: cmd's redirection parsed back" \
    "$(wine "$exe" "$W\\twin\\Edit.prproj" --scan-only --json 2>/dev/null | json_summary)" \
    "$(json_summary <"$work/cmd.json")"

  # Typed as "reelhaul" in its folder, cmd takes the twin before the .exe beside it.
  printf '@echo off\r\ncd /d "%s"\r\nreelhaul --no-such-option 2>nul\r\necho status=%%ERRORLEVEL%%\r\n' \
    "$W\\twin" >"$work/typed.bat"
  # Any other program as reelhaul.exe: it would list the drives and end with status 0.
  cp "$probes/roots_probe.exe" "$work/twin/reelhaul.exe"
  wine cmd /c "$W\\typed.bat" >"$work/o" 2>/dev/null
  check "cmd takes reelhaul.com when reelhaul is typed" "status=2" "$(tr -d '\r' <"$work/o" | grep '^status=')"

  # A lone project path opens the window: the twin starts the windowed program and returns.
  run_exe "$work/o" "$work/e" "$twin" "$project"
  check "console twin: a lone project path starts the window and returns" "|status=0" "$(cat "$work/o" "$work/e")|status=$status"
}

test_search_roots() {
  local listing
  listing=$(wine "$probes/roots_probe.exe" 2>/dev/null | tr -d '\r')
  check "drive listing: added drives" $'E:\\|USB STICK|unticked\nM:\\|メディア 2|ticked\nN:\\|Share|unticked' \
    "$(grep -E '^[DEMN]:' <<<"$listing")"
  check "drive listing: C: and Z: are fixed" $'C:\\|ticked\nZ:\\|ticked' "$(grep -E '^[CZ]:' <<<"$listing" | sed 's/|.*|/|/')"
  check "drive listing: in letter order" "$(LC_ALL=C sort <<<"$listing")" "$listing"
}

# crash_probe sets up the crash log as the program does and faults on demand.
test_crash_log() {
  local app=$work/app log header
  mkdir -p "$app"
  cp "$probes/crash_probe.exe" "$exe" "$app/"
  for fault in null:EXCEPTION_ACCESS_VIOLATION:0xc0000005 abort:abort:0x00000000 \
    overflow:EXCEPTION_STACK_OVERFLOW:0xc00000fd worker-null:EXCEPTION_ACCESS_VIOLATION:0xc0000005; do
    IFS=: read -r kind name code <<<"$fault"
    run_exe "$work/o" "$work/e" "$app/crash_probe.exe" "$kind"
    log=$app/Reelhaul_crash.log
    header=$(head -n1 "$log" | tr -d '\r')
    # Thread sections with at least one frame each; the faulting one first.
    local sections
    sections=$(tr -d '\r' <"$log" | awk '/^--- thread [0-9]+/ { if (name) print name ":" n; name = $0; n = 0; next }
      /^--- end ---$/ { if (name) print name ":" n; name = ""; end = 1; next }
      /^  #[0-9]+ 0x/ { n++ } END { if (!end) print "no end line" }')
    if [ "$status" -ne 0 ] && [[ $header == "Reelhaul crash: $name ($code) in thread "* ]] &&
      [ "$(grep -c . <<<"$sections")" -ge 3 ] && ! grep -q ':0$\|no end line' <<<"$sections" &&
      head -n1 <<<"$sections" | grep -q '(faulting)'; then
      pass "crash log: $kind"
    else
      fail "crash log: $kind" "status $status"$'\n'"$(head -c 3000 "$log")"
    fi
  done

  # A later start leaves that log as it is; a program that never crashed makes none.
  local size
  size=$(stat -c %s "$app/Reelhaul_crash.log")
  run_exe "$work/o" "$work/e" "$app/reelhaul.exe" --help
  check "a later start keeps the crash log" "$size" "$(stat -c %s "$app/Reelhaul_crash.log")"
  local clean=$work/clean
  mkdir -p "$clean"
  cp "$exe" "$twin" "$clean/"
  run_exe "$work/o" "$work/e" "$clean/reelhaul.exe" "$project" --scan-only
  run_exe "$work/o" "$work/e" "$clean/reelhaul.com" "$project" -o "$W\\clean-out"
  check "no crash log beside a program that did not crash" "reelhaul.com reelhaul.exe" "$(ls "$clean" | paste -sd' ')"

  # The program folder cannot hold the log: LOCALAPPDATA\Reelhaul, made by the crash; neither can:
  # no log at all.
  local app2=$work/app2
  mkdir -p "$app2/Reelhaul_crash.log"
  cp "$probes/crash_probe.exe" "$app2/"
  : >"$work/plain"
  wine cmd /c "set LOCALAPPDATA=$W\\local&& $W\\app2\\crash_probe.exe none" >"$work/o" 2>/dev/null
  check "crash log under LOCALAPPDATA when the program folder fails, made only by a crash" \
    "log=$W\\local\\Reelhaul\\Reelhaul_crash.log|no folder" \
    "$(tr -d '\r' <"$work/o")|$([ -e "$work/local/Reelhaul" ] && echo folder || echo no folder)"
  wine cmd /c "set LOCALAPPDATA=$W\\local&& $W\\app2\\crash_probe.exe null" >"$work/o" 2>/dev/null
  check "a crash makes the log under LOCALAPPDATA" "Reelhaul crash: EXCEPTION_ACCESS_VIOLATION" \
    "$(head -n1 "$work/local/Reelhaul/Reelhaul_crash.log" 2>/dev/null | tr -d '\r' | cut -d' ' -f1-3)"
  wine cmd /c "set LOCALAPPDATA=$W\\plain\\sub&& $W\\app2\\crash_probe.exe none" >"$work/o" 2>/dev/null
  status=$?
  check "no crash log when no folder works, and the program still runs" "log=|0" "$(tr -d '\r' <"$work/o")|$status"
}

# The portable part of the GoogleTest suite. Left out: tests that expect POSIX path joins or
# POSIX project paths, that make symbolic links (neither libstdc++ on Windows nor Wine makes
# them), that read Linux mount tables, or that compare times finer than the second that
# libstdc++ on Windows stores.
GTEST_POSIX_ONLY=(
  SearchRoots.MountPointsBelowARootInTheRootsOwnSpelling
  SearchRoots.ListingOfThisMachineIsOrderedAndMadeOfFolders
  SearchFiles.LastRootFirstAndAFoldersEntriesBeforeItsSubfolders
  SearchFiles.SkipFoldersAtAnyDepthInAnyCase
  SearchFiles.WholeNamesMatchIgnoringCaseAndReportTheStoredName
  SearchFiles.FolderWithAWantedNameIsEnteredNotReported
  SearchFiles.SymbolicLinksAreReportedByTheirOwnNameNeverEntered
  SearchFiles.ProgressEveryHundredFoldersBeforeListingThatFolder
  SearchFilesMounts.*
  ProjectGen.ScanFindsExactlyTheGeneratedReferences
  ExtractMediaRefs.LeavesOutTheProjectsOwnFile
  HostileProject.NamesItselfInEveryForm
  DefaultDest.JoinsTheStemWithCollected
  ClassifyRefs.PresentFilesAreOkWithTheirSize
  CopyFile.ReadOnlySourceGivesReadOnlyCopyWithItsModificationTime
  Collect.NamesTheDestinationRefusesAreMadePortableTheSameWayEveryRun
  EnsureNotProjectFile.RefusesOnlyTheProjectItself
  Collect.NumberingPassesOverFoldersAndLinks
  VolumeRules.AFolderThatCannotBeToldGetsTheStrictRules
)

test_unit_suite() {
  local filter
  filter="-$(IFS=:; echo "${GTEST_POSIX_ONLY[*]}")"
  (cd "$work" && wine "$probes/reelhaul_tests.exe" --gtest_filter="$filter" --gtest_brief=1 >"$work/gtest.txt" 2>&1)
  local gstatus=$? summary
  summary=$(tr -d '\r' <"$work/gtest.txt" | grep -E '^\[  (PASSED|FAILED)  \] [0-9]+ test' | paste -sd' ')
  if [ "$gstatus" -eq 0 ] && [[ $summary == *PASSED* ]]; then
    pass "GoogleTest suite: $summary"
  else
    fail "GoogleTest suite: ${summary:-no summary}" "$(tr -d '\r' <"$work/gtest.txt" | grep -v '^\[       OK' | tail -n 60)"
  fi
}

# ---------------------------------------------------------------------------------------------

work=$build/wine-work
rm -rf "$work"
mkdir -p "$work"
W=$(win "$work")
# The project lies in a folder whose name the console code pages 437 and 1252 cannot show.
proj_name="プロジェクト 1"
proj_dir=$work/$proj_name
project="$W\\$proj_name\\Edit.prproj"
setup_prefix
make_project

test_listing
test_collect
test_verified_collect
test_destinations
test_failures
json_expected=$(wine "$exe" "$project" --scan-only --json 2>/dev/null)
test_console_code_pages
test_console_twin
test_search_roots
test_crash_log
test_unit_suite

echo
end_checks "wine"
