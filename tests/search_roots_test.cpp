/*
 * Checks which mounted file systems are offered as places to search, under which label and whether
 * ticked. Mount tables written as text go through roots_from_mountinfo together with a probe that
 * answers from fixed sets, and describe() flattens the result for comparison, so these cases do
 * not depend on the machine. A further test checks mount_points_below, which lists the mounts
 * beneath a given root. The last one calls list_search_roots on the running system and can
 * therefore check only properties that hold on any machine.
 */
#include "search/search_roots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "search/mount_table.h"

namespace reelhaul::detail {
namespace {

// One root as "mount point|label|ticked" (or "|unticked"), so that a failing case shows it all.
std::vector<std::string> describe(const std::vector<SearchRoot>& roots) {
  std::vector<std::string> lines;
  for (const SearchRoot& root : roots)
    lines.push_back(root.root + "|" + root.label + (root.ticked ? "|ticked" : "|unticked"));
  return lines;
}

// Supplies what the mount table text cannot tell: volume labels, whether a device is removable,
// and whether a mount point is a file. Labels and removable devices are looked up by source, files
// by mount point. The table rows fill the three members in this order by braces.
struct FakeSystem {
  std::map<std::string, std::string> labels;  // by source
  std::set<std::string> removable;            // sources
  std::set<std::string> files;                // mount points that are files

