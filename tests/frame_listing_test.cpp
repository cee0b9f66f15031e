#include "core/scan/frame_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/scan/classify.h"
#include "core/scan/file_lookup.h"
#include "core/scan/image_sequence.h"
#include "core/util/paths.h"
#include "support/memory_disk.h"
#include "support/test_support.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::MemoryDisk;
using testing::TempDir;

// The frames of each sequence looked up one by one, every stated frame by its name: what the
// scan did before it listed the folders. The listing must find exactly what this finds.
void find_frames_one_by_one(MediaRefList& refs, Disk& disk) {
  for (MediaRef& ref : refs) {
    if (ref.kind != MediaKind::image_sequence || ref.status != RefStatus::ok) continue;
    auto sequence = std::make_shared<ImageSequence>();
    sequence->stated_frames = ref.frame_count;
    const std::string_view first_name = base_name(ref.path);
    const std::string_view folder = std::string_view(ref.path).substr(0, ref.path.size() - first_name.size());
    const std::optional<FrameName> first = split_frame_name(first_name);
    const auto add_missing = [&](std::string name, std::uint64_t count) {
      if (sequence->missing.size() < MISSING_NAMES_KEPT) sequence->missing.push_back(std::move(name));
      sequence->missing_count += count;
    };
    std::vector<std::string> names;
    if (first) {
      const std::uint64_t count = std::max<std::uint64_t>(ref.frame_count, 1);
      const std::uint64_t looked_up = std::min(count, MAX_SEQUENCE_FRAMES);
      for (std::uint64_t i = 0; i < looked_up; ++i) {
        std::optional<std::string> name = frame_name(*first, first->number + i);
        if (!name) {
          add_missing(first->stem + std::to_string(first->number + i) + first->extension, count - i);
          break;
        }
        names.push_back(std::move(*name));
      }
      if (looked_up < count && names.size() == looked_up) {
        add_missing(first->stem + std::to_string(first->number + looked_up) + first->extension, count - looked_up);
      }
    } else {
      names.emplace_back(first_name);
    }
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < names.size(); ++i) paths.push_back(i == 0 ? ref.path : std::string(folder) + names[i]);
    std::vector<std::string_view> views(paths.begin(), paths.end());
    const std::vector<FileFacts> facts = look_up_files(views, {}, disk);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (!facts[i].regular_file) {
        add_missing(names[i], 1);
        continue;
      }
      MediaRef frame;
      frame.raw = frame.path = paths[i];
      frame.size = facts[i].size;
      frame.kind = MediaKind::still;
      sequence->total_size += frame.size;
      sequence->frames.push_back(std::move(frame));
    }
    ref.size = sequence->total_size;
    ref.sequence = std::move(sequence);
  }
}

void expect_same_frames(const MediaRefList& got, const MediaRefList& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(want[i].path);
    EXPECT_EQ(got[i].size, want[i].size);
    ASSERT_EQ(bool(got[i].sequence), bool(want[i].sequence));
    if (!want[i].sequence) continue;
    const ImageSequence& a = *got[i].sequence;
    const ImageSequence& b = *want[i].sequence;
    EXPECT_EQ(a.stated_frames, b.stated_frames);
    EXPECT_EQ(a.missing_count, b.missing_count);
    EXPECT_EQ(a.missing, b.missing);
    EXPECT_EQ(a.total_size, b.total_size);
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (std::size_t f = 0; f < a.frames.size(); ++f) {
      EXPECT_EQ(a.frames[f].raw, b.frames[f].raw);
      EXPECT_EQ(a.frames[f].path, b.frames[f].path);
      EXPECT_EQ(a.frames[f].size, b.frames[f].size);
      EXPECT_EQ(a.frames[f].status, b.frames[f].status);
      EXPECT_EQ(a.frames[f].kind, b.frames[f].kind);
    }
  }
}

// Where a generated tree is made: a disk in memory (names told apart by case or not) or the
// real file system below a temporary folder.
struct Tree {
  std::string root;
  std::function<void(const std::string&, std::uint64_t)> add_file;
  std::function<void(const std::string&)> add_folder;
  std::function<void(const std::string&, const std::string&)> add_link;
  Disk* disk;
};

