#include "core/collect/kept_folders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/collect/collect.h"
#include "core/fs/volume_rules.h"
#include "support/test_support.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using Levels = std::vector<std::string>;

// Levels come from the path as the project spells it, whatever machine wrote it; nothing a path
// holds can make a level climb out, name a drive or be a device name on a strict volume.
TEST(KeptFolders, TakesTheLastLevelsBelowTheRoot) {
  struct Case {
    std::string path;
    std::size_t levels;
    Levels expected;
  };
  const std::vector<Case> cases = {
      {"/Volumes/Card 1/DCIM/100CANON/clip.mov", 2, {"DCIM", "100CANON"}},
      {"/Volumes/Card 1/DCIM/100CANON/clip.mov", 9, {"Volumes", "Card 1", "DCIM", "100CANON"}},
      {"/Volumes/Card 1/clip.mov", 0, {}},
      {"/clip.mov", 3, {}},
      {"D:\\Shoot\\Day 01\\A001\\clip.mov", 2, {"Day 01", "A001"}},
      {"D:/Shoot/Day 01/clip.mov", 5, {"Shoot", "Day 01"}},
      {"\\\\?\\E:\\Archive\\Day 02\\clip.mov", 4, {"Archive", "Day 02"}},
      {"\\\\?\\UNC\\nas01\\media\\Day 03\\clip.mov", 4, {"Day 03"}},
      {"\\\\nas01\\media\\Shoot\\Day 03\\clip.mov", 4, {"Shoot", "Day 03"}},
      // "." goes, ".." takes the level before it and is never one itself.
      {"/Volumes/Cut/./Day 1/../Day 2/clip.mov", 3, {"Volumes", "Cut", "Day 2"}},
      {"D:\\..\\..\\Shoot\\clip.mov", 3, {"Shoot"}},
      {"/../../etc/clip.mov", 3, {"etc"}},
      // A drive written inside a Windows path, device names, trailing dots, a colon.
      {"D:\\Shoot\\C:\\clip.mov", 3, {"Shoot"}},
      {"D:\\CON\\aux.x\\Take 3: wide.\\clip.mov", 3, {"CON_", "aux_.x", "Take 3_ wide"}},
      // As a real Mac project names its footage: a folder name that ends in a space.
      {"/Volumes/Mac Hafizh/# FILE EDIT/# Univ Amikom/1. Footage /clip.mp4", 2, {"# Univ Amikom", "1. Footage"}},
      // A backslash in a Mac name is no separator.
      {"/Volumes/Cut/a\\b/clip.mov", 1, {"a_b"}},
  };
  const VolumeRules strict = strict_volume_rules();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(kept_folders(c.path, c.levels, strict), c.expected);
  }
  // A volume that accepts a name keeps it as it is.
  EXPECT_EQ(kept_folders("/Volumes/Cut/CON/x.mov", 1, rules_for_kind(VolumeKind::local_posix)), Levels{"CON"});
}

// Under the category folder, or the destination itself when flat; clashes are numbered in the
// kept folder as they are today, and N=0 is the run of today.
TEST(KeptFolders, ACollectionKeepsTheLevelsAndNumbersClashesInThem) {
  testing::TempDir dir;
  MediaRefList refs;
  refs.reserve(8);
  std::string xml;
  const auto add = [&](const std::string& relative, const std::string& bytes) -> MediaRef& {
    const fs::path file = dir / "src" / relative;
    testing::write_file(file, bytes);
    MediaRef& ref = refs.emplace_back(testing::media_ref(file.string(), file.string()));
    ref.size = bytes.size();
    xml += "<p>" + ref.raw + "</p>";
    return ref;
  };
  add("Day 1/CamA/clip.mov", "a");
  add("Day 1/CamA/sound.wav", "s");
  add("Day 2/CamA/clip.mov", "b");
  add("x/Day 2/CamA/clip.mov", "c");
  const std::string project = (dir / "Edit.prproj").string();
  CollectOptions options;
  options.keep_folders = 2;
  collect_files(project, (dir / "kept").string(), refs, xml, false, options);
  EXPECT_EQ(testing::list_tree(dir / "kept"),
            (Levels{"Audio", "Audio/Day 1", "Audio/Day 1/CamA", "Audio/Day 1/CamA/sound.wav", "Edit_collected.prproj",
                    "Reelhaul_report.txt", "Video", "Video/Day 1", "Video/Day 1/CamA", "Video/Day 1/CamA/clip.mov",
                    "Video/Day 2", "Video/Day 2/CamA", "Video/Day 2/CamA/clip.mov", "Video/Day 2/CamA/clip_1.mov"}));
  EXPECT_EQ(testing::read_file(dir / "kept" / "Video/Day 2/CamA/clip_1.mov"), "c");
  const std::string relinked = testing::read_file(dir / "kept" / "Edit_collected.prproj");
  EXPECT_NE(relinked.find((dir / "kept" / "Video/Day 2/CamA/clip_1.mov").string()), std::string::npos);

  options.keep_folders = 1;
  options.by_type = false;
  collect_files(project, (dir / "flat").string(), refs, xml, false, options);
  EXPECT_EQ(testing::list_tree(dir / "flat"),
            (Levels{"CamA", "CamA/clip.mov", "CamA/clip_1.mov", "CamA/clip_2.mov", "CamA/sound.wav",
                    "Edit_collected.prproj", "Reelhaul_report.txt"}));
}

}  // namespace
}  // namespace reelhaul
