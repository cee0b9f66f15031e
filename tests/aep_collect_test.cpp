// After Effects projects in a scan and a collection: the footage an .aep names is listed under it,
// collected with the rest, and the .aep in the destination is its relinked copy naming the
// collected footage, which the relinked project names in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/json_listing.h"
#include "core/collect/aep_relink.h"
#include "core/collect/collect.h"
#include "core/messages.h"
#include "core/scan/aep_footage.h"
#include "core/scan/aep_project.h"
#include "core/scan/project.h"
#include "core/util/errors.h"
#include "core/util/paths.h"
#include "support/memory_disk.h"
#include "support/test_support.h"
#include "tests/project_gen/aep_gen.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using gen::AepFootageSpec;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::vector<std::string> footage_paths(std::string_view bytes) {
  std::vector<std::string> paths;
  for (const AepFootage& footage : read_aep_footage(bytes)) paths.push_back(footage.path);
  return paths;
}

// A project naming a clip and a comp, beside them the comp's footage: a clip, a still in a
// sub-folder of the comp's project, a file the project names too, and one that is missing.
class AepCollect : public ::testing::Test {
 protected:
  AepCollect() {
    fs::create_directories(src() / "AE" / "Footage");
    write_file(src() / "clip.mov", "clip bytes");
    write_file(src() / "AE" / "Footage" / "shot.mov", "shot bytes!");
    write_file(src() / "AE" / "Footage" / "logo.png", "png");
    aep_bytes = gen::generate_aep({{path("AE/Footage/shot.mov"), false, false},
                                   {path("AE/Footage/logo.png"), false, true},
                                   {path("clip.mov"), false, false},
                                   {path("AE/Footage/gone.wav"), false, false}});
    write_file(src() / "AE" / "comp.aep", aep_bytes);
    project = path("Edit.prproj");
    write_file(project, "<p>");
    project_paths = {path("clip.mov"), path("AE/comp.aep")};
  }

  // What a scan makes of the project that names project_paths (the path pattern takes only
  // /Volumes, /Users and Windows paths, so the project's records are made here; the footage is
  // the scan's own).
  ScanResult scan_project() const {
    ScanResult result;
    result.refs.reserve(16);
    for (const std::string& file : project_paths) {
      MediaRef& ref = result.refs.emplace_back(testing::media_ref(file, file));
      ref.size = fs::file_size(to_fs_path(file));
      result.xml_text += "<ActualMediaFilePath>" + file + "</ActualMediaFilePath>";
    }
    add_aep_footage(result.refs, false);
    return result;
  }

  fs::path src() const { return dir / "src"; }
  std::string root() const { return from_fs_path(dir / "dest"); }
  // Paths as the program composes them: UTF-8, the platform's separators.
  std::string path(const std::string& relative) const { return from_fs_path((src() / relative).make_preferred()); }
  std::string dest(const std::string& relative) const {
    return from_fs_path((dir / "dest" / relative).make_preferred());
  }

  TempDir dir;
  std::string aep_bytes;
  std::string project;
  std::vector<std::string> project_paths;
};

TEST_F(AepCollect, FootageIsListedUnderItsAepWithItsKindAndClassified) {
  const ScanResult scan = scan_project();
  std::vector<std::string> listed;
  for (const MediaRef& ref : scan.refs) {
    listed.push_back(std::string(testing::name_of(ref.status)) + " " +
                     (ref.kind == MediaKind::aep_footage ? "aep_footage " : "") + ref.path);
    if (ref.kind == MediaKind::aep_footage) {
      EXPECT_EQ(ref.named_by, std::vector<std::string>{path("AE/comp.aep")});
    }
  }
  // The clip that the project names itself is listed where each names it.
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "ok " + path("clip.mov"),
                        "ok " + path("AE/comp.aep"),
                        "ok aep_footage " + path("AE/Footage/shot.mov"),
                        "ok aep_footage " + path("clip.mov"),
                        "missing aep_footage " + path("AE/Footage/gone.wav"),
                        "ok aep_footage " + path("AE/Footage/logo.png"),
                    }));
  const std::string json = listing_json(project, scan, false, {});
  EXPECT_NE(json.find("\"kind\": \"aep_footage\""), std::string::npos);
  EXPECT_NE(json.find("\"named_by\": [" + json_string(path("AE/comp.aep")) + "]"), std::string::npos);
  // Only footage carries named_by.
  EXPECT_EQ(std::count_if(scan.refs.begin(), scan.refs.end(),
                          [](const MediaRef& ref) { return ref.kind == MediaKind::aep_footage; }),
            4);
  std::size_t named = 0;
  for (std::size_t at = json.find("\"named_by\""); at != std::string::npos; at = json.find("\"named_by\"", at + 1)) {
    ++named;
  }
  EXPECT_EQ(named, 4U);
}

