// After Effects comps through the console program, inside a private root: the listing under the
// .aep, --json with its kind, and a collection whose .aep names only collected files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/scan/aep_project.h"
#include "support/json_value.h"
#include "support/test_support.h"
#include "tests/project_gen/aep_gen.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_in_private_root;
using testing::TempDir;
using testing::write_file;

// Keeps the order in which read_aep_footage returns the entries, so comparing the result with a
// list checks the order of the paths as well as the paths.
std::vector<std::string> footage_paths(const std::string& bytes) {
  std::vector<std::string> paths;
  for (const AepFootage& footage : read_aep_footage(bytes)) paths.push_back(footage.path);
  return paths;
}

TEST(CliAep, AGeneratedProjectCollectsItsCompsFootageAndTheCompNamesOnlyCollectedFiles) {
  TempDir dir;
  // This folder appears to the program as /Volumes/Cut. Paths handed to the program or expected in
  // its output use that name, while the test writes and reads the same files through cut.
  const fs::path cut = dir / "Cut";
  write_file(cut / "Footage" / "clip.mov", "clip");
  write_file(cut / "AE" / "Footage" / "plate 夕景.mov", "plate bytes");
  write_file(cut / "AE" / "Footage" / "logo.png", "png");
  // logo.png is given second here but expected last, both in the listing and when the collected
  // comp is read back.
  write_file(cut / "AE" / "comp.aep", gen::generate_aep({{"/Volumes/Cut/AE/Footage/plate 夕景.mov", false, false},
                                                         {"/Volumes/Cut/AE/Footage/logo.png", false, true},
                                                         {"/Volumes/Cut/Footage/clip.mov", false, false}}));
  // The project names clip.mov itself and the comp names it again, so the same file is reached by
  // two routes.
  write_file(cut / "Edit.prproj",
             "<Project><Media><FilePath>/Volumes/Cut/Footage/clip.mov</FilePath></Media>"
             "<Media><FilePath>/Volumes/Cut/AE/comp.aep</FilePath></Media></Project>\n");
  // Starts a new process over the same folder at each call, with the options placed after the
  // project path.
  const auto run = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {testing::reelhaul_binary(), "/Volumes/Cut/Edit.prproj"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return run_in_private_root({{cut, "/Volumes/Cut"}}, argv);
  };

  const testing::CommandResult listed = run({"--scan-only"});
  SKIP_WITHOUT_PRIVATE_ROOT(listed);
  EXPECT_EQ(listed.exit_status, 0) << listed.err;
  // Two references from the project plus three from the comp make 5; clip.mov counts once for each
  // of them.
  EXPECT_NE(listed.out.find("参照ファイル: 5 件 (コピー対象 5 件"), std::string::npos) << listed.out;
  // Searching for one unbroken block checks that the footage follows its comp directly, in this
  // order and four spaces deeper.
  EXPECT_NE(listed.out.find("  ○ [OK] /Volumes/Cut/AE/comp.aep\n"
                            "      ○ [OK] /Volumes/Cut/AE/Footage/plate 夕景.mov\n"
                            "      ○ [OK] /Volumes/Cut/Footage/clip.mov\n"
                            "      ○ [OK] /Volumes/Cut/AE/Footage/logo.png\n"),
            std::string::npos)
      << listed.out;

  const testing::CommandResult json = run({"--scan-only", "--json"});
  ASSERT_EQ(json.exit_status, 0) << json.err;
  const testing::JsonValue document = testing::parse_json(json.out);
  std::vector<std::string> kinds;
  for (const testing::JsonValue& ref : document["references"].array()) {
    kinds.push_back(ref["kind"].string());
    if (ref["kind"].string() == "aep_footage") {
      EXPECT_EQ(ref["named_by"].strings(), std::vector<std::string>{"/Volumes/Cut/AE/comp.aep"});
    } else {
      // A reference that the project makes itself must lack the key altogether; an empty list
      // would fail here.
      EXPECT_EQ(ref.object().count("named_by"), 0U);
    }
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"unknown", "unknown", "aep_footage", "aep_footage", "aep_footage"}));

  const testing::CommandResult collected = run({"-o", "/Volumes/Cut/Out"});
  EXPECT_EQ(collected.exit_status, 0) << collected.out << collected.err;
  // The comp is second among the references but is copied last, after the footage whose new places
  // it has to name.
  EXPECT_NE(collected.out.find("  [5/5] comp.aep\n"), std::string::npos) << collected.out;
  // The comp and the relinked project must both point at the single Video/clip.mov, although
  // clip.mov was listed twice.
  EXPECT_EQ(footage_paths(read_file(cut / "Out" / "Other" / "comp.aep")),
            (std::vector<std::string>{"/Volumes/Cut/Out/Video/plate 夕景.mov", "/Volumes/Cut/Out/Video/clip.mov",
                                      "/Volumes/Cut/Out/Images/logo.png"}));
  // The source project was written as plain XML, and the relinked one is searched as plain text
  // too, without unpacking.
  const std::string prproj = read_file(cut / "Out" / "Edit_collected.prproj");
  EXPECT_NE(prproj.find("/Volumes/Cut/Out/Other/comp.aep"), std::string::npos) << prproj;
  EXPECT_NE(prproj.find("/Volumes/Cut/Out/Video/clip.mov"), std::string::npos) << prproj;
}