// A stem and an extension as the project states them, and as the folder spells them: the same,
// or another case, or another Unicode normalisation, or a letter only Windows' upper-casing joins.
struct Spelling {
  const char* stated;
  const char* on_disk;
};
constexpr Spelling STEMS[] = {
    {"plate_", "plate_"},
    {"plate_", "PLATE_"},
    {"", ""},
    {"take 2 v", "Take 2 V"},
    {"\xE5\xA4\x95\xE6\x99\xAF_", "\xE5\xA4\x95\xE6\x99\xAF_"},                          // 夕景_
    {"caf\xC3\xA9_", "cafe\xCC\x81_"},                                                   // café_: composed, decomposed
    {"cafe\xCC\x81_", "caf\xC3\xA9_"},                                                   // the other way round
    {"\xE3\x81\x8C\xE3\x81\x8E.", "\xE3\x81\x8B\xE3\x82\x99\xE3\x81\x8D\xE3\x82\x99."},  // がぎ.
    {"\xC4\xB0stanbul-", "istanbul-"},                                                   // İstanbul
    {"\xC5\xBFhot", "shot"},                                                             // long s
    {"\xCE\xA9mega ", "\xCF\x89mega "},                                                  // Ωmega, ωmega
};
constexpr Spelling EXTENSIONS[] = {{".png", ".png"}, {".png", ".PNG"}, {".dpx", ".dpx"}, {"", ""}, {".exr", ".EXR"}};

std::string numbered(std::string_view stem, std::uint64_t number, std::size_t width, std::string_view extension) {
  std::string digits = std::to_string(number);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return std::string(stem) + digits + std::string(extension);
}

// One generated folder of one or two sequences: gaps, frames past the run, names of other widths
// and extensions, folders and links under frame names, spellings that differ from the project's.
MediaRefList generate(std::mt19937_64& rng, const Tree& tree, int index) {
  const auto below = [&](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng); };
  const std::string folder = tree.root + "/seq" + std::to_string(index);
  tree.add_folder(folder);
  MediaRefList refs;
  const std::size_t sequences = 1 + below(2);
  for (std::size_t s = 0; s < sequences; ++s) {
    const Spelling stem = STEMS[below(std::size(STEMS))];
    const Spelling extension = EXTENSIONS[below(std::size(EXTENSIONS))];
    const std::size_t width = 1 + below(5);
    std::uint64_t limit = 1;
    for (std::size_t i = 0; i < width; ++i) limit *= 10;
    const std::uint64_t first = below(4) == 0 ? limit - 1 - below(std::min<std::uint64_t>(limit, 30)) : below(limit);
    const std::uint64_t count = below(4) == 0 ? below(3) : 1 + below(400);
    const double present = below(3) == 0 ? 0.05 : 0.8;
    const auto on_disk = [&](std::uint64_t number) {
      const bool stated = below(3) == 0;
      return folder + "/" +
             numbered(stated ? stem.stated : stem.on_disk, number, width,
                      stated ? extension.stated : extension.on_disk);
    };
    for (std::uint64_t number = first; number < std::min(limit, first + count + 5); ++number) {
      if (number != first && std::uniform_real_distribution<>(0, 1)(rng) > present) continue;
      switch (below(12)) {
        case 0: tree.add_folder(on_disk(number)); break;
        case 1: tree.add_link(on_disk(number), folder + "/linked_target" + std::to_string(number)); break;
        case 2:
          tree.add_file(folder + "/target" + std::to_string(number), number);
          tree.add_link(on_disk(number), folder + "/target" + std::to_string(number));
          break;
        default: tree.add_file(on_disk(number), 10 + number);
      }
    }
    // Names of the same stem in another width, and in another extension.
    tree.add_file(folder + "/" + numbered(stem.on_disk, first + 1, width + 1, extension.on_disk), 7);
    tree.add_file(folder + "/" + numbered(stem.on_disk, first + 2, width, ".tmp"), 7);
    MediaRef& ref = refs.emplace_back();
    ref.raw = ref.path = folder + "/" + numbered(stem.stated, first, width, extension.stated);
    ref.frame_count = count;
  }
  classify_refs(refs, true, *tree.disk);
  for (MediaRef& ref : refs) ref.kind = MediaKind::image_sequence;
  return refs;
}

