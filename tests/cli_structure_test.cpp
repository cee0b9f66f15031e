// The console run with the project's structure: --json, --used-only, --sequence, image sequences
// in the listing, and a damaged project that still collects as the text alone allows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/scan/gzip.h"
#include "support/json_value.h"
#include "support/test_support.h"
#include "tests/project_gen/structure_gen.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::CommandResult;
using testing::JsonValue;
using testing::list_tree;
using testing::parse_json;
using testing::read_file;
using testing::reelhaul_binary;
using testing::run_in_private_root;
using testing::TempDir;
using testing::write_file;

// Media under /Volumes/Cut inside a private root: an edit "Main" that nests "Titles", an
// unused clip, an image sequence of three frames and a generated graphic.
struct StructureFixture {
  TempDir dir;
  fs::path volume = dir / "Cut";
  std::string dest = (dir / "out").string();

  StructureFixture() {
    write_file(volume / "Footage" / "A001.mov", std::string(1000, 'a'));
    write_file(volume / "Footage" / "Unused take.mov", std::string(500, 'u'));
    write_file(volume / "Sound" / "Music.wav", std::string(300, 'm'));
    for (const char* frame : {"Plate_001.png", "Plate_002.png", "Plate_003.png"}) {
      write_file(volume / "Plates" / frame, std::string(10, 'p'));
    }
    gen::StructuredProject p;
    p.media = {{"/Volumes/Cut/Footage/A001.mov"},
               {"/Volumes/Cut/Footage/Unused take.mov"},
               {"/Volumes/Cut/Sound/Music.wav", gen::GenKind::file, 0, 2},
               {"/Volumes/Cut/Plates/Plate_001.png", gen::GenKind::image_sequence, 3},
               {"", gen::GenKind::generated}};
    const auto plays = [](std::size_t media) {
      gen::GenItem item;
      item.media = media;
      return item;
    };
    gen::GenItem nest;
    nest.nest = 1;
    p.sequences = {{"Main", {plays(0), nest}, {plays(2)}}, {"Titles", {plays(3), plays(4)}, {}}};
    write_project(gzip_compress(gen::structured_project_text(p)));
  }

  void write_project(const std::string& bytes) { write_file(volume / "Projects" / "Edit.prproj", bytes); }

  CommandResult run(std::vector<std::string> options) const {
    std::vector<std::string> argv = {reelhaul_binary(), "/Volumes/Cut/Projects/Edit.prproj"};
    argv.insert(argv.end(), options.begin(), options.end());
    return run_in_private_root({{volume, "/Volumes/Cut"}, {dir / "out", dest}}, argv);
  }
};

TEST(CliStructure, JsonListingReadsBackWithEveryField) {
  StructureFixture fx;
  const CommandResult result = fx.run({"--scan-only", "--json"});
  SKIP_WITHOUT_PRIVATE_ROOT(result);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const JsonValue doc = parse_json(result.out);
  EXPECT_EQ(doc["project"].string(), "/Volumes/Cut/Projects/Edit.prproj");
  EXPECT_EQ(doc["sequences"].strings(), (std::vector<std::string>{"Main", "Titles"}));
  const auto& refs = doc["references"].array();
  // The text scan's list, in its order: the four files the Media name (the generated graphic has
  // no path).
  ASSERT_EQ(refs.size(), 4U);
  const std::vector<std::tuple<std::string, std::string, double, std::string, std::vector<std::string>>> expected = {
      {"/Volumes/Cut/Footage/A001.mov", "Video", 1000, "file", {"Main"}},
      {"/Volumes/Cut/Footage/Unused take.mov", "Video", 500, "file", {}},
      {"/Volumes/Cut/Sound/Music.wav", "Audio", 300, "file", {"Main"}},
      {"/Volumes/Cut/Plates/Plate_001.png", "Images", 30, "image_sequence", {"Main", "Titles"}},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& [path, category, size, kind, used_by] = expected[i];
    const JsonValue& ref = refs[i];
    SCOPED_TRACE(path);
    EXPECT_EQ(ref["path"].string(), path);
    EXPECT_EQ(ref["raw"].string(), path);
    EXPECT_EQ(ref["status"].string(), "ok");
    EXPECT_EQ(ref["size"].number(), size);
    EXPECT_EQ(ref["category"].string(), category);
    EXPECT_EQ(ref["kind"].string(), kind);
    EXPECT_EQ(ref["used_by"].strings(), used_by);
    if (kind == "image_sequence") {
      EXPECT_EQ(ref["frames"].number(), 3);
    } else {
      EXPECT_TRUE(ref["frames"].is_null());
    }
    // Names every destination accepts are their own portable names.
    EXPECT_EQ(ref["portable_name"].string(), fs::path(path).filename().string());
  }

  // With --used-only the unused present file is excluded; --sequence Titles keeps its nest only.
  const JsonValue used = parse_json(fx.run({"--scan-only", "--json", "--used-only"}).out);
  EXPECT_EQ(used["references"].array()[1]["status"].string(), "excluded");
  EXPECT_EQ(used["references"].array()[0]["status"].string(), "ok");
  const JsonValue titles = parse_json(fx.run({"--scan-only", "--json", "--sequence", "Titles"}).out);
  std::vector<std::string> statuses;
  for (const JsonValue& ref : titles["references"].array()) statuses.push_back(ref["status"].string());
  EXPECT_EQ(statuses, (std::vector<std::string>{"excluded", "excluded", "excluded", "ok"}));
}

