#include <windows.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs/file_lock.h"
#include "core/util/errors.h"
#include "core/util/paths.h"

namespace reelhaul {
namespace {

// Folders locked by this process: a named mutex may be taken again by the thread that owns it,
// so a second run in the same process is refused here.
std::mutex held_mutex;
std::set<std::wstring>& held_folders() {
  static std::set<std::wstring> folders;
  return folders;
}

// The folder's full path as one key: separators made "\", no trailing separator, lower case
// (the file systems users collect onto compare names without case).
std::wstring folder_key(const std::string& folder) {
  const std::wstring wide = to_fs_path(folder).wstring();
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  full.resize(size);
  if (full.empty()) full = wide;
  for (wchar_t& c : full) {
    if (c == L'/') c = L'\\';
  }
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  CharLowerBuffW(full.data(), static_cast<DWORD>(full.size()));
  return full;
}

std::wstring mutex_name(const std::wstring& key) {
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a over the UTF-16 text
  for (const wchar_t c : key) {
    hash = (hash ^ static_cast<std::uint16_t>(c)) * 1099511628211ULL;
  }
  static constexpr wchar_t HEX[] = L"0123456789abcdef";
  std::wstring name = L"Local\\Reelhaul-destination-";
  for (int shift = 60; shift >= 0; shift -= 4) name += HEX[(hash >> shift) & 0xF];
  return name;
}

// A run inside a folder holds this object of the folder (and of every folder above it) for as long
// as it runs, so that a run into a folder around it can tell.
std::wstring inside_name(const std::wstring& key) {
  std::wstring name = mutex_name(key);
  name.replace(name.find(L"destination"), std::wstring_view(L"destination").size(), L"inside");
  return name;
}

// The keys of the folders above the folder of `key`, innermost first: up to the drive's root, or
// the share of a network path.
std::vector<std::wstring> keys_above(const std::wstring& key) {
  std::vector<std::wstring> above;
  const std::size_t root = key.starts_with(L"\\\\") ? key.find(L'\\', key.find(L'\\', 2) + 1) : 2;
  std::wstring current = key;
  for (;;) {
    const std::size_t cut = current.rfind(L'\\');
    if (cut == std::wstring::npos || root == std::wstring::npos || cut <= root) {
      if (current.size() > 3 && cut == 2) above.push_back(current.substr(0, 3));  // "c:\"
      break;
    }
    current.resize(cut);
    above.push_back(current);
  }
  return above;
}

// Whether another run holds the destination lock of the folder of `key`.
bool held_elsewhere(const std::wstring& key) {
  if (held_folders().contains(key)) return true;
  const HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, mutex_name(key).c_str());
  if (mutex == nullptr) return false;
  const DWORD waited = WaitForSingleObject(mutex, 0);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) ReleaseMutex(mutex);
  CloseHandle(mutex);
  return waited == WAIT_TIMEOUT;
}

struct HeldMutex {
  HANDLE mutex = nullptr;
  std::wstring key;
  std::vector<HANDLE> inside;  // this run's marks in the folders above its own
};

void release(HeldMutex* held) {
  for (const HANDLE mark : held->inside) CloseHandle(mark);
  if (held->mutex != nullptr) {
    ReleaseMutex(held->mutex);
    CloseHandle(held->mutex);
  }
  delete held;
}

}  // namespace

bool claim_new_temp_file(int) { return true; }

bool remove_unless_in_use(const std::string& path) {
  // Exclusive access fails while any process still has the file open.
  const HANDLE file =
      CreateFileW(to_fs_path(path).wstring().c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool removed = false;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
    if ((tag.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
      // A stale copy may carry its source's read-only attribute, which would refuse the removal.
      FILE_BASIC_INFO basic{};
      basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
      SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    removed = SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
  }
  CloseHandle(file);
  return removed;
}

std::unique_ptr<FolderLock> FolderLock::try_acquire(const std::string& folder) {
  const DWORD attributes = GetFileAttributesW(to_fs_path(folder).wstring().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    throw ReelhaulError(folder + ": フォルダを開けません");
  }
  const std::wstring key = folder_key(folder);
  std::lock_guard<std::mutex> guard(held_mutex);
  if (held_folders().contains(key)) return nullptr;
  auto* held = new HeldMutex{nullptr, key, {}};
  // The marks come first, so that of two runs starting at once, one inside the other, at least
  // one sees the other.
  const std::vector<std::wstring> above = keys_above(key);
  for (const std::wstring& outer : above) {
    const HANDLE mark = CreateSemaphoreW(nullptr, 0, 1, inside_name(outer).c_str());
    if (mark != nullptr) held->inside.push_back(mark);
  }
  held->mutex = CreateMutexW(nullptr, FALSE, mutex_name(key).c_str());
  if (held->mutex == nullptr) {
    const DWORD error = GetLastError();
    release(held);
    throw ReelhaulError(system_message(folder, std::error_code(static_cast<int>(error), std::system_category())));
  }
  // An abandoned mutex (its owner was killed) is ours as well.
  const DWORD waited = WaitForSingleObject(held->mutex, 0);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(held->mutex);
    held->mutex = nullptr;
    release(held);
    return nullptr;
  }
  bool nested = false;
  for (const std::wstring& outer : above) nested = nested || held_elsewhere(outer);
  // A run inside this folder holds its mark.
  if (const HANDLE inner = OpenSemaphoreW(SYNCHRONIZE, FALSE, inside_name(key).c_str())) {
    CloseHandle(inner);
    nested = true;
  }
  if (nested) {
    release(held);
    return nullptr;
  }
  held_folders().insert(key);
  return std::unique_ptr<FolderLock>(new FolderLock(held));
}

// Released on the thread that took it, as the collection that holds it runs on one thread.
FolderLock::~FolderLock() {
  auto* held = static_cast<HeldMutex*>(handle_);
  {
    std::lock_guard<std::mutex> guard(held_mutex);
    held_folders().erase(held->key);
  }
  release(held);
}

bool has_file_system_flush() { return false; }

void flush_file_systems(const std::vector<std::string>&) {}

}  // namespace reelhaul
