#include <windows.h>

#include "core/util/paths.h"
#include "search/search_roots.h"

namespace reelhaul {
namespace {

// While it lives, an empty card reader or floppy drive answers with an error instead of
// asking the user to insert a disk.
class QuietDriveErrors {
 public:
  QuietDriveErrors() { SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous_); }
  ~QuietDriveErrors() { SetThreadErrorMode(previous_, nullptr); }
  QuietDriveErrors(const QuietDriveErrors&) = delete;
  QuietDriveErrors& operator=(const QuietDriveErrors&) = delete;

 private:
  DWORD previous_ = 0;
};

}  // namespace

std::vector<SearchRoot> list_search_roots() {
  std::vector<SearchRoot> roots;
  try {
    const QuietDriveErrors quiet;
    const DWORD mask = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
      if ((mask & (DWORD{1} << i)) == 0) continue;
      const wchar_t root[] = {static_cast<wchar_t>(L'A' + i), L':', L'\\', L'\0'};
      const UINT type = GetDriveTypeW(root);
      if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED && type != DRIVE_REMOTE) continue;
      std::string label;
      try {
        wchar_t buffer[261] = {};
        if (GetVolumeInformationW(root, buffer, 261, nullptr, nullptr, nullptr, nullptr, 0) != 0) {
          label = from_fs_path(std::filesystem::path(std::wstring(buffer)));
        }
      } catch (...) {
        label.clear();
      }
      roots.push_back({std::string{static_cast<char>('A' + i), ':', '\\'}, std::move(label), type == DRIVE_FIXED});
    }
  } catch (...) {
    // The entries gathered so far stand.
  }
  return roots;
}

}  // namespace reelhaul
