/*
 * Walks a Windows folder through a FindFirstFileExW search and hands each entry's name and kind to
 * the visitor. The call that opens the search already fills in the first entry, so the loop
 * handles the data before it asks for the next. A visitor that returns false ends the walk as a
 * success; a search that cannot be opened or breaks off partway gives false.
 */
#include <windows.h>

#include "core/fs/dir_listing.h"
#include "core/util/paths.h"

namespace reelhaul {
namespace {

class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  ~FindHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

bool is_dot_or_dot_dot(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

}  // namespace

bool list_local_folder(const std::string& folder, EntryVisitor visit) {
  const std::wstring pattern = to_fs_path(join_local(folder, "*")).wstring();
  WIN32_FIND_DATAW data;
  const FindHandle handle(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH));
  if (handle.get() == INVALID_HANDLE_VALUE) return false;
  do {
    if (is_dot_or_dot_dot(data.cFileName)) continue;
    // Symbolic links and junctions alike carry the reparse-point attribute: neither is entered.
    const bool is_folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                           (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    const std::string name = from_fs_path(std::filesystem::path(data.cFileName));
    if (!visit(name, is_folder ? EntryKind::folder : EntryKind::other)) return true;
  } while (FindNextFileW(handle.get(), &data));
  // The error is read before the handle's destructor runs, since FindClose could replace what
  // FindNextFileW left.
  return GetLastError() == ERROR_NO_MORE_FILES;  // else a failure partway
}

}  // namespace reelhaul