TEST(CliStructure, UsedOnlyCollectsWhatTheSequencesUseAndReportsTheRest) {
  StructureFixture fx;
  const CommandResult listing = fx.run({"--scan-only", "--used-only"});
  SKIP_WITHOUT_PRIVATE_ROOT(listing);
  EXPECT_NE(listing.out.find("(コピー対象 3 件 / 合計 1.3 KB)"), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find("  － [対象外] /Volumes/Cut/Footage/Unused take.mov (シーケンスで未使用のため除外)\n"),
            std::string::npos);
  EXPECT_NE(listing.out.find("  ○ [OK] /Volumes/Cut/Plates/Plate_001.png (連番 3 フレーム / 30 B)\n"),
            std::string::npos);

  const CommandResult result = fx.run({"-o", fx.dest, "--used-only"});
  ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_EQ(list_tree(fx.dest),
            (std::vector<std::string>{"Audio", "Audio/Music.wav", "Edit_collected.prproj", "Images", "Images/Plate",
                                      "Images/Plate/Plate_001.png", "Images/Plate/Plate_002.png",
                                      "Images/Plate/Plate_003.png", "Reelhaul_report.txt", "Video", "Video/A001.mov"}));
  const std::string report = read_file(fs::path(fx.dest) / "Reelhaul_report.txt");
  EXPECT_NE(report.find("--- 未使用の参照 ---\r\n/Volumes/Cut/Footage/Unused take.mov\r\n"), std::string::npos)
      << report;
  EXPECT_NE(report.find("     (シーケンスで未使用のため除外)"), std::string::npos);

  const CommandResult unknown = fx.run({"--scan-only", "--sequence", "Nope"});
  EXPECT_EQ(unknown.exit_status, 2);
  EXPECT_EQ(unknown.err, "エラー: シーケンスが見つかりません: Nope\n");
}

// A project whose XML breaks off: the text scan still finds what it finds, the run collects it
// all (also with --used-only, which then has nothing to go by), and one line says so where the
// run needed the structure.
TEST(CliStructure, DamagedProjectCollectsAsTheTextAllowsWithOneLine) {
  StructureFixture fx;
  const std::string text = gen::structured_project_text(
      {{{"/Volumes/Cut/Footage/A001.mov"}, {"/Volumes/Cut/Footage/Unused take.mov"}}, {{"Main", {}, {}}}});
  fx.write_project(gzip_compress(text.substr(0, text.size() - 40)));
  // A plain listing reads the structure only for image sequences, which this text does not name:
  // it is the listing of today. Choosing by sequence reads it and says that it could not.
  const CommandResult plain = fx.run({"--scan-only"});
  SKIP_WITHOUT_PRIVATE_ROOT(plain);
  EXPECT_EQ(plain.out.find("シーケンス情報"), std::string::npos) << plain.out;
  const CommandResult listing = fx.run({"--scan-only", "--used-only"});
  EXPECT_EQ(listing.out,
            "Reelhaul v1.1.5(KILNWORTH)\n解析中: /Volumes/Cut/Projects/Edit.prproj\n"
            "シーケンス情報を読み取れませんでした（テキストのみで走査）\n"
            "参照ファイル: 2 件 (コピー対象 2 件 / 合計 1.5 KB)\n"
            "  ○ [OK] /Volumes/Cut/Footage/A001.mov\n"
            "  ○ [OK] /Volumes/Cut/Footage/Unused take.mov\n");
  const CommandResult result = fx.run({"-o", fx.dest, "--used-only", "--no-relink"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(list_tree(fs::path(fx.dest) / "Video"), (std::vector<std::string>{"A001.mov", "Unused take.mov"}));
  const JsonValue doc = parse_json(fx.run({"--scan-only", "--json"}).out);
  EXPECT_TRUE(doc["references"].array()[0]["used_by"].is_null());
  EXPECT_EQ(doc["sequences"].array().size(), 0U);
}

}  // namespace
}  // namespace reelhaul
