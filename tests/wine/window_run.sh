#!/usr/bin/env bash
# Runs the packaged Windows program's tests under Wine:
#   - its resources as Windows reads them: version information, icon, manifest settings; and the
#     Qt resource that holds Qt's Japanese texts;
#   - the window's test suite (tests/gui) with the offscreen platform;
#   - a real window on a virtual X display with a window manager: reelhaul.exe started with the
#     bundled sample's project (saved with Windows paths, its media on drive R:) shows its title,
#     scans, copies through its copy button, and a picture of it is taken;
#   - the console twin reelhaul.com: a console program without Qt;
#   - the portable zip: its files and readme, "reelhaul" typed in cmd (the twin: waited for, its
#     status, its JSON redirected), the windowed program's output into a file and a pipe, --help
#     in a code-page-932 console, and no crash log without a crash;
#   - the installer: a silent per-user install, its files and registry entries, the installed
#     program opening its window for a project, and a silent uninstall that leaves nothing.
#
#   tests/wine/window_run.sh BUILD_DIR MSI [SCREENSHOT.png]
#
# Uses BUILD_DIR/wineprefix-window, created afresh. Ends with "N passed, M failed".
set -uo pipefail
shopt -u patsub_replacement 2>/dev/null || true

build=$(realpath "${1:?usage: tests/wine/window_run.sh BUILD_DIR MSI [SCREENSHOT.png]}")
msi=$(realpath "${2:?usage: tests/wine/window_run.sh BUILD_DIR MSI [SCREENSHOT.png]}")
shot=${3:-$build/window-windows.png}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
export WINEPREFIX=$build/wineprefix-window
export WINEDEBUG=-all
export LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
exe=$build/reelhaul.exe
# The portable zip beside the installer.
zip=${msi%-x64.msi}-windows-x64.zip

source "$here/checks.sh"
now_ms() { date +%s%3N; }

work=$build/window-work
rm -rf "$work" "$WINEPREFIX"
mkdir -p "$work"

# ---------------------------------------------------------------------------------------------
# A virtual display with a window manager, a Wine prefix whose dialog font is a Japanese one (as
# on a Japanese Windows), and the sample on drive R:.

