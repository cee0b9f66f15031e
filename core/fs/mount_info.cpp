/*
 * Turns the text of a mountinfo table into entries, picks the entry that holds a path, and maps
 * file system names and boot sectors to a VolumeKind. A line is first split into views, then
 * checked for its fields and device numbers, and only then copied out with its escapes resolved.
 * The full listing and the search for one mount share the same line parser, so they skip the same
 * lines. Nothing is kept between calls: the name table is constant.
 */
#include "core/fs/mount_info.h"

#include <array>
#include <charconv>
#include <vector>

namespace reelhaul {
namespace {

// The fields are views into the text of `line` and must not outlive it. A run of spaces counts as
// one separator, so no field is empty.
std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// The kernel writes a space, a tab, a newline and a backslash in a field as \040, \011, \012, \134.
std::string unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1]) && is_octal(field[i + 2]) &&
        is_octal(field[i + 3])) {
      // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space. A backslash without three octal digits
      // after it is copied as it stands.
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

// Each number must fill its side of the colon: "8:1" gives 8 and 1, while "8:" and "8:1x" are
// refused. The outputs may already be written when this returns false.
bool parse_device(std::string_view field, unsigned& major, unsigned& minor) {
  const std::size_t colon = field.find(':');
  if (colon == std::string_view::npos) return false;
  const char* end = field.data() + field.size();
  const auto first = std::from_chars(field.data(), field.data() + colon, major);
  const auto second = std::from_chars(field.data() + colon + 1, end, minor);
  return first.ec == std::errc() && first.ptr == field.data() + colon && second.ec == std::errc() && second.ptr == end;
}

// "/mnt/a" holds "/mnt/a" and "/mnt/a/b", not "/mnt/ab"; "/" holds everything.
bool holds(std::string_view mount_point, std::string_view path) {
  if (mount_point == "/") return !path.empty() && path.front() == '/';
  if (path.substr(0, mount_point.size()) != mount_point) return false;
  return path.size() == mount_point.size() || path[mount_point.size()] == '/';
}

// Changes A to Z only, so the result does not depend on the locale and bytes outside ASCII stay as
// they are.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

struct NamedKind {
  std::string_view name;
  VolumeKind kind;
};

// Looked up by whole name after lowering, so an entry must be in lower case to match. The array's
// size has to grow with each added entry.
constexpr std::array<NamedKind, 36> FS_NAMES = {{
    {"exfat", VolumeKind::exfat},
    {"exfat-fuse", VolumeKind::exfat},
    {"ntfs", VolumeKind::ntfs},
    {"ntfs3", VolumeKind::ntfs},
    {"ntfs-3g", VolumeKind::ntfs},
    {"lowntfs-3g", VolumeKind::ntfs},
    {"vfat", VolumeKind::fat},
    {"msdos", VolumeKind::fat},
    {"fat", VolumeKind::fat},
    {"fusefat", VolumeKind::fat},
    {"cifs", VolumeKind::smb},
    {"smb3", VolumeKind::smb},
    {"smb2", VolumeKind::smb},
    {"smbfs", VolumeKind::smb},
    {"smbnetfs", VolumeKind::smb},
    {"nfs", VolumeKind::nfs},
    {"nfs4", VolumeKind::nfs},
    {"apfs", VolumeKind::apple},
    {"apfs-fuse", VolumeKind::apple},
    {"hfs", VolumeKind::apple},
    {"hfsplus", VolumeKind::apple},
    {"ext2", VolumeKind::local_posix},
    {"ext3", VolumeKind::local_posix},
    {"ext4", VolumeKind::local_posix},
    {"xfs", VolumeKind::local_posix},
    {"btrfs", VolumeKind::local_posix},
    {"tmpfs", VolumeKind::local_posix},
    {"f2fs", VolumeKind::local_posix},
    {"zfs", VolumeKind::local_posix},
    {"jfs", VolumeKind::local_posix},
    {"reiserfs", VolumeKind::local_posix},
    {"bcachefs", VolumeKind::local_posix},
    {"ramfs", VolumeKind::local_posix},
    {"overlay", VolumeKind::local_posix},
    {"ufs", VolumeKind::local_posix},
    {"nilfs2", VolumeKind::local_posix},
}};

}  // namespace

