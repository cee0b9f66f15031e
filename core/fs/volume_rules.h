#pragma once
#include <cstdint>
#include <string>

namespace reelhaul {

// The kinds of file system a collection meets. fat covers FAT12/16/32; apple is APFS and HFS+;
// local_posix is any file system of Linux or a BSD that keeps names as bytes (ext4, xfs, btrfs,
// tmpfs, ...).
enum class VolumeKind : unsigned char { unknown, fat, exfat, ntfs, apple, smb, nfs, local_posix };

// How the longest name is counted.
enum class NameUnits : unsigned char {
  utf8_bytes,   // most POSIX file systems, APFS
  utf16_units,  // NTFS, exFAT, FAT long names, SMB
};

// What the file system holding a folder does with names, sizes and file facts: taken once per run
// so that naming and copying need not ask again for every file.
struct VolumeRules {
  VolumeKind kind = VolumeKind::unknown;
  // "Clip.mov" and "clip.mov" are two names. Where a volume is case-insensitive at home (NTFS,
  // exFAT, FAT) this stays false even when the driver here would keep both names apart.
  bool case_sensitive = false;
  // Refuses < > : " | ? * \ and control characters, a trailing dot or space, and the reserved
  // names (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any extension).
  bool windows_names = true;
  // The largest file, 0 when no limit is known (FAT: 4 GiB - 1).
  std::uint64_t max_file_bytes = 0;
  // Modification times are kept to this step (FAT 2 s, exFAT 10 ms, NTFS and SMB 100 ns,
  // ext4 and APFS 1 ns).
  std::int64_t time_resolution_ns = 2'000'000'000;
  // Whether the read-only state of a copy is kept (FAT, exFAT and NTFS through Linux drivers: no).
  bool keeps_read_only = false;
  // The longest name, counted in `name_units`.
  std::uint32_t max_name_length = 255;
  NameUnits name_units = NameUnits::utf8_bytes;
};

// The name of a kind, as logs and test messages show it ("exfat", "local_posix", ...).
const char* volume_kind_name(VolumeKind kind);

// The rules of a kind of file system as it is usually set up; unknown gives
// strict_volume_rules(). The case sensitivity of apple volumes is the common default (off).
VolumeRules rules_for_kind(VolumeKind kind);

// The strictest common rules: what a collected folder must satisfy to travel between machines.
// Unknown kind: case-insensitive, Windows names, 2 s, no read-only, no size limit, 255 bytes.
VolumeRules strict_volume_rules();

// The rules of the file system holding `folder` (an existing folder); strict_volume_rules() when
// it cannot be told. Looks only; changes nothing.
VolumeRules volume_rules_of(const std::string& folder);

}  // namespace reelhaul
