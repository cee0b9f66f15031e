/*
 * Maps a VolumeKind to its log name and to its rules. The rules start from the defaults of
 * VolumeRules, and a case overwrites only the fields in which its kind differs, so a changed
 * default reaches the kinds that do not set that field.
 */
#include "core/fs/volume_rules.h"

namespace reelhaul {
namespace {

// 4,294,967,295 bytes. The shift is done in 64 bits, as shifting a 32-bit value by 32 is
// undefined.
constexpr std::uint64_t FAT_MAX_FILE = (std::uint64_t{1} << 32) - 1;

}  // namespace

const char* volume_kind_name(VolumeKind kind) {
  switch (kind) {
    case VolumeKind::unknown: return "unknown";
    case VolumeKind::fat: return "fat";
    case VolumeKind::exfat: return "exfat";
    case VolumeKind::ntfs: return "ntfs";
    case VolumeKind::apple: return "apple";
    case VolumeKind::smb: return "smb";
    case VolumeKind::nfs: return "nfs";
    case VolumeKind::local_posix: return "local_posix";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "?";
}

VolumeRules strict_volume_rules() { return VolumeRules{}; }

VolumeRules rules_for_kind(VolumeKind kind) {
  VolumeRules rules;
  rules.kind = kind;
  switch (kind) {
    case VolumeKind::unknown: break;
    case VolumeKind::fat:
      // The time step stays at the default 2 s.
      rules.max_file_bytes = FAT_MAX_FILE;
      rules.name_units = NameUnits::utf16_units;
      break;
    case VolumeKind::exfat:
      rules.time_resolution_ns = 10'000'000;
      rules.name_units = NameUnits::utf16_units;
      break;
    case VolumeKind::ntfs:
    case VolumeKind::smb:
      rules.time_resolution_ns = 100;
      rules.name_units = NameUnits::utf16_units;
      break;
    case VolumeKind::apple:
      // Case sensitivity stays off and names are counted in UTF-8 bytes, both by default.
      rules.windows_names = false;
      rules.time_resolution_ns = 1;
      rules.keeps_read_only = true;
      break;
    case VolumeKind::nfs:
      // The server's file system decides; a microsecond is what the older servers keep.
      rules.case_sensitive = true;
      rules.windows_names = false;
      rules.time_resolution_ns = 1'000;
      rules.keeps_read_only = true;
      break;
    case VolumeKind::local_posix:
      rules.case_sensitive = true;
      rules.windows_names = false;
      rules.time_resolution_ns = 1;
      rules.keeps_read_only = true;
      break;
  }
  return rules;
}

}  // namespace reelhaul
