#include "core/scan/project_structure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/scan/gzip.h"
#include "core/scan/project.h"
#include "tests/project_gen/structure_gen.h"

namespace reelhaul {
namespace {

using gen::GenItem;
using gen::GenKind;
using gen::GenMedia;
using gen::GenSequence;
using gen::NONE;
using gen::StructuredProject;
using gen::TICKS_PER_SECOND;
// In and Out are counted in ticks, so writing 5 * S keeps the fixture and its expected ranges
// readable in seconds.
constexpr std::int64_t S = TICKS_PER_SECOND;

// The nest index stays NONE, which marks the item as playing a media file. Without times the clip
// runs from 0 to one second.
GenItem plays(std::size_t media, std::int64_t in = 0, std::int64_t out = S) {
  GenItem item;
  item.media = media;
  item.in = in;
  item.out = out;
  return item;
}

// The counterpart of plays(): media stays NONE and the argument is a position in
// StructuredProject::sequences, not a name.
GenItem nests(std::size_t sequence) {
  GenItem item;
  item.nest = sequence;
  return item;
}

// Media 0..8 and sequences 0..5; the comments give what a walk must find.
StructuredProject edit_with_nests(int version) {
  StructuredProject p;
  p.version = version;
  p.media = {
      {"D:\\Cut\\A001.mov"},                                             // 0: Main, two items
      {"D:\\Cut\\Interview 6ch.wav", GenKind::file, 0, 3},               // 1: Nest B, streams 0 and 2
      {"D:\\Cut\\Logo.png", GenKind::still},                             // 2: Nest A
      {"D:\\Cut\\Plates\\shot_0001.png", GenKind::image_sequence, 120},  // 3: Main
      {"", GenKind::generated},                                          // 4: Main, a graphic
      {"D:\\Cut\\Imported only.mov"},                                    // 5: no sequence
      {"D:\\Cut\\Alt take & more.mov"},                                  // 6: Alt
      {"D:\\Cut\\Remapped.mov"},                                         // 7: Alt, time remapped
      {"/Volumes/Cut/Loop.mov"},                                         // 8: Loop 1 and Loop 2
  };
  GenSequence main{"Main", {plays(0, 1 * S, 5 * S), plays(3), plays(4), nests(1)}, {plays(0, 3 * S, 8 * S)}};
  GenSequence nest_a{"Nest A", {plays(2, 3600 * S, 3601 * S), nests(2)}, {}};
  GenItem second_route = plays(1, 0, 2 * S);
  second_route.secondary_stream = 2;
  GenSequence nest_b{"Nest B", {}, {second_route}};
  GenItem remapped = plays(7, 10 * S, 11 * S);
  remapped.time_remapped = true;
  GenSequence alt{"Alt", {plays(6), remapped}, {}};
  // A cycle: each loop nests the other.
  GenSequence loop_1{"Loop 1", {plays(8), nests(5)}, {}};
  GenSequence loop_2{"Loop 2", {nests(4)}, {}};
  p.sequences = {main, nest_a, nest_b, alt, loop_1, loop_2};
  return p;
}

using UsedBy = std::vector<std::string>;

TEST(ProjectStructure, WalksSequencesThroughNestsAndTheSecondAudioRoute) {
  for (const int version : {30, 42}) {
    SCOPED_TRACE("version " + std::to_string(version));
    const ProjectStructure s = read_project_structure(gen::structured_project_text(edit_with_nests(version)));
    ASSERT_TRUE(s.available) << s.failure;
    EXPECT_EQ(s.sequences, (UsedBy{"Main", "Nest A", "Nest B", "Alt", "Loop 1", "Loop 2"}));
    const auto sequences_of = [&](const std::string& path) {
      const auto found = s.files.find(media_file_key(path));
      if (found == s.files.end()) return UsedBy{"(no such file)"};
      UsedBy names;
      for (const std::uint32_t i : found->second.sequences) names.push_back(s.sequences[i]);
      return names;
    };
    const std::map<std::string, UsedBy> expected = {
        {"D:\\Cut\\A001.mov", {"Main"}},           {"D:\\Cut\\Interview 6ch.wav", {"Main", "Nest A", "Nest B"}},
        {"D:\\Cut\\Logo.png", {"Main", "Nest A"}}, {"D:\\Cut\\Plates\\shot_0001.png", {"Main"}},
        {"D:\\Cut\\Imported only.mov", {}},        {"D:\\Cut\\Alt take & more.mov", {"Alt"}},
        {"D:\\Cut\\Remapped.mov", {"Alt"}},        {"/Volumes/Cut/Loop.mov", {"Loop 1", "Loop 2"}},
    };
    for (const auto& [path, names] : expected) EXPECT_EQ(sequences_of(path), names) << path;
    // Paths compare in their comparison form, as the scan's records give them.
    EXPECT_EQ(sequences_of("d:/cut/a001.MOV"), UsedBy{"Main"});

    const MediaFileFacts& a001 = s.files.at(media_file_key("D:\\Cut\\A001.mov"));
    EXPECT_EQ(a001.kind, MediaKind::file);
    EXPECT_TRUE(a001.played);
    EXPECT_EQ(a001.range.in, 1 * S);   // earliest In over both items
    EXPECT_EQ(a001.range.out, 8 * S);  // latest Out
    EXPECT_FALSE(a001.range.whole_file);
    EXPECT_TRUE(s.files.at(media_file_key("D:\\Cut\\Remapped.mov")).range.whole_file);
    EXPECT_EQ(s.files.at(media_file_key("D:\\Cut\\Logo.png")).kind, MediaKind::still);
    const MediaFileFacts& plates = s.files.at(media_file_key("D:\\Cut\\Plates\\shot_0001.png"));
    EXPECT_EQ(plates.kind, MediaKind::image_sequence);
    EXPECT_EQ(plates.frame_count, 120U);
    EXPECT_EQ(s.files.at(media_file_key("1196574294")).kind, MediaKind::generated);
    const MediaFileFacts& imported = s.files.at(media_file_key("D:\\Cut\\Imported only.mov"));
    EXPECT_FALSE(imported.played);
    EXPECT_EQ(imported.kind, MediaKind::file);
    EXPECT_EQ(s.nests, 4U);
  }
}

TEST(ProjectStructure, AttachGivesEveryRecordItsFactsAndLeavesOthersUnused) {
  const ProjectStructure s = read_project_structure(gen::structured_project_text(edit_with_nests(42)));
  MediaRefList refs(3);
  refs[0].path = "D:\\Cut\\Interview 6ch.wav";
  // This path contains the name of a used file but is a different file, so matching must compare
  // whole paths. Its used_by is then set but empty, unlike the unset value left by an unreadable
  // structure.
  refs[1].path = "C:\\Users\\ed\\AppData\\Roaming\\Adobe\\Common\\Peak Files\\Interview 6ch.wav 48000.pek";
  refs[2].path = "\\\\?\\D:\\Cut\\Logo.png";  // the long form names the same file
  attach_structure(refs, s);
  ASSERT_TRUE(refs[0].used_by.has_value());
  EXPECT_EQ(*refs[0].used_by, (UsedBy{"Main", "Nest A", "Nest B"}));
  EXPECT_EQ(refs[0].kind, MediaKind::file);
  EXPECT_EQ(*refs[1].used_by, UsedBy{});
  EXPECT_EQ(refs[1].kind, MediaKind::unknown);
  EXPECT_EQ(*refs[2].used_by, (UsedBy{"Main", "Nest A"}));
  ASSERT_TRUE(refs[2].source_range.has_value());
  EXPECT_TRUE(refs[2].source_range->whole_file);  // a still's clip times say nothing

  EXPECT_TRUE(is_used(refs[0]));
  EXPECT_FALSE(is_used(refs[1]));
  EXPECT_TRUE(is_used(refs[0], {"Nest B"}));
  EXPECT_TRUE(is_used(refs[2], {"Main"}));  // through its nest
  EXPECT_FALSE(is_used(refs[2], {"Alt"}));
  MediaRef unknown;  // no structure: never left out on a guess
  EXPECT_TRUE(is_used(unknown, {"Alt"}));

  // An unreadable structure leaves the records as they were.
  MediaRefList untouched(1);
  untouched[0].path = "D:\\Cut\\A001.mov";
  attach_structure(untouched, read_project_structure("<PremiereData><Sequence"));
  EXPECT_FALSE(untouched[0].used_by.has_value());
}

// A project collected once before: its Media hold the new place (FilePath) and the original one
// (ActualMediaFilePath), and either may be the file that is there. The scan lists both; both are
// what the edit uses.
TEST(ProjectStructure, EveryPathOfAMediaGetsItsFacts) {
  const auto moved = [](std::string now, std::string before, GenKind kind = GenKind::file) {
    GenMedia media{std::move(now), kind};
    media.actual_path = std::move(before);
    return media;
  };
  StructuredProject p;
  p.media = {moved("/Volumes/New/Edit_collected/Video/A001.mov", "/Volumes/Old/Footage/A001.mov"),
             moved("/Volumes/New/Edit_collected/Video/B002.mov", "/Volumes/Old/Footage/B002.mov"),
             moved("/Volumes/New/Edit_collected/Images/Logo.png", "/Volumes/Old/Stills/Logo.png", GenKind::still)};
  p.sequences = {{"Main", {plays(0, 2 * S, 4 * S), plays(2, 3600 * S, 3601 * S)}, {}}};
  const std::string text = gen::structured_project_text(p);
  MediaRefList refs = extract_media_refs(text, "/Volumes/New/Edit.prproj");
  attach_structure(refs, read_project_structure(text));
  struct Expected {
    std::string path;
    UsedBy used_by;
    MediaKind kind;
    bool ranged;  // a source range of 2 s to 4 s
  };
  const std::vector<Expected> expected = {
      {"/Volumes/New/Edit_collected/Video/A001.mov", {"Main"}, MediaKind::file, true},
      {"/Volumes/Old/Footage/A001.mov", {"Main"}, MediaKind::file, true},
      {"/Volumes/New/Edit_collected/Video/B002.mov", {}, MediaKind::file, false},
      {"/Volumes/Old/Footage/B002.mov", {}, MediaKind::file, false},
      {"/Volumes/New/Edit_collected/Images/Logo.png", {"Main"}, MediaKind::still, false},
      {"/Volumes/Old/Stills/Logo.png", {"Main"}, MediaKind::still, false},
  };
  ASSERT_EQ(refs.size(), expected.size());
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.path);
    const auto ref = std::find_if(refs.begin(), refs.end(), [&](const MediaRef& r) { return r.path == e.path; });
    ASSERT_NE(ref, refs.end());
    ASSERT_TRUE(ref->used_by.has_value());
    EXPECT_EQ(*ref->used_by, e.used_by);
    EXPECT_EQ(ref->kind, e.kind);
    EXPECT_EQ(ref->source_range.has_value(), !e.used_by.empty());
    if (e.ranged) {
      EXPECT_EQ(ref->source_range->in, 2 * S);
      EXPECT_EQ(ref->source_range->out, 4 * S);
      EXPECT_FALSE(ref->source_range->whole_file);
    }
  }
}