void expect_listing_finds_what_lookups_find(const Tree& tree, std::uint64_t seed, int folders = 60) {
  std::mt19937_64 rng(seed);
  std::size_t found = 0;
  std::uint64_t missing = 0;
  for (int i = 0; i < folders; ++i) {
    SCOPED_TRACE(i);
    MediaRefList listed = generate(rng, tree, i);
    MediaRefList looked_up = listed;
    find_sequence_frames(listed, *tree.disk);
    find_frames_one_by_one(looked_up, *tree.disk);
    expect_same_frames(listed, looked_up);
    for (const MediaRef& ref : looked_up) {
      if (!ref.sequence) continue;
      found += ref.sequence->frames.size();
      missing += ref.sequence->missing_count;
    }
  }
  // The trees hold both: frames found and gaps.
  EXPECT_GT(found, 100U);
  EXPECT_GT(missing, 100U);
}

TEST(FrameListing, FindsWhatLookingEachFrameUpFindsOnAMemoryDisk) {
  for (const MemoryDisk::Names names : {MemoryDisk::Names::case_sensitive, MemoryDisk::Names::case_insensitive}) {
    SCOPED_TRACE(names == MemoryDisk::Names::case_sensitive ? "case sensitive" : "case insensitive");
    MemoryDisk disk(names);
    Tree tree{"/Volumes/Cut", [&](const std::string& path, std::uint64_t size) { disk.add_file(path, size); },
              [&](const std::string& path) { disk.add_folder(path); },
              [&](const std::string& path, const std::string& target) { disk.add_link(path, target); }, &disk};
    expect_listing_finds_what_lookups_find(tree, 11);
  }
}

// The real file system below `root`. A name the volume refuses (a link on exFAT, a name that
// folds onto a folder's) is left out: the tree is whatever the volume holds.
Tree real_tree(const fs::path& root) {
  return {from_fs_path(root),
          [](const std::string& path, std::uint64_t size) {
            std::ofstream(to_fs_path(path), std::ios::binary) << std::string(static_cast<std::size_t>(size), 'f');
          },
          [](const std::string& path) {
            std::error_code error;
            fs::create_directories(to_fs_path(path), error);
          },
          [](const std::string& path, const std::string& target) {
            std::error_code error;
            fs::create_symlink(to_fs_path(target), to_fs_path(path), error);
          },
          &real_disk()};
}

TEST(FrameListing, FindsWhatLookingEachFrameUpFindsOnTheFileSystem) {
  TempDir dir;
  expect_listing_finds_what_lookups_find(real_tree(dir.path()), 12);
}

// On the volumes editors use, which compare names without case (exFAT, FAT32) or keep them as
// given (NTFS through ntfs-3g), mounted by tests/fs_images/mount-images.sh.
class FrameListingVolumeImage : public ::testing::TestWithParam<const char*> {};

TEST_P(FrameListingVolumeImage, FindsWhatLookingEachFrameUpFinds) {
  const char* volume = std::getenv(GetParam());
  if (volume == nullptr || *volume == '\0') {
    GTEST_SKIP() << GetParam() << " is not set: run through tests/fs_images/mount-images.sh";
  }
  const fs::path root = fs::path(volume) / ("frames-" + std::to_string(std::random_device()()));
  expect_listing_finds_what_lookups_find(real_tree(root), 13, 15);
  std::error_code error;
  fs::remove_all(root, error);
}

INSTANTIATE_TEST_SUITE_P(Volumes, FrameListingVolumeImage,
                         ::testing::Values("REELHAUL_EXFAT_DIR", "REELHAUL_NTFS_DIR", "REELHAUL_FAT32_DIR"));

