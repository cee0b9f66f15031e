#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/collect/collect.h"
#include "core/fs/volume_rules.h"
#include "core/scan/classify.h"
#include "core/scan/gzip.h"
#include "core/scan/project.h"
#include "core/scan/project_structure.h"
#include "core/util/paths.h"
#include "support/test_support.h"
#include "tests/project_gen/structure_gen.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::list_tree;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using Tree = std::vector<std::string>;

gen::GenMedia clip(const fs::path& file, const std::string& name) {
  gen::GenMedia media{file.string()};
  media.clip_name = name;
  return media;
}

// Clips named in the bin: renamed by the editor, named after their file, named alike, named with
// what no volume takes; a file no clip names keeps its own name.
struct ClipProject {
  TempDir dir;
  fs::path src = dir / "src";
  std::string project = (dir / "Edit.prproj").string();

  ClipProject() {
    write_file(src / "A001_C002.mov", "take one");
    write_file(src / "A001_C003.MOV", "take two");
    write_file(src / "A002_C001.mov", "take three");
    write_file(src / "Music.wav", "music");
    write_file(src / "Loose.mov", "loose");
    gen::StructuredProject p;
    p.media = {clip(src / "A001_C002.mov", "Interview/Kim"),
               clip(src / "A001_C003.MOV", "Wide"),
               clip(src / "A002_C001.mov", "wide"),
               clip(src / "Music.wav", "BGM.WAV"),
               {(src / "Loose.mov").string()}};
    gen::GenItem item;
    item.media = 4;
    p.sequences = {{"Main", {item}, {}}};
    write_file(project, gzip_compress(gen::structured_project_text(p)));
  }

  // What scan_prproj does, with the records made by hand: the media-path pattern does not take
  // the temporary folder's paths.
  ScanResult scan() const {
    ScanResult result;
    result.xml_text = gzip_decompress(read_file(project));
    result.was_gzip = true;
    for (const char* name : {"A001_C002.mov", "A001_C003.MOV", "A002_C001.mov", "Music.wav", "Loose.mov"}) {
      MediaRef& ref = result.refs.emplace_back();
      ref.raw = ref.path = (src / name).string();
    }
    classify_refs(result.refs, false);
    attach_structure(result.refs, read_project_structure(result.xml_text));
    return result;
  }
};

TEST(ClipNames, TheStructureGivesEachFileItsClipsNameFromTheBin) {
  ClipProject fx;
  const ScanResult scan = fx.scan();
  std::vector<std::string> names;
  for (const MediaRef& ref : scan.refs) names.push_back(ref.clip_name);
  EXPECT_EQ(names, (std::vector<std::string>{"Interview/Kim", "Wide", "wide", "BGM.WAV", ""}));
}

// Each file takes its clip's name with its own extension, made safe, clashes numbered (without
// case, as most volumes compare); the relinked copy names the new files, and a rerun finds them.
TEST(ClipNames, FilesAreCollectedUnderTheirClipsNames) {
  ClipProject fx;
  ScanResult scan = fx.scan();
  CollectOptions options;
  options.clip_names = true;
  options.by_type = false;
  options.volume = strict_volume_rules();
  const std::string dest = (fx.dir / "out").string();
  CollectResult result = collect_files(fx.project, dest, scan.refs, scan.xml_text, scan.was_gzip, options);
  EXPECT_EQ(result.copied, 5U);
  EXPECT_EQ(list_tree(dest), (Tree{"BGM.WAV", "Edit_collected.prproj", "Interview_Kim.mov", "Loose.mov",
                                   "Reelhaul_report.txt", "Wide.MOV", "wide_1.mov"}));
  EXPECT_EQ(read_file(fx.dir / "out" / "wide_1.mov"), "take three");
  const std::string relinked = gzip_decompress(read_file(fx.dir / "out" / "Edit_collected.prproj"));
  for (const char* name : {"Interview_Kim.mov", "Wide.MOV", "wide_1.mov", "BGM.WAV", "Loose.mov"}) {
    EXPECT_NE(relinked.find(join_local(dest, name)), std::string::npos) << name;
  }
  EXPECT_EQ(relinked.find((fx.src / "A001_C002.mov").string() + "<"), std::string::npos);

  ScanResult again = fx.scan();
  result = collect_files(fx.project, dest, again.refs, again.xml_text, again.was_gzip, options);
  EXPECT_EQ(result.copied, 0U);
  EXPECT_EQ(result.skipped, 5U);
}

// A real Windows project: its clips are named after their files, and the sequence's own master
// clip ("BGM") names no file.
TEST(ClipNames, ARealProjectNamesItsFilesClips) {
  const fs::path file = fs::path(REELHAUL_SOURCE_DIR).parent_path() / "shared" / "real-projects" / "ryotaku0+shogeki7" /
                        "名称未設定.prproj";
  if (!fs::is_regular_file(file)) GTEST_SKIP() << "no real projects beside the source tree";
  const ScanResult scan = scan_prproj(file.string(), false, StructureReading::always);
  std::vector<std::string> named;
  for (const MediaRef& ref : scan.refs) {
    if (!ref.clip_name.empty()) named.push_back(std::string(base_name(ref.path)) + " = " + ref.clip_name);
  }
  EXPECT_EQ(named,
            (std::vector<std::string>{"BGM.mp4 = BGM.mp4", "あなたがいなかったころ.mp4 = あなたがいなかったころ.mp4",
                                      "同志社小劇場.jpg = 同志社小劇場.jpg",
                                      "卒公撮影2完成版.mp4 = 卒公撮影2完成版.mp4", "パンドラ.mp4 = パンドラ.mp4"}));
}

}  // namespace
}  // namespace reelhaul