TEST_F(AepCollect, FootageIsUsedWhereAnyOfItsAepIs) {
  fs::create_directories(src() / "B");
  write_file(src() / "B" / "other.aep", gen::generate_aep({{path("AE/Footage/shot.mov"), false, false}}));
  MediaRefList refs;
  refs.reserve(8);
  for (const auto& [file, used] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {path("AE/comp.aep"), {"Main"}}, {path("B/other.aep"), {"Titles", "Main"}}}) {
    MediaRef& ref = refs.emplace_back(testing::media_ref(file, file));
    ref.used_by = used;
  }
  add_aep_footage(refs, false);
  ASSERT_EQ(refs.size(), 6U);
  EXPECT_EQ(refs[1].path, path("AE/Footage/shot.mov"));
  EXPECT_EQ(refs[1].used_by, (std::vector<std::string>{"Main", "Titles"}));
  EXPECT_EQ(refs[2].used_by, std::vector<std::string>{"Main"});
  EXPECT_EQ(refs[5].path, path("B/other.aep"));  // its only footage is listed under the first
}

// No .aep can be larger than its RIFX chunk's 32-bit size allows: a larger file named so is
// refused by its size, never read into memory whole.
TEST_F(AepCollect, AFileTooLargeForAnAepIsNotRead) {
  MediaRefList refs;
  MediaRef& aep = refs.emplace_back(testing::media_ref(path("AE/comp.aep"), path("AE/comp.aep")));
  aep.size = MAX_AEP_FILE_BYTES + 1;
  add_aep_footage(refs, false);
  ASSERT_EQ(refs.size(), 1U);
  EXPECT_EQ(refs[0].note, std::string(AEP_UNREADABLE_TEXT) + error_text(EFBIG));
}

TEST_F(AepCollect, TheCollectedAepIsTheRelinkedCopyNamingOnlyCollectedFootage) {
  ScanResult scan = scan_project();
  std::vector<std::string> events;
  CollectOptions options;
  options.on_file = [&](MediaRef& ref, FileOutcome outcome) {
    events.push_back(std::string(testing::name_of(outcome)) + " " + std::string(base_name(ref.path)));
  };
  options.progress = [&](std::uint64_t done, std::uint64_t total, std::string_view name) {
    events.push_back(std::to_string(done) + "/" + std::to_string(total) + " " + std::string(name));
  };
  const CollectResult result = collect_files(project, root(), scan.refs, scan.xml_text, scan.was_gzip, options);
  EXPECT_TRUE(result.errors.empty());
  // The clip that the project and the .aep both name is copied once.
  EXPECT_EQ(result.copied, 4U);
  EXPECT_EQ(result.skipped, 1U);
  EXPECT_EQ(result.missing, 1U);
  EXPECT_EQ(testing::list_tree(dir / "dest"),
            (std::vector<std::string>{"Edit_collected.prproj", "Images", "Images/logo.png", "Other", "Other/comp.aep",
                                      "Reelhaul_report.txt", "Video", "Video/clip.mov", "Video/shot.mov"}));
  // The .aep is written last, once its footage is where it names it.
  EXPECT_EQ(events.back(), "5/5 comp.aep");
  EXPECT_EQ(events[events.size() - 2], "copied comp.aep");

  const std::string relinked = read_file(dest("Other/comp.aep"));
  EXPECT_EQ(footage_paths(relinked), (std::vector<std::string>{dest("Video/shot.mov"), dest("Video/clip.mov"),
                                                               path("AE/Footage/gone.wav"), dest("Images/logo.png")}));
  // Byte for byte what the rewrite makes of the source (whose other chunks it keeps, as the
  // reader's tests show), and the source itself untouched.
  std::vector<AepRelink> relinks;
  const std::vector<AepFootage> footage = read_aep_footage(aep_bytes);
  for (std::size_t i = 0; i < footage.size(); ++i) {
    if (i != 2) {
      const std::string to = footage_paths(relinked)[i];
      relinks.push_back({footage[i].alias_offset, to, aep_ascend_counts(dest("Other/comp.aep"), to)});
    }
  }
  EXPECT_TRUE(relinked == relinked_aep_bytes(aep_bytes, relinks));
  EXPECT_EQ(read_file(src() / "AE" / "comp.aep"), aep_bytes);

  const std::string prproj = read_file(dest("Edit_collected.prproj"));
  EXPECT_NE(prproj.find(dest("Other/comp.aep")), std::string::npos);
  EXPECT_EQ(prproj.find(path("AE/comp.aep")), std::string::npos);
  EXPECT_EQ(prproj.find("shot.mov"), std::string::npos);  // footage stands only in the .aep
  const std::string report = read_file(dest("Reelhaul_report.txt"));
  EXPECT_NE(report.find(dest("Other/comp.aep")), std::string::npos);

  // A second run keeps the names: the footage is skipped, the relinked copy written again.
  ScanResult again = scan_project();
  const CollectResult second = collect_files(project, root(), again.refs, again.xml_text, again.was_gzip);
  EXPECT_TRUE(second.errors.empty());
  EXPECT_EQ(second.skipped, 4U);
  EXPECT_EQ(second.copied, 1U);
  EXPECT_EQ(read_file(dest("Other/comp.aep")), relinked);
  EXPECT_EQ(testing::list_tree(dir / "dest").size(), 9U);
}