// A run stated far longer than the frames there costs one listing, not a look-up per frame; a
// folder shared by two runs is listed once.
TEST(FrameListing, ALongRunCostsAListingNotALookUpPerFrame) {
  MemoryDisk disk;
  for (int i = 1; i <= 10; ++i) {
    disk.add_file("/Volumes/Cut/Plates/a_" + std::to_string(100000 + i) + ".dpx", 1);
    disk.add_file("/Volumes/Cut/Plates/b_" + std::to_string(100000 + i) + ".dpx", 1);
  }
  MediaRefList refs(2);
  refs[0].raw = refs[0].path = "/Volumes/Cut/Plates/a_100001.dpx";
  refs[1].raw = refs[1].path = "/Volumes/Cut/Plates/b_100001.dpx";
  for (MediaRef& ref : refs) {
    ref.kind = MediaKind::image_sequence;
    ref.frame_count = 500000;
  }
  find_sequence_frames(refs, disk);
  for (const MediaRef& ref : refs) {
    EXPECT_EQ(ref.sequence->frames.size(), 10U);
    EXPECT_EQ(ref.sequence->missing_count, 500000U - 10);
    EXPECT_EQ(ref.sequence->missing.size(), MISSING_NAMES_KEPT);
    EXPECT_EQ(ref.sequence->missing.front(), ref.path.substr(20, 2) + "100011.dpx");
  }
  EXPECT_LT(disk.lookups(), 40U);
}

// A listing that fails partway (a network share dropping the connection) tells nothing of the
// frames it did not reach: they are looked up one by one, never counted as missing.
TEST(FrameListing, AListingThatFailsPartwayFallsBackToLookUps) {
  class CutShortDisk final : public Disk {
   public:
    explicit CutShortDisk(Disk& disk) : disk_(disk) {}
    FileStat stat(std::string_view path, Links links) override { return disk_.stat(path, links); }
    std::uint64_t file_size(std::string_view path, std::error_code& error) override {
      return disk_.file_size(path, error);
    }
    FileIdentity identity(std::string_view path, std::error_code& error) override {
      return disk_.identity(path, error);
    }
    bool list_folder(const std::string& folder, EntryVisitor visit) override {
      int left = 3;
      auto some = [&](std::string_view name, EntryKind kind) { return left-- > 0 && visit(name, kind); };
      disk_.list_folder(folder, some);
      return false;
    }
    std::error_code read_file(std::string_view path, std::string& bytes) override {
      return disk_.read_file(path, bytes);
    }

   private:
    Disk& disk_;
  };
  MemoryDisk memory;
  for (int i = 1; i <= 40; ++i) memory.add_file("/Volumes/Cut/Plates/a_" + std::to_string(1000 + i) + ".dpx", 1);
  CutShortDisk disk(memory);
  MediaRefList refs(1);
  refs[0].raw = refs[0].path = "/Volumes/Cut/Plates/a_1001.dpx";
  refs[0].kind = MediaKind::image_sequence;
  refs[0].frame_count = 40;
  find_sequence_frames(refs, disk);
  EXPECT_EQ(refs[0].sequence->frames.size(), 40U);
  EXPECT_EQ(refs[0].sequence->missing_count, 0U);
}

TEST(FrameListing, LooseNamesJoinWhatAnyFileSystemMayTakeForOneName) {
  const std::pair<const char*, const char*> same[] = {
      {"Plate_0001.PNG", "plate_0001.png"},
      {"caf\xC3\xA9.png", "CAFE\xCC\x81.PNG"},
      {"\xC4\xB0ZM\xC4\xB0R", "izmir"},
      {"\xC4\xB1zm\xC4\xB1r", "IZMIR"},
      {"\xC5\xBF"
       "hot",
       "SHOT"},
      {"\xCF\x82", "\xCE\xA3"},  // final sigma, capital sigma
      {"\xE2\x84\xAA"
       "elvin",
       "kelvin"},  // Kelvin sign
      {"a_0001.png. .", "a_0001.png"},
  };
  for (const auto& [a, b] : same) EXPECT_EQ(loose_name_key(a), loose_name_key(b)) << a << " " << b;
  EXPECT_NE(loose_name_key("plate_0001.png"), loose_name_key("plate_0002.png"));
  EXPECT_NE(loose_name_key("\xE5\xA4\x95.png"), loose_name_key("\xE6\x9C\x9D.png"));  // 夕, 朝
}

}  // namespace
}  // namespace reelhaul