  // The functions keep a pointer to this object, so it must outlive the probe. In the table test
  // the system belongs to the row being checked, which lives through the whole loop.
  MountProbe probe() const {
    MountProbe probe;
    probe.label = [this](const MountEntry& mount) {
      const auto found = labels.find(mount.source);
      // An empty label makes the listing fall back to the last part of the mount point, so
      // /boot/efi is labelled "efi". The root "/" is labelled "/".
      return found == labels.end() ? std::string() : found->second;
    };
    probe.removable = [this](const MountEntry& mount) { return removable.count(mount.source) != 0; };
    // Every mount point not named in files counts as a folder, so a row has to name only the
    // exceptions.
    probe.is_folder = [this](const MountEntry& mount) { return files.count(mount.mount_point) == 0; };
    return probe;
  }
};

// One row of the table: what is spelled out when a check fails, and expected lists the roots by
// path, whatever the order of the lines in mountinfo.
struct RootsCase {
  const char* what;
  std::string mountinfo;
  FakeSystem system;
  std::vector<std::string> expected;
};

// Entries the desktop case mixes in with its real disks. None of them may be listed, not even
// /tmp, an ordinary folder held on a tmpfs, or the squashfs image below /snap.
const char* const DESKTOP_PSEUDO =
    "22 28 0:20 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw\n"
    "23 28 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "24 28 0:5 / /dev rw,nosuid,relatime shared:2 - devtmpfs udev rw,size=8060000k,mode=755\n"
    "25 24 0:22 / /dev/pts rw,nosuid,noexec,relatime shared:3 - devpts devpts rw,gid=5,mode=620\n"
    "26 28 0:23 / /run rw,nosuid,nodev,noexec,relatime shared:5 - tmpfs tmpfs rw,size=1600000k,mode=755\n"
    "29 22 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 rw\n"
    "30 22 0:27 / /sys/fs/pstore rw,relatime shared:10 - pstore pstore rw\n"
    "31 22 0:28 / /sys/fs/bpf rw,relatime shared:11 - bpf bpf rw,mode=700\n"
    "32 23 0:29 / /proc/sys/fs/binfmt_misc rw,relatime shared:13 - autofs systemd-1 rw,fd=29\n"
    "33 24 0:19 / /dev/mqueue rw,relatime shared:14 - mqueue mqueue rw\n"
    "34 22 0:7 / /sys/kernel/debug rw,relatime shared:15 - debugfs debugfs rw\n"
    "35 22 0:12 / /sys/kernel/tracing rw,relatime shared:16 - tracefs tracefs rw\n"
    "36 24 0:30 / /dev/hugepages rw,relatime shared:17 - hugetlbfs hugetlbfs rw,pagesize=2M\n"
    "37 22 0:31 / /sys/fs/fuse/connections rw,relatime shared:18 - fusectl fusectl rw\n"
    "38 22 0:32 / /sys/kernel/config rw,relatime shared:19 - configfs configfs rw\n"
    "39 22 0:33 / /sys/firmware/efi/efivars rw,relatime shared:20 - efivarfs efivarfs rw\n"
    "40 28 7:0 / /snap/core22/1380 ro,nodev,relatime shared:21 - squashfs /dev/loop0 ro\n"
    "41 26 0:34 / /run/user/1000 rw,nosuid,nodev,relatime shared:22 - tmpfs tmpfs rw,mode=700\n"
    "42 41 0:35 / /run/user/1000/gvfs rw,nosuid,nodev,relatime shared:23 - fuse.gvfsd-fuse gvfsd-fuse rw\n"
    "43 26 0:36 / /run/rpc_pipefs rw,relatime shared:24 - rpc_pipefs sunrpc rw\n"
    "44 23 0:37 / /proc/fs/nfsd rw,relatime shared:25 - nfsd nfsd rw\n"
    "45 28 0:38 / /tmp rw,nosuid,nodev shared:26 - tmpfs tmpfs rw\n"
    "46 26 0:4 net:[4026531840] /run/netns/x rw shared:27 - nsfs nsfs rw\n"
    "47 28 0:39 / /var/ram rw shared:28 - ramfs ramfs rw\n"
    "48 28 0:40 / /sec rw shared:29 - securityfs securityfs rw\n";

// In the bind mount case, /srv/www shows /var/www of device 8:2, which "/" already covers, so it
// is dropped although its line comes first. On device 8:3, /@home and /@media do not contain each
// other and both stay, while /@home/me/Videos lies inside /@home and goes. In the container, /data
// stays because no listed mount covers that part of its device. With stacked mounts, /mnt/x ends
// as a tmpfs and disappears, while /mnt/y ends as ext4 and is listed.
std::vector<RootsCase> roots_cases() {
  return {
      {"a desktop: local disks listed and ticked, pseudo file systems left out",
       std::string("28 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n") + DESKTOP_PSEUDO +
           "50 28 8:1 / /boot/efi rw,relatime shared:30 - vfat /dev/sda1 rw,fmask=0077\n"
           "51 28 8:3 / /home rw,relatime shared:31 - ext4 /dev/sda3 rw\n"
           "52 28 0:41 / /srv rw,relatime shared:32 - btrfs /dev/nvme0n1p1 rw,subvolid=5\n",
       {{{"/dev/sda3", "Data"}}, {}, {}},
       {"/|/|ticked", "/boot/efi|efi|ticked", "/home|Data|ticked", "/srv|srv|ticked"}},

      {"removable media: probe or a mount below /media or /run/media, unticked; escapes undone",
       "28 1 8:2 / / rw - xfs /dev/sda2 rw\n"
       "60 28 8:17 / /media/me/USB\\040STICK rw shared:40 - vfat /dev/sdb1 rw\n"
       "61 28 8:33 / /mnt/backup rw shared:41 - ext4 /dev/sdc1 rw\n"
       "62 28 8:49 / /run/media/me/CAM rw shared:42 - exfat /dev/sdd1 rw\n"
       "63 28 8:65 / /mnt/tab\\011and\\134back rw - ntfs3 /dev/sde1 rw\n",
       {{{"/dev/sdb1", "USB STICK"}}, {"/dev/sdc1"}, {}},
       {"/|/|ticked", "/media/me/USB STICK|USB STICK|unticked", "/mnt/backup|backup|unticked",
        "/mnt/tab\tand\\back|tab\tand\\back|ticked", "/run/media/me/CAM|CAM|unticked"}},

      {"network file systems listed unticked",
       "28 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
       "70 28 0:50 / /mnt/nas rw shared:50 - nfs4 server:/export rw,vers=4.2\n"
       "71 28 0:51 / /mnt/share rw shared:51 - cifs //srv/share rw\n"
       "72 28 0:52 / /home/me/remote rw shared:52 - fuse.sshfs me@host: rw\n"
       "73 28 0:53 / /mnt/wsl rw - 9p drvfs rw\n",
       {},
       {"/|/|ticked", "/home/me/remote|remote|unticked", "/mnt/nas|nas|unticked", "/mnt/share|share|unticked",
        "/mnt/wsl|wsl|unticked"}},

      {"a container: overlay root listed, bind-mounted files and other overlays left out",
       "500 400 0:60 / / rw,relatime master:1 - overlay overlay rw,lowerdir=/l,upperdir=/u,workdir=/w\n"
       "501 500 0:61 / /proc rw - proc proc rw\n"
       "502 500 254:0 /var/lib/docker/containers/abc/hosts /etc/hosts rw - ext4 /dev/vda rw\n"
       "503 500 254:0 /var/lib/docker/containers/abc/hostname /etc/hostname rw - ext4 /dev/vda rw\n"
       "504 500 254:0 /srv/data /data rw - ext4 /dev/vda rw\n"
       "505 500 0:62 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw\n",
       {{}, {}, {"/etc/hosts", "/etc/hostname"}},
       {"/|/|ticked", "/data|data|ticked"}},

      {"bind mounts and second mounts of a listed file system left out, whatever the line order",
       "80 28 8:2 /var/www /srv/www rw - ext4 /dev/sda2 rw\n"
       "28 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
       "81 28 8:2 / /mnt/again rw - ext4 /dev/sda2 rw\n"
       "82 28 8:3 /@home /home rw - btrfs /dev/sda3 rw,subvol=/@home\n"
       "83 28 8:3 /@media /mnt/media rw - btrfs /dev/sda3 rw,subvol=/@media\n"
       "84 28 8:3 /@home/me/Videos /mnt/videos rw - btrfs /dev/sda3 rw\n",
       {},
       {"/|/|ticked", "/home|home|ticked", "/mnt/media|media|ticked"}},

      {"of stacked mounts only the last one counts",
       "28 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
       "90 28 8:17 / /mnt/x rw - ext4 /dev/sdb1 rw\n"
       "91 90 0:70 / /mnt/x rw - tmpfs tmpfs rw\n"
       "92 28 0:71 / /mnt/y rw - tmpfs tmpfs rw\n"
       "93 92 8:33 / /mnt/y rw - ext4 /dev/sdc1 rw\n",
       {},
       {"/|/|ticked", "/mnt/y|y|ticked"}},

      {"lines without the mountinfo layout are skipped",
       "\n"
       "garbage\n"
       "28 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
       "95 28 8:17 / /mnt/nodash rw shared:1 ext4 /dev/sdb1 rw\n"
       "96 28 x:17 / /mnt/baddev rw - ext4 /dev/sdb2 rw\n"
       "97 28 8:18 / /mnt/short rw -\n"
       "98 28 8:19 / relative rw - ext4 /dev/sdb3 rw\n"
       "99 28 8:20 / /mnt/ok rw shared:5 master:3 propagate_from:2 unbindable - ext4 /dev/sdb4 rw",
       {},
       {"/|/|ticked", "/mnt/ok|ok|ticked"}},

      {"nothing mounted", "", {}, {}},
  };
}

// Octal escapes in mount points must come out decoded: \040 as a space, \011 as a tab and \134 as
// a backslash. The malformed rows each spoil one thing, such as the lone dash, the device number
// or the leading slash, and must not stop the valid lines around them from being read.
TEST(SearchRoots, FromMountinfo) {
  for (const RootsCase& c : roots_cases()) {
    // Adds the row's description to a failure message, as all rows share the one check below.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(describe(roots_from_mountinfo(c.mountinfo, c.system.probe())), c.expected);
  }
}

TEST(SearchRoots, EmptyProbeMeansNoLabelNothingRemovableAllFolders) {
  const std::string text =
      "28 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
      "61 28 8:33 / /mnt/backup rw - ext4 /dev/sdc1 rw\n";
  // /mnt/backup has the same source here as in the removable media case, where the probe leaves it
  // unticked. With no probe functions set it counts as a fixed disk and is ticked.
  EXPECT_EQ(describe(roots_from_mountinfo(text, MountProbe{})),
            (std::vector<std::string>{"/|/|ticked", "/mnt/backup|backup|ticked"}));
}

// The search needs mount points spelled as its own paths are, so matching uses the resolved root
// while the results begin with the root as given. For "/data/./x/" resolved to "/data/x", the
// mount /data/x/usb leaves "/usb", which gives "/data/./x/usb" once the trailing slash is dropped.
TEST(SearchRoots, MountPointsBelowARootInTheRootsOwnSpelling) {
  const std::vector<MountEntry> mounts = parse_mountinfo(
      "28 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
      "29 28 0:21 / /proc rw - proc proc rw\n"
      "30 28 8:3 / /data/x rw - ext4 /dev/sda3 rw\n"
      "31 30 8:17 / /data/x/usb rw - vfat /dev/sdb1 rw\n"
      "32 31 8:18 / /data/x/usb/deep\\040er rw - vfat /dev/sdb2 rw\n"
      "33 28 8:19 / /data/xy rw - ext4 /dev/sdb3 rw\n");
  // root is the spelling the caller uses, which may be relative or a link, and real_root is the
  // place it resolves to. The results keep the order of the mount table.
  struct Case {
    std::string root;
    std::string real_root;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"/", "/", {"/proc", "/data/x", "/data/x/usb", "/data/x/usb/deep er", "/data/xy"}},
      {"/data/x", "/data/x", {"/data/x/usb", "/data/x/usb/deep er"}},
      {"/data/./x/", "/data/x", {"/data/./x/usb", "/data/./x/usb/deep er"}},
      {"link", "/data/x/", {"link/usb", "link/usb/deep er"}},
      {"/data/x/usb/deep er", "/data/x/usb/deep er", {}},
      {"/data", "/data", {"/data/x", "/data/x/usb", "/data/x/usb/deep er", "/data/xy"}},
  };
  // Whole path parts are compared, so /data/xy is not below /data/x. The root's own mount is left
  // out, which leaves nothing for the deepest one. /proc does appear under "/", because this
  // function does not filter by file system type.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    EXPECT_EQ(mount_points_below(c.root, c.real_root, mounts), c.expected);
  }
}

TEST(SearchRoots, ListingOfThisMachineIsOrderedAndMadeOfFolders) {
  // Reads the mount table of the machine the test runs on. An empty list passes too, since every
  // check below is about the entries that are there.
  const std::vector<SearchRoot> roots = list_search_roots();
  // Compares root strings with plain operator<, the same order the expected lists in the table
  // follow.
  EXPECT_TRUE(std::is_sorted(roots.begin(), roots.end(),
                             [](const SearchRoot& a, const SearchRoot& b) { return a.root < b.root; }));
  for (const SearchRoot& root : roots) {
    SCOPED_TRACE(root.root);
    EXPECT_FALSE(root.label.empty());
    std::error_code error;
    // With an error code passed in, a root that cannot be examined makes this check fail instead
    // of throwing.
    EXPECT_TRUE(std::filesystem::is_directory(root.root, error));
    // Only these exact paths are ruled out. A mount further down, such as a removable disk below
    // /run/media, may be listed.
    for (const char* pseudo : {"/proc", "/sys", "/dev", "/run"}) EXPECT_NE(root.root, pseudo);
  }
}

}  // namespace
}  // namespace reelhaul::detail