// FileKey and RelativePath are not what makes a Media a file: a path that names one does. What
// has no such path (a graphic's number, a name without extension) is made in the project.
TEST(ProjectStructure, AMediaThatNamesAFileIsAFileWhateverIdentityItLacks) {
  StructuredProject p;
  p.media = {{"/Volumes/S/Footage/A001.mov"},
             {"/Volumes/S/Stills/Card.png", GenKind::still},
             {"/Volumes/S/Plates/shot_0001.png", GenKind::image_sequence, 48},
             {"", GenKind::generated}};
  for (GenMedia& media : p.media) media.file_identity = false;
  const ProjectStructure bare = read_project_structure(gen::structured_project_text(p));
  ASSERT_TRUE(bare.available) << bare.failure;
  EXPECT_EQ(bare.files.at(media_file_key("/Volumes/S/Footage/A001.mov")).kind, MediaKind::file);
  EXPECT_EQ(bare.files.at(media_file_key("/Volumes/S/Stills/Card.png")).kind, MediaKind::still);
  const MediaFileFacts& plates = bare.files.at(media_file_key("/Volumes/S/Plates/shot_0001.png"));
  EXPECT_EQ(plates.kind, MediaKind::image_sequence);
  EXPECT_EQ(plates.frame_count, 48U);
  EXPECT_EQ(bare.files.at(media_file_key("1196574294")).kind, MediaKind::generated);

  struct Case {
    std::string name;
    std::string media;  // the Media element's content
    std::string path;   // the key to look up
    MediaKind kind;
  };
  const std::vector<Case> cases = {
      {"only ActualMediaFilePath", "<ActualMediaFilePath>/Volumes/S/Sound/VO.wav</ActualMediaFilePath>",
       "/Volumes/S/Sound/VO.wav", MediaKind::file},
      {"a number, no identity", "<FilePath>1196574294</FilePath>", "1196574294", MediaKind::generated},
      {"a number with a FileKey", "<FilePath>1196574294</FilePath><FileKey>k</FileKey>", "1196574294",
       MediaKind::generated},
      {"a name without extension", "<FilePath>Bars and Tone</FilePath>", "Bars and Tone", MediaKind::generated},
      {"a name without extension with a FileKey", "<FilePath>/Volumes/S/Clip</FilePath><FileKey>k</FileKey>",
       "/Volumes/S/Clip", MediaKind::file},
      {"the graphics importer",
       "<FilePath>/Volumes/S/Title.mogrt</FilePath><ImplementationID>"
       "42008e7a-de6f-4270-96de-7e287abb9b4b</ImplementationID>",
       "/Volumes/S/Title.mogrt", MediaKind::generated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProjectStructure s = read_project_structure("<PremiereData Version=\"3\"><Media ObjectUID=\"m\">" + c.media +
                                                      "</Media></PremiereData>");
    ASSERT_TRUE(s.available) << s.failure;
    ASSERT_EQ(s.files.count(media_file_key(c.path)), 1U);
    EXPECT_EQ(s.files.at(media_file_key(c.path)).kind, c.kind);
  }
}

// The bundled sample's Media carry paths only; every file they name is a file to collect.
TEST(ProjectStructure, TheSamplesMediaAreFiles) {
  const std::filesystem::path sample = std::filesystem::path(REELHAUL_SOURCE_DIR) / "samples" / "mac-sample" /
                                       "ReelhaulSample" / "Projects" / "Sample.prproj";
  if (!std::filesystem::is_regular_file(sample)) GTEST_SKIP() << "no bundled sample";
  const ScanResult scan = scan_prproj(sample.string(), false, StructureReading::always);
  ASSERT_TRUE(scan.structure.available);
  for (const MediaRef& ref : scan.refs) EXPECT_NE(ref.kind, MediaKind::generated) << ref.path;
  const auto a001 = std::find_if(scan.refs.begin(), scan.refs.end(),
                                 [](const MediaRef& ref) { return ref.path.ends_with("/Footage/A001_C002 夕景.mov"); });
  ASSERT_NE(a001, scan.refs.end());
  EXPECT_EQ(a001->kind, MediaKind::file);
}

// Hostile or damaged texts are refused (the scan then goes on from the text alone) or read
// without expanding anything, and never take long.
TEST(ProjectStructure, RefusesWhatItWillNotReadAndExpandsNoEntity) {
  const std::string good = gen::structured_project_text(edit_with_nests(42));
  struct Case {
    std::string name;
    std::string text;
    bool available;
  };
  std::string deep = "<PremiereData>";
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  // Expanding lol3 would give 10 x 10 = 100 copies of "lol", and xxe would pull in a local file.
  // The text must still be readable, with the references left unexpanded.
  const std::string laughs =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE PremiereData [\n<!ENTITY lol \"lol\">\n"
      "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
      "<!ENTITY xxe SYSTEM \"file:///etc/passwd\">\n]>\n"
      "<PremiereData Version=\"3\"><Media ObjectUID=\"m\"><FilePath>/a/&lol3;&xxe;.mov</FilePath>"
      "<FileKey>k</FileKey></Media></PremiereData>";
  const std::vector<Case> cases = {
      {"empty", "", false},
      {"truncated", good.substr(0, good.size() / 2), false},
      {"another root", "<Project><Media><FilePath>/a.mov</FilePath></Media></Project>", false},
      {"nested too deep", deep, false},
      {"entities", laughs, true},
      {"no sequences", "<PremiereData Version=\"3\"/>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    const ProjectStructure s = read_project_structure(c.text);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(s.available, c.available) << s.failure;
    // A refusal must give its reason, and a successful read must leave the reason empty.
    EXPECT_EQ(s.failure.empty(), c.available);
    for (const auto& [key, facts] : s.files) {
      EXPECT_EQ(key.find("lollol"), std::string::npos);  // no entity was expanded
      EXPECT_EQ(key.find("root:"), std::string::npos);   // no file was read in
    }
  }
  StructureLimits small;
  // One byte below the text's size, so a text that reads under the default limits is refused for
  // its length alone.
  small.max_text_bytes = good.size() - 1;
  EXPECT_FALSE(read_project_structure(good, small).available);
}

// The projects of real users, where present beside the source tree. The expected tables were
// made by reading the XML by hand (the Media each sequence's track items reach, not following
// master clips), not by this program.
struct RealProject {
  std::string file;
  UsedBy sequences;
  // Compared as a list, so the paths must stand in the order the scan reports them.
  std::vector<std::string> unused;  // files that no sequence uses (and that the scan lists)
  std::size_t used;                 // files (listed by the scan) that the sequence uses
};

// A project that was moved names its earlier place in its settings; the record of that path is
// marked, however the path is written there.
TEST(ProjectStructure, TheProjectsEarlierPlaceIsMarked) {
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<PremiereData Version=\"3\">\n<Project ObjectRef=\"1\"/>\n"
      "<Project ObjectID=\"1\" Version=\"40\"><Node Version=\"1\"><Properties Version=\"1\">"
      "<project.settings.lastknowngoodprojectpath>\\\\?\\E:\\Old &amp; Cut\\Edit.prproj"
      "</project.settings.lastknowngoodprojectpath></Properties></Node></Project>\n</PremiereData>\n";
  const ProjectStructure s = read_project_structure(text);
  ASSERT_TRUE(s.available) << s.failure;
  EXPECT_EQ(s.project_path, "\\\\?\\E:\\Old & Cut\\Edit.prproj");
  MediaRefList refs(4);
  refs[0].path = "\\\\?\\E:\\Old & Cut\\Edit.prproj";
  refs[1].path = "e:\\old & cut\\EDIT.prproj";  // a Windows path in any case, without the long form
  refs[2].path = "E:\\Old & Cut\\Other.prproj";
  refs[3].path = "E:\\Old & Cut\\Edit.prproj.mov";
  attach_structure(refs, s);
  EXPECT_TRUE(refs[0].earlier_project_path);
  EXPECT_TRUE(refs[1].earlier_project_path);
  EXPECT_FALSE(refs[2].earlier_project_path);
  EXPECT_FALSE(refs[3].earlier_project_path);

  // Settings that name no place mark nothing.
  MediaRefList plain(1);
  plain[0].path = "E:\\Old & Cut\\Edit.prproj";
  attach_structure(plain, read_project_structure(gen::structured_project_text(edit_with_nests(42))));
  EXPECT_FALSE(plain[0].earlier_project_path);

  // A real project saved on another machine lists its earlier place first.
  const std::filesystem::path real = std::filesystem::path(REELHAUL_SOURCE_DIR).parent_path() / "shared" /
                                     "real-projects" / "tehmistim+notesapp" / "foundations-capstone.prproj";
  if (!std::filesystem::is_regular_file(real)) GTEST_SKIP() << "no real projects beside the source tree";
  const ScanResult scan = scan_prproj(real.string(), false, StructureReading::always);
  ASSERT_FALSE(scan.refs.empty());
  EXPECT_EQ(scan.refs[0].path, "\\\\?\\E:\\BrightpathsLaf 2\\notesapp\\foundations-capstone.prproj");
  EXPECT_TRUE(scan.refs[0].earlier_project_path);
  EXPECT_EQ(std::count_if(scan.refs.begin(), scan.refs.end(), [](const MediaRef& r) { return r.earlier_project_path; }),
            1);
}

TEST(ProjectStructure, RealProjectsGiveTheUsedAndUnusedSetsReadByHand) {
  const std::filesystem::path root =
      std::filesystem::path(REELHAUL_SOURCE_DIR).parent_path() / "shared" / "real-projects";
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "no real projects beside the source tree";
  const std::vector<RealProject> projects = {
      {"RimeCoOfficial+Video-16-Demo/Untitled.prproj",
       {"Sequence 01"},
       {"/Users/suvozit/Desktop/untitled folder/video.mp4"},
       1},
      {"RimeCoOfficial+Video-16-Demo/Adobe Premiere Pro Auto-Save_Untitled-1.prproj", {"Sequence 01"}, {}, 1},
      {"RimeCoOfficial+Video-16-Demo/Adobe Premiere Pro Auto-Save_Untitled-2.prproj",
       {"Sequence 01"},
       {"/Users/suvozit/Desktop/untitled folder/video.mp4"},
       1},
      {"loveandsheep+kyo-shitsu-vj/名称未設定.prproj", {"Capture0006"}, {}, 4},
      {"ryotaku0+shogeki7/名称未設定.prproj", {"BGM"}, {}, 5},
      {"AryamanHM+Youtube-Video-Files/Payday_1.prproj", {"2021-12-27 12-43-17"}, {}, 18},
      {"AryamanHM+Youtube-Video-Files/F1REBALLE10.prproj",
       {"2021-12-29 15-41-34"},
       {"D:\\F1REBALL material\\1280px-YasMarina1.jpeg",
        "D:\\F1REBALL material\\yt1s.com - Ayrton Senna and Alain Prosts Championship Deciding Crash  1989 Japanese "
        "Grand Prix.mp4"},
       36},
  };
  for (const RealProject& project : projects) {
    SCOPED_TRACE(project.file);
    const std::filesystem::path file = root / project.file;
    ASSERT_TRUE(std::filesystem::is_regular_file(file));
    const ScanResult scan = scan_prproj(file.string(), false, StructureReading::always);
    ASSERT_TRUE(scan.structure.available);
    EXPECT_EQ(scan.structure.sequences, project.sequences);
    std::vector<std::string> unused;
    std::size_t used = 0;
    for (const MediaRef& ref : scan.refs) {
      ASSERT_TRUE(ref.used_by.has_value());
      if (ref.kind == MediaKind::unknown) continue;  // caches, presets, the project itself: no Media
      if (ref.used_by->empty()) {
        unused.push_back(ref.path);
      } else {
        EXPECT_EQ(*ref.used_by, project.sequences) << ref.path;
        ++used;
      }
    }
    EXPECT_EQ(unused, project.unused);
    EXPECT_EQ(used, project.used);
  }
}

}  // namespace
}  // namespace reelhaul
