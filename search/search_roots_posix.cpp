#include <dirent.h>
#include <sys/stat.h>
#if __has_include(<sys/sysmacros.h>)
#include <sys/sysmacros.h>
#endif
#include <sys/types.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "search/mount_table.h"
#include "search/search_roots.h"

namespace reelhaul {
namespace {

using detail::MountEntry;
using detail::MountProbe;

bool read_text(const char* path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  text = buffer.str();
  return !in.bad();
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// udev writes unusual bytes of a label as "\xHH" in the link's name.
std::string unescape_udev(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && hex_value(name[i + 2]) >= 0 &&
        hex_value(name[i + 3]) >= 0) {
      out += static_cast<char>(hex_value(name[i + 2]) * 16 + hex_value(name[i + 3]));
      i += 3;
    } else {
      out += name[i];
    }
  }
  return out;
}

// Volume labels by block device, from the links in /dev/disk/by-label.
std::map<dev_t, std::string> labels_by_device() {
  std::map<dev_t, std::string> labels;
  const std::string folder = "/dev/disk/by-label";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return labels;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (stat((folder + "/" + entry->d_name).c_str(), &info) == 0 && S_ISBLK(info.st_mode)) {
      labels.emplace(info.st_rdev, unescape_udev(name));
    }
  }
  closedir(dir);
  return labels;
}

// The block device behind a mount: its source when that is a device node (the numbers in
// mountinfo are anonymous on btrfs, for one), else the numbers mountinfo gives.
dev_t device_of(const MountEntry& mount) {
  if (mount.source.rfind("/dev/", 0) == 0) {
    struct stat info {};
    if (stat(mount.source.c_str(), &info) == 0 && S_ISBLK(info.st_mode)) return info.st_rdev;
  }
  return makedev(mount.dev_major, mount.dev_minor);
}

// The kernel's removable flag of the disk that holds the device (a partition's parent disk).
bool device_removable(dev_t device) {
  const std::string link = "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
  char resolved[PATH_MAX];
  if (realpath(link.c_str(), resolved) == nullptr) return false;
  std::string disk = resolved;
  struct stat info {};
  if (stat((disk + "/partition").c_str(), &info) == 0) disk.erase(disk.rfind('/'));
  std::string flag;
  return read_text((disk + "/removable").c_str(), flag) && flag.rfind('1', 0) == 0;
}

}  // namespace

std::vector<SearchRoot> list_search_roots() {
  try {
    std::string text;
    // Without a Linux mount table (macOS and other systems for now) the root alone is offered.
    if (!read_text("/proc/self/mountinfo", text)) return {{"/", "/", true}};
    const std::map<dev_t, std::string> labels = labels_by_device();
    MountProbe probe;
    probe.label = [&labels](const MountEntry& mount) {
      const auto found = labels.find(device_of(mount));
      return found == labels.end() ? std::string() : found->second;
    };
    probe.removable = [](const MountEntry& mount) {
      return mount.source.rfind("/dev/", 0) == 0 && device_removable(device_of(mount));
    };
    probe.is_folder = [](const MountEntry& mount) {
      // Asking a stale network mount about itself can block for minutes: those are never asked.
      if (detail::is_network_mount(mount)) return true;
      struct stat info {};
      return stat(mount.mount_point.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    };
    return detail::roots_from_mountinfo(text, probe);
  } catch (...) {
    return {};
  }
}

}  // namespace reelhaul
