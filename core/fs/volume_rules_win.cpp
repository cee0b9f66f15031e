#include <windows.h>

#include <string>
#include <vector>

#include "core/fs/volume_rules.h"
#include "core/util/paths.h"

namespace reelhaul {
namespace {

// FILE_CASE_SENSITIVE_SEARCH in the volume's flags only says the file system could search by case
// (NTFS always reports it); Windows itself compares names without case, except in a folder marked
// case-sensitive (fsutil file setCaseSensitiveInfo, as WSL does).
bool folder_is_case_sensitive(const std::wstring& folder) {
  HANDLE handle =
      CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FILE_CASE_SENSITIVE_INFO info{};
  const bool known = GetFileInformationByHandleEx(handle, FileCaseSensitiveInfo, &info, sizeof info) != 0;
  CloseHandle(handle);
  return known && (info.Flags & 0x1) != 0;  // FILE_CS_FLAG_CASE_SENSITIVE_DIR
}

}  // namespace

VolumeRules volume_rules_of(const std::string& folder) {
  const std::wstring wide = to_fs_path(folder).wstring();
  // The volume of a path that names no folder could be told, but not on the other systems.
  const DWORD attributes = wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return strict_volume_rules();
  }
  std::vector<wchar_t> root(wide.size() + MAX_PATH + 1, L'\0');
  if (!GetVolumePathNameW(wide.c_str(), root.data(), static_cast<DWORD>(root.size()))) return strict_volume_rules();

  VolumeRules rules;
  if (GetDriveTypeW(root.data()) == DRIVE_REMOTE) {
    // A share reports the server's file system ("NTFS" from a Samba server on ext4 too).
    rules = rules_for_kind(VolumeKind::smb);
  } else {
    wchar_t fs_name[MAX_PATH + 1] = {};
    if (!GetVolumeInformationW(root.data(), nullptr, 0, nullptr, nullptr, nullptr, fs_name, MAX_PATH + 1)) {
      return strict_volume_rules();
    }
    const std::wstring name = fs_name;
    if (name == L"NTFS" || name == L"ReFS") {
      rules = rules_for_kind(VolumeKind::ntfs);
    } else if (name == L"exFAT") {
      rules = rules_for_kind(VolumeKind::exfat);
    } else if (name == L"FAT32" || name == L"FAT" || name == L"FAT16" || name == L"FAT12") {
      rules = rules_for_kind(VolumeKind::fat);
    } else {
      return strict_volume_rules();
    }
  }
  // Windows keeps the read-only attribute on all of them and refuses the same names everywhere.
  rules.keeps_read_only = true;
  rules.windows_names = true;
  rules.case_sensitive = folder_is_case_sensitive(wide);
  return rules;
}

}  // namespace reelhaul