// Another project's comp of the same name in the destination is never replaced: the copy takes a
// numbered name, which the relinked project names, and a rerun finds it there again.
TEST_F(AepCollect, AnotherFileAtTheCompsNameStaysAndTheCopyIsNumberedBesideIt) {
  fs::create_directories(dir / "dest" / "Other");
  write_file(dir / "dest" / "Other" / "comp.aep", "another project's comp");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ScanResult scan = scan_project();
    const CollectResult result = collect_files(project, root(), scan.refs, scan.xml_text, scan.was_gzip);
    EXPECT_TRUE(result.errors.empty());
    EXPECT_EQ(read_file(dest("Other/comp.aep")), "another project's comp");
    EXPECT_EQ(footage_paths(read_file(dest("Other/comp_1.aep")))[0], dest("Video/shot.mov"));
    EXPECT_FALSE(fs::exists(dir / "dest" / "Other" / "comp_2.aep"));
    const std::string prproj = read_file(dest("Edit_collected.prproj"));
    EXPECT_NE(prproj.find(dest("Other/comp_1.aep")), std::string::npos);
    EXPECT_EQ(prproj.find(dest("Other/comp.aep")), std::string::npos);
  }
}

TEST_F(AepCollect, UntickedFootageKeepsItsPathAndADryRunWritesNothing) {
  ScanResult scan = scan_project();
  for (MediaRef& ref : scan.refs) {
    if (base_name(ref.path) == "shot.mov") ref.user_skip = true;
  }
  CollectOptions dry;
  dry.dry_run = true;
  const CollectResult planned = collect_files(project, root(), scan.refs, scan.xml_text, scan.was_gzip, dry);
  EXPECT_EQ(planned.copied, 3U);
  EXPECT_FALSE(fs::exists(dir / "dest"));
  for (const MediaRef& ref : scan.refs) {
    if (is_aep_path(ref.path)) {
      EXPECT_EQ(ref.dest, dest("Other/comp.aep"));
    }
  }

  ScanResult real = scan_project();
  for (MediaRef& ref : real.refs) {
    if (base_name(ref.path) == "shot.mov") ref.user_skip = true;
  }
  const CollectResult result = collect_files(project, root(), real.refs, real.xml_text, real.was_gzip);
  EXPECT_TRUE(result.errors.empty());
  EXPECT_EQ(footage_paths(read_file(dest("Other/comp.aep"))),
            (std::vector<std::string>{path("AE/Footage/shot.mov"), dest("Video/clip.mov"), path("AE/Footage/gone.wav"),
                                      dest("Images/logo.png")}));
}