TEST(CliAep, TheRealProjectListsItsCompsFootageWithItsKind) {
  const char* set = std::getenv("REELHAUL_REAL_PROJECTS");
  // An empty variable counts as unset; the fallback is a shared folder beside the source tree.
  const fs::path real = set != nullptr && *set != '\0'
                            ? fs::path(set)
                            : fs::path(REELHAUL_SOURCE_DIR).parent_path() / "shared" / "real-projects";
  const fs::path project = real / "silphid+upyoushift.intro" / "Intro.prproj";
  if (!fs::is_regular_file(project)) GTEST_SKIP() << "no real projects beside the source tree";
  // The comp where the project names it.
  TempDir dir;
  const fs::path boost = dir / "Boost";
  // These folders, seen below /Volumes/Boost, spell out the path expected in named_by. With the
  // comp anywhere else its footage could not be listed.
  const fs::path folder = boost / "Vidéo" / "Montage" / "2019" / "04" / "21 - Intro";
  write_file(folder / "Intro - Logo.aep", read_file(project.parent_path() / "Intro - Logo.aep"));
  const testing::CommandResult json = run_in_private_root(
      {{boost, "/Volumes/Boost"}}, {testing::reelhaul_binary(), project.string(), "--scan-only", "--json"});
  SKIP_WITHOUT_PRIVATE_ROOT(json);
  ASSERT_EQ(json.exit_status, 0) << json.err;
  std::vector<std::string> footage;
  const testing::JsonValue document = testing::parse_json(json.out);
  for (const testing::JsonValue& ref : document["references"].array()) {
    if (ref["kind"].string() != "aep_footage") continue;
    // Path and status are joined so that one comparison covers both, in order.
    footage.push_back(ref["path"].string() + " " + ref["status"].string());
    EXPECT_EQ(ref["named_by"].strings(),
              std::vector<std::string>{"/Volumes/Boost/Vidéo/Montage/2019/04/21 - Intro/Intro - Logo.aep"});
  }
  // Both files are absent from the private root, so they are missing, and the Windows path must
  // come through with its backslashes unchanged.
  EXPECT_EQ(footage, (std::vector<std::string>{"/Users/mathieu/Dev/UpYouShift!/Media/Brand/Anim/AnimAlpha.mov missing",
                                               "G:\\Brand\\Anim\\AnimAlpha.mov missing"}));
}

}  // namespace
}  // namespace reelhaul