std::optional<MountEntry> parse_mountinfo_line(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  const std::vector<std::string_view> fields = split_fields(line);
  // id, parent, major:minor, root, mount point, options, optional fields..., "-", type, source.
  if (fields.size() < 9) return std::nullopt;
  // The optional fields vary in number, so the "-" is searched for from index 6, the first place
  // after the options.
  std::size_t dash = 6;
  while (dash < fields.size() && fields[dash] != "-") ++dash;
  // Type and source must both follow the dash: with nine fields and the dash at 6 they are fields
  // 7 and 8.
  if (dash + 2 >= fields.size()) return std::nullopt;
  MountEntry entry;
  if (!parse_device(fields[2], entry.dev_major, entry.dev_minor)) return std::nullopt;
  entry.fs_root = unescape(fields[3]);
  entry.mount_point = unescape(fields[4]);
  entry.fs_type = unescape(fields[dash + 1]);
  entry.source = unescape(fields[dash + 2]);
  if (entry.mount_point.empty() || entry.mount_point[0] != '/') return std::nullopt;
  return entry;
}

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
  std::vector<MountEntry> mounts;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    if (std::optional<MountEntry> entry = parse_mountinfo_line(text.substr(0, newline))) {
      mounts.push_back(std::move(*entry));
    }
    // Without a final newline the last line runs to the end of the text, and the empty view then
    // ends the loop.
    text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
  }
  return mounts;
}

std::optional<MountEntry> find_mount(std::string_view mountinfo, unsigned major, unsigned minor,
                                     std::string_view real_path) {
  std::optional<MountEntry> best;
  std::optional<MountEntry> last_of_device;
  while (!mountinfo.empty()) {
    const std::size_t newline = mountinfo.find('\n');
    const std::string_view line = mountinfo.substr(0, newline);
    mountinfo = newline == std::string_view::npos ? std::string_view{} : mountinfo.substr(newline + 1);
    std::optional<MountEntry> entry = parse_mountinfo_line(line);
    if (!entry || entry->dev_major != major || entry->dev_minor != minor) continue;
    // For "/mnt/a/b" with "/" and "/mnt/a" on the device, the lengths 1 and 6 make "/mnt/a" the
    // best in either order.
    if (holds(entry->mount_point, real_path) && (!best || entry->mount_point.size() >= best->mount_point.size())) {
      best = *entry;
    }
    // The move comes after the copy into `best`, which needs the entry's strings intact.
    last_of_device = std::move(entry);
  }
  return best ? best : last_of_device;
}

VolumeKind kind_of_fs_name(std::string_view name) {
  std::string lowered = ascii_lower(name);
  // One prefix at most is removed: "fuse.exfat" is looked up as "exfat". A bare "fuseblk" has no
  // dot, stays whole and ends as unknown.
  for (const std::string_view prefix : {"fuseblk.", "fuse."}) {
    if (lowered.starts_with(prefix)) {
      lowered.erase(0, prefix.size());
      break;
    }
  }
  for (const NamedKind& known : FS_NAMES) {
    if (lowered == known.name) return known.kind;
  }
  return VolumeKind::unknown;
}

VolumeKind kind_of_boot_sector(std::string_view sector) {
  // The length is checked first, so a short sector just fails to match: the FAT32 text needs 82 +
  // 8 = 90 bytes.
  const auto at = [&](std::size_t offset, std::string_view text) {
    return sector.size() >= offset + text.size() && sector.substr(offset, text.size()) == text;
  };
  if (at(3, "EXFAT   ")) return VolumeKind::exfat;
  if (at(3, "NTFS    ")) return VolumeKind::ntfs;
  if (at(82, "FAT32   ") || at(54, "FAT16   ") || at(54, "FAT12   ")) return VolumeKind::fat;
  return VolumeKind::unknown;
}

}  // namespace reelhaul