TEST_F(AepCollect, WithoutARelinkedProjectOrWhenUnreadableTheAepIsCopiedAsItIs) {
  {
    ScanResult scan = scan_project();
    CollectOptions plain;
    plain.make_relinked_copy = false;
    const CollectResult result = collect_files(project, root(), scan.refs, scan.xml_text, scan.was_gzip, plain);
    EXPECT_TRUE(result.errors.empty());
    EXPECT_EQ(read_file(dest("Other/comp.aep")), aep_bytes);
  }
  fs::remove_all(dir / "dest");
  std::string damaged = aep_bytes;
  damaged.resize(damaged.size() / 2);
  write_file(src() / "AE" / "comp.aep", damaged);
  ScanResult scan = scan_project();
  ASSERT_EQ(scan.refs.size(), 2U);  // no footage listed
  EXPECT_EQ(scan.refs[1].status, RefStatus::ok);
  EXPECT_EQ(scan.refs[1].note.rfind(AEP_UNREADABLE_TEXT, 0), 0U) << scan.refs[1].note;
  const CollectResult result = collect_files(project, root(), scan.refs, scan.xml_text, scan.was_gzip);
  EXPECT_TRUE(result.errors.empty());
  EXPECT_EQ(read_file(dest("Other/comp.aep")), damaged);
  EXPECT_NE(read_file(dest("Reelhaul_report.txt")).find(std::string(AEP_UNREADABLE_TEXT)), std::string::npos);
}

TEST_F(AepCollect, CollectedIntoItsOwnFolderTheSourceAepIsNeverTheCopysName) {
  fs::create_directories(src() / "Other");
  fs::rename(src() / "AE" / "comp.aep", src() / "Other" / "comp.aep");
  project_paths = {path("clip.mov"), path("Other/comp.aep")};
  ScanResult scan = scan_project();
  const CollectResult result = collect_files(project, from_fs_path(src()), scan.refs, scan.xml_text, scan.was_gzip);
  EXPECT_TRUE(result.errors.empty());
  EXPECT_EQ(read_file(src() / "Other" / "comp.aep"), aep_bytes);
  EXPECT_EQ(footage_paths(read_file(src() / "Other" / "comp_1.aep")).front(), path("Video/shot.mov"));
}

TEST_F(AepCollect, AVerifiedRunSealsTheRelinkedAepWithTheRest) {
  ScanResult scan = scan_project();
  CollectOptions verified;
  verified.verify = true;
  const CollectResult result = collect_files(project, root(), scan.refs, scan.xml_text, scan.was_gzip, verified);
  EXPECT_TRUE(result.errors.empty());
  ASSERT_TRUE(result.verification.has_value());
  EXPECT_EQ(result.verification->mismatches, 0U);
  EXPECT_NE(read_file(result.verification->manifest_path).find("Other/comp.aep"), std::string::npos);
}

TEST_F(AepCollect, TwoAepsOfOneNameAreWrittenUnderTwoNamesAndShareFootage) {
  fs::create_directories(src() / "B");
  write_file(src() / "B" / "comp.aep", gen::generate_aep({{path("AE/Footage/shot.mov"), false, false}}));
  project_paths.push_back(path("B/comp.aep"));
  ScanResult scan = scan_project();
  const auto shot = std::find_if(scan.refs.begin(), scan.refs.end(),
                                 [](const MediaRef& ref) { return base_name(ref.path) == "shot.mov"; });
  ASSERT_NE(shot, scan.refs.end());
  EXPECT_EQ(shot->named_by, (std::vector<std::string>{path("AE/comp.aep"), path("B/comp.aep")}));
  const CollectResult result = collect_files(project, root(), scan.refs, scan.xml_text, scan.was_gzip);
  EXPECT_TRUE(result.errors.empty());
  EXPECT_EQ(footage_paths(read_file(dest("Other/comp_1.aep"))), std::vector<std::string>{dest("Video/shot.mov")});
  const auto second = std::find_if(scan.refs.begin(), scan.refs.end(),
                                   [&](const MediaRef& ref) { return ref.path == path("B/comp.aep"); });
  ASSERT_NE(second, scan.refs.end());
  EXPECT_EQ(second->dest_reason, DestReason::numbered_run);
  EXPECT_FALSE(second->name_mapped);
  const std::string prproj = read_file(dest("Edit_collected.prproj"));
  EXPECT_NE(prproj.find(dest("Other/comp.aep")), std::string::npos);
  EXPECT_NE(prproj.find(dest("Other/comp_1.aep")), std::string::npos);
}

}  // namespace
}  // namespace reelhaul