display=""
for n in $(seq 91 140); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
wm_pid=$!
cleanup() {
  wineserver -k 2>/dev/null
  kill "$wm_pid" "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT

wineboot -i >/dev/null 2>&1 || { echo "wineboot failed"; exit 1; }
wineserver -w
for face in "MS Shell Dlg" "MS Shell Dlg 2"; do
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' /v "$face" \
    /d "Noto Sans CJK JP" /f >/dev/null
done
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d no-debugger /f >/dev/null
sample=$work/sample
cp -r "$repo/samples/mac-sample/ReelhaulSample" "$sample"
python3 "$here/windows_sample.py" "$repo/samples/mac-sample/ReelhaulSample/Projects/Sample.prproj" \
  "$sample/Projects/Sample.prproj"
ln -sfn "$sample" "$WINEPREFIX/dosdevices/r:"
wineserver -w

# The first top-level window whose title starts with TITLE, waited for up to 90 s; its id.
wait_window() {
  local title=$1 id
  for _ in $(seq 1 900); do
    id=$(xdotool search --onlyvisible --name "^$title" 2>/dev/null | head -n1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
window_title() { xwininfo -id "$1" | sed -n 's/^xwininfo: Window id: [^ ]* "\(.*\)"$/\1/p'; }
title="Reelhaul v1.1.5 — 散らばった素材をひとつに集める"

# ---------------------------------------------------------------------------------------------

test_resources() {
  local probe
  probe=$(wine "$build/tests/wine/resource_probe.exe" "$(win "$exe")" "@$(win "$exe"),-101" \
    "@$(win "$exe"),-102" 2>/dev/null | tr -d '\r')
  check "resources: version, icon, manifest, Explorer's texts" \
    "version=1.1.5|Reelhaul|Reelhaul — Premiere Pro プロジェクトの素材を一つのフォルダに集める
icon=yes
manifest=longPathAware,PerMonitorV2,CommonControls6,Windows10,asInvoker
Reelhaul で素材を集める
Premiere Pro プロジェクト" "$probe"
  local subsystem
  subsystem=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^Subsystem[[:space:]]*[0-9a-f]*[[:space:]]*//p')
  local dlls
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' |
    grep -v -E '^(kernel32|user32|gdi32|shell32|shcore|ole32|oleaut32|advapi32|comdlg32|imm32|winmm|ws2_32|uxtheme|dwmapi|shlwapi|version|netapi32|userenv|bcrypt|setupapi|mpr|dbghelp|uuid|d3d9|d3d11|dxgi|dwrite|d2d1|wtsapi32|authz|msvcrt|api-ms-win-.*)\.dll$')
  check "a windowed program that needs no DLL beside it" "(Windows GUI)|" "$subsystem|$dlls"
  # Qt's own buttons and dialogs in Japanese: qtbase_ja.qm under :/translations, where the window
  # looks for it (Qt's resource compiler names its folders and files in UTF-16).
  check "Qt's Japanese texts embedded at :/translations/qtbase_ja.qm" "yes" \
    "$(python3 -c 'import sys; data = open(sys.argv[1], "rb").read()
print("yes" if all(name.encode("utf-16-be") in data for name in ("translations", "qtbase_ja.qm")) else "no")' "$exe")"
  local twin=$build/reelhaul.com
  subsystem=$(x86_64-w64-mingw32-objdump -p "$twin" | sed -n 's/^Subsystem[[:space:]]*[0-9a-f]*[[:space:]]*//p')
  dlls=$(x86_64-w64-mingw32-objdump -p "$twin" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' |
    grep -v -E '^(kernel32|user32|shell32|advapi32|bcrypt|dbghelp|msvcrt|api-ms-win-.*)\.dll$')
  check "the console twin: a console program without Qt that needs no DLL beside it" "(Windows CUI)|" \
    "$subsystem|$dlls$(grep -c -a 'QWidget' "$twin" | grep -v '^0$')"
}

test_window_suite() {
  # Left out: a test written with POSIX project paths ("/Volumes/Cut/Projects/Edit.prproj").
  (cd "$work" && wine "$build/tests/wine/reelhaul_gui_tests.exe" --gtest_brief=1 \
    --gtest_filter=-GuiWindow.SameFolderBoxDrivesTheDestination >"$work/gui-tests.txt" 2>&1)
  local status=$? summary
  summary=$(tr -d '\r' <"$work/gui-tests.txt" | grep -E '^\[  (PASSED|FAILED)  \] [0-9]+ test' | paste -sd' ')
  if [ "$status" -eq 0 ] && [[ $summary == *PASSED* ]]; then
    pass "window test suite: $summary"
  else
    fail "window test suite: ${summary:-no summary}" "$(tr -d '\r' <"$work/gui-tests.txt" | grep -v '^\[       OK' | tail -n 60)"
  fi
}

# The program with the sample's project: its window, its scan, a copy through its copy button, the
# finishing box, and a picture.
test_real_window() {
  local start id shown
  start=$(now_ms)
  wine "$exe" 'R:\Projects\Sample.prproj' >"$work/window.out" 2>&1 &
  local program=$!
  if ! id=$(wait_window "Reelhaul v"); then
    fail "window opens for a project path"
    return
  fi
  shown=$(now_ms)
  startup_ms=$((shown - start))
  check "window title in UTF-8" "$title" "$(window_title "$id")"

  # The copy button is the second of the three at the bottom right: press it once the scan has
  # enabled it (a press before that does nothing), until the finishing box shows.
  # With 「prproj と同じフォルダに集める」 ticked (the default) the destination is the project's folder.
  local dest=$sample/Projects box="" w h
  eval "$(xdotool getwindowgeometry --shell "$id")"
  w=$WIDTH h=$HEIGHT
  for _ in $(seq 1 60); do
    xdotool mousemove --window "$id" $((w - 130)) $((h - 24)) click 1 2>/dev/null
    sleep 1
    box=$(xdotool search --onlyvisible --name '^Reelhaul$' 2>/dev/null | head -n1)
    [ -n "$box" ] && break
  done
  if [ -z "$box" ]; then
    fail "copy through the window" "no finishing box; destination: $(ls "$dest" 2>&1)"
    xwd -root -silent >"$work/failed.xwd" 2>/dev/null && python3 "$here/xwd_to_png.py" "$work/failed.xwd" "$work/failed.png"
    kill "$program" 2>/dev/null
    return
  fi
  local files=ok pair copy source
  for pair in "Video/A001_C002 夕景.mov|Footage/A001_C002 夕景.mov" "Video/B-roll & cutaways.mp4|Footage/B-roll & cutaways.mp4" \
    "Audio/ナレーション.wav|Sound/ナレーション.wav" "Audio/music bed.mp3|Sound/music bed.mp3" \
    "Images/title card.png|Stills/title card.png" "Images/logo.psd|Stills/logo.psd" \
    "Reelhaul_report.txt|Reelhaul_report.txt" "Sample_collected.prproj|Sample_collected.prproj"; do
    IFS='|' read -r copy source <<<"$pair"
    if [ ! -f "$dest/$copy" ]; then
      files="$copy missing"
    elif [ "$copy" != "$source" ] && ! cmp -s "$dest/$copy" "$sample/$source"; then
      files="$copy differs from its source"
    fi
  done
  check "copy through the window: every file, the report and the relinked project" ok "$files"
  check "relinked project names the copies" "yes" \
    "$(gzip -dc "$dest/Sample_collected.prproj" | grep -q 'R:\\Projects\\Video\\A001_C002 夕景.mov' && echo yes)"
  check "no temporary files left" "" "$(find "$dest" -name '.reelhaul-part-*')"

  # Close the box; the destination then opens in the file browser. Picture of the window, raised.
  xdotool windowactivate --sync "$box" key Return 2>/dev/null
  sleep 2
  xdotool windowactivate --sync "$id" 2>/dev/null
  xdotool windowraise "$id" 2>/dev/null
  sleep 1
  # The window with the window manager's frame, cut from the screen.
  local left right top bottom geometry
  IFS=', ' read -r left right top bottom < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //')
  geometry=$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /^  Width/ {w=$NF} /^  Height/ {h=$NF} END {print x, y, w, h}')
  read -r gx gy gw gh <<<"$geometry"
  if xwd -root -silent >"$work/window.xwd" 2>/dev/null &&
    python3 "$here/xwd_to_png.py" "$work/window.xwd" "$shot" $((gx - ${left:-0})) $((gy - ${top:-0})) \
      $((gw + ${left:-0} + ${right:-0})) $((gh + ${top:-0} + ${bottom:-0})); then
    pass "picture of the window: $shot"
  else
    fail "picture of the window"
  fi

  xdotool windowactivate --sync "$id" key alt+F4 2>/dev/null
  local status=0
  for _ in $(seq 1 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$program" 2>/dev/null; then
    fail "window closes"
    kill "$program" 2>/dev/null
  else
    wait "$program" || status=$?
    check "window closes with status 0" 0 "$status"
  fi
}

# HKCU values under KEY (reg query /s), without the prefix's own install folder spelling.
reg_tree() { wine reg query "HKCU\\$1" /s 2>/dev/null | tr -d '\r' | sed '/^$/d; /^reg: /d'; }

# HKCU\Software\Reelhaul as the installer writes it: without the window's own settings (size,
# columns, options under Software\Reelhaul\Reelhaul), which are the user's and stay after an
# uninstall, as other programs' settings do (and wixl has no table to remove a key it did not
# write). A key line shows only with values of its own.
installer_entries() {
  reg_tree 'Software\Reelhaul' | awk -v settings='HKEY_CURRENT_USER\\Software\\Reelhaul\\Reelhaul' '
    /^HKEY_/ { in_settings = index($0, settings) == 1; key = $0; shown = 0; next }
    !in_settings { if (!shown) print key; shown = 1; print }'
}

test_installer() {
  local status=0 appdata installed
  wine msiexec /i "$(win "$msi")" /qn >/dev/null 2>&1 || status=$?
  check "silent per-user install" 0 "$status"
  appdata=$(find "$WINEPREFIX/drive_c/users" -maxdepth 3 -type d -path '*/AppData/Local' | head -n1)
  installed=$appdata/Programs/Reelhaul
  local start_menu
  start_menu=$(find "$WINEPREFIX/drive_c/users" -path '*Start Menu/Programs/Reelhaul.lnk' | head -n1)
  check "installed files and Start-menu shortcut" "README.txt Reelhaul_crash.log reelhaul.com reelhaul.exe|shortcut" \
    "$(ls "$installed" 2>/dev/null | paste -sd' ')|$([ -n "$start_menu" ] && echo shortcut)"
  local exe_win
  exe_win=$(wine reg query 'HKCU\Software\Reelhaul' /v InstallDir 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ[[:space:]]*//p')reelhaul.exe
  local verb
  verb=$(reg_tree 'Software\Classes\SystemFileAssociations\.prproj\shell\Reelhaul.Collect')
  check "right-click entry: Explorer's text, icon and command" \
    "Reelhaul で素材を集める|\"$exe_win\",0|\"$exe_win\" \"%1\"" \
    "$(wine "$build/tests/wine/resource_probe.exe" "$(win "$exe")" "$(sed -n 's/.*MUIVerb[[:space:]]*REG_SZ[[:space:]]*//p' <<<"$verb")" 2>/dev/null | tr -d '\r' | tail -n1)|$(sed -n 's/.*Icon[[:space:]]*REG_SZ[[:space:]]*//p' <<<"$verb")|$(sed -n 's/.*(Default)[[:space:]]*REG_SZ[[:space:]]*//p' <<<"$verb")"
  check "\"Open with\" entries, and no default taken" \
    "Reelhaul.prproj|\"$exe_win\" \"%1\"|no default" \
    "$(reg_tree 'Software\Classes\.prproj\OpenWithProgids' | sed -n 's/^[[:space:]]*\(Reelhaul[^[:space:]]*\).*/\1/p')|$(reg_tree 'Software\Classes\Applications\reelhaul.exe\shell\open\command' | sed -n 's/.*(Default)[[:space:]]*REG_SZ[[:space:]]*//p')|$(reg_tree 'Software\Classes\.prproj' | grep -q '^[[:space:]]*(Default)' && echo default || echo no default)"

  # The installed program, started as Explorer starts it for a project, opens its window.
  wine "$exe_win" 'R:\Projects\Sample.prproj' >/dev/null 2>&1 &
  local program=$! id
  if id=$(wait_window "Reelhaul v"); then
    pass "installed program opens its window for a project"
    xdotool windowactivate --sync "$id" key alt+F4 2>/dev/null
  else
    fail "installed program opens its window for a project"
  fi
  for _ in $(seq 1 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
  kill "$program" 2>/dev/null
  wait "$program" 2>/dev/null

  status=0
  wine msiexec /x "$(win "$msi")" /qn >/dev/null 2>&1 || status=$?
  check "silent uninstall" 0 "$status"
  local left
  left=$( { [ -e "$installed" ] && echo "$installed"
    find "$WINEPREFIX/drive_c/users" -iname '*reelhaul*' -not -path '*/Installer/*'
    installer_entries | head -n1
    for key in 'Software\Classes\Applications\reelhaul.exe' 'Software\Classes\Reelhaul.prproj' \
      'Software\Classes\SystemFileAssociations\.prproj' 'Software\Classes\.prproj'; do
      reg_tree "$key" | head -n1
    done; } | sort -u)
  check "uninstall removes every file and entry it added" "" "$left"
}

# The portable zip as a user unpacks it: the program, its console twin and the Windows readme,
# used from cmd; no crash log appears beside them without a crash.
test_portable_zip() {
  local portable=$work/portable status
  mkdir -p "$portable"
  (cd "$portable" && unzip -q "$zip")
  check "zip: the program, its console twin and the readme" "README.txt reelhaul.com reelhaul.exe" \
    "$(ls "$portable" | paste -sd' ')"
  check "zip: a Windows readme (UTF-8 with BOM, CR LF) without pictures or Linux commands" \
    "efbbbf|Reelhaul 1.1.5 for Windows|crlf|0" \
    "$(head -c3 "$portable/README.txt" | od -An -tx1 | tr -d ' \n')|$(head -n1 "$portable/README.txt" | tr -d '\r' | sed 's/^\xef\xbb\xbf//')|$(grep -qv $'\r$' "$portable/README.txt" && echo lf || echo crlf)|$(grep -c -E '\.png|docs/images|apt|sudo|bash ' "$portable/README.txt")"

  # Typed in cmd as "reelhaul" in the program's folder: the twin runs, cmd waits, and the status
  # and the redirected JSON are the run's. (Wine's cmd leaves a lone "2> file" unredirected, so
  # the error goes with "> file 2>&1".)
  printf '@echo off\r\ncd /d "%s"\r\nreelhaul R:\\Projects\\Sample.prproj --scan-only --json > "%s"\r\necho status=%%ERRORLEVEL%%\r\nreelhaul R:\\Projects\\Missing.prproj --scan-only > "%s" 2>&1\r\necho status=%%ERRORLEVEL%%\r\n' \
    "$(win "$portable")" "$(win "$work/zip.json")" "$(win "$work/zip.err")" >"$work/zip.bat"
  wine cmd /c "$(win "$work/zip.bat")" >"$work/zip.out" 2>/dev/null
  check "zip: reelhaul typed in cmd waits and gives the run's status" $'status=0\nstatus=1' \
    "$(tr -d '\r' <"$work/zip.out" | grep '^status=')"
  check "zip: its JSON through cmd's redirection parses, with Japanese names" "ok" \
    "$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1], encoding="utf-8")); print("ok" if any("夕景" in r["path"] for r in d["references"]) else d)' "$work/zip.json" 2>&1)"
  check "zip: a missing project named on the error output, in Japanese" "yes" \
    "$(grep -q 'エラー: ファイルが見つかりません: R:\\Projects\\Missing.prproj' "$work/zip.err" && echo yes)"

  # The windowed program's console run redirected into a file and into a pipe.
  wine "$portable/reelhaul.exe" 'R:\Projects\Sample.prproj' --scan-only --json >"$work/windowed.json" 2>/dev/null
  check "zip: the windowed program's --json redirected into a file parses" "yes" \
    "$(python3 -c 'import json,sys; json.load(open(sys.argv[1], encoding="utf-8")); print("yes")' "$work/windowed.json" 2>&1)"
  check "zip: the windowed program's listing into a pipe, in UTF-8, as the twin's" \
    "$(wine "$portable/reelhaul.com" 'R:\Projects\Sample.prproj' --scan-only 2>/dev/null | tr -d '\r')" \
    "$(wine "$portable/reelhaul.exe" 'R:\Projects\Sample.prproj' --scan-only 2>/dev/null | cat | tr -d '\r')"

  # --help in a code-page-932 console, from both programs.
  local help program
  help=$(wine "$portable/reelhaul.com" --help 2>/dev/null | tr -d '\r')
  for program in reelhaul.com reelhaul.exe; do
    rm -f "$work/screen.txt"
    wine "$build/tests/wine/console_host.exe" 932 "$(win "$work/screen.txt")" - "$(win "$portable/$program")" --help \
      >/dev/null 2>&1
    check "zip: $program --help in a code page 932 console" "exit=0"$'\n'"$help" "$(cat "$work/screen.txt" 2>/dev/null)"
  done

  # A lone project path through the twin opens the window: it starts reelhaul.exe and returns.
  local start id
  start=$(now_ms)
  timeout 30 wine "$portable/reelhaul.com" 'R:\Projects\Sample.prproj' >/dev/null 2>&1
  status=$?
  if [ "$status" -eq 0 ] && id=$(wait_window "Reelhaul v"); then
    pass "zip: the twin with a lone project returns at once and the window opens ($(($(now_ms) - start)) ms)"
    xdotool windowactivate --sync "$id" key alt+F4 2>/dev/null
    for _ in $(seq 1 100); do xdotool search --onlyvisible --name "^Reelhaul v" >/dev/null 2>&1 || break; sleep 0.1; done
  else
    fail "zip: the twin with a lone project returns at once and the window opens" "status $status"
  fi
  check "zip: no crash log beside the programs without a crash" "README.txt reelhaul.com reelhaul.exe" \
    "$(ls "$portable" | paste -sd' ')"
}

test_resources
test_window_suite
test_real_window
test_portable_zip
test_installer

echo
[ -n "${startup_ms:-}" ] && echo "window shown ${startup_ms} ms after wine started the program"
end_checks "wine window"
