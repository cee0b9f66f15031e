// The After Effects project reader (core/scan/aep_project.h) and the relinked copy
// (core/collect/aep_relink.h): footage found in real and generated files, hostile files refused
// with their cause, and a relinked copy that differs from its source only in the paths rewritten.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/collect/aep_relink.h"
#include "core/messages.h"
#include "core/scan/aep_project.h"
#include "core/scan/project.h"
#include "core/util/errors.h"
#include "support/memory_disk.h"
#include "tests/project_gen/aep_gen.h"

namespace reelhaul {
namespace {

using gen::AepFootageSpec;

// Beside the source tree, or where REELHAUL_REAL_PROJECTS says (a worktree stands elsewhere).
std::filesystem::path real_projects() {
  // A variable set to the empty string counts as unset, so the folder beside the source tree is
  // used. Nothing here checks that the folder exists. Each test that needs it does so first, and
  // skips or returns early without it.
  if (const char* set = std::getenv("REELHAUL_REAL_PROJECTS"); set != nullptr && *set != '\0') return set;
  return std::filesystem::path(REELHAUL_SOURCE_DIR).parent_path() / "shared" / "real-projects";
}

// A file that cannot be opened gives an empty string, not an error, so a caller that needs the
// content has to check for that. Binary mode matters because chunk offsets and sizes count raw
// bytes, which newline conversion would shift.
std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> footage_paths(std::string_view bytes) {
  std::vector<std::string> paths;
  for (const AepFootage& footage : read_aep_footage(bytes)) paths.push_back(footage.path);
  return paths;
}

// When the reader accepts the bytes the result is "(read)", which starts with none of the expected
// causes, so a damaged file that is read after all fails the comparison. Only ReelhaulError is
// turned into text; another exception type escapes and fails the test.
std::string failure_of(std::string_view bytes) {
  try {
    read_aep_footage(bytes);
  } catch (const ReelhaulError& error) {
    return error.what();
  }
  return "(read)";
}

// An alias's JSON without the texts a rewrite replaces: its path, and its ascend counts.
std::string outside_rewritten(std::string_view json, const AepAlias& alias, bool ascend) {
  // The offsets of these spans count from the start of the alias's JSON, not from the start of the
  // file.
  std::vector<JsonSpan> spans = {{alias.value_offset, alias.value_size}};
  if (ascend) spans.insert(spans.end(), {alias.ascend_base, alias.ascend_target});
  // The last span is replaced first: with spans at 10 and 50, shortening the one at 50 leaves 10
  // valid, while the other order would shift 50 before it is used.
  std::sort(spans.begin(), spans.end(), [](const JsonSpan& a, const JsonSpan& b) { return a.offset > b.offset; });
  std::string out(json);
  // Each span becomes the same single character, so a count of 1 and a count of 345 leave equal
  // texts, and only differences around the spans show.
  for (const JsonSpan& span : spans) out.replace(span.offset, span.size, "#");
  return out;
}

// The relinked copy holds the source's chunks in the same tree, each byte for byte, except the
// aliases rewritten: those hold the source's JSON around the new path (and ascend counts). The
// bytes after the RIFX chunk are the source's.
void expect_same_but_paths(std::string_view source, std::string_view copy, const std::vector<AepChunk>& before,
                           const std::vector<AepChunk>& after, const std::vector<AepRelink>& relinks) {
  // The loop indexes both lists by the length of the first, so unequal lengths must stop here. An
  // ASSERT leaves only the current call of this recursive function; the calls above it go on with
  // their next chunk.
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    const AepChunk& a = before[i];
    const AepChunk& b = after[i];
    // The traces stack up through the recursion, so a failure shows the chain of enclosing lists.
    // The offset is the one in the source.
    SCOPED_TRACE(std::string(a.tag.data(), 4) + " at " + std::to_string(a.offset));
    ASSERT_EQ(a.tag, b.tag);
    ASSERT_EQ(a.list_type, b.list_type);
    ASSERT_EQ(a.walked, b.walked);
    // Relinks are keyed by the alias chunk's offset in the source, so they are matched against a,
    // not b: in the copy, each chunk after a path of changed length has moved.
    const auto relink =
        std::find_if(relinks.begin(), relinks.end(), [&](const AepRelink& r) { return r.alias_offset == a.offset; });
    // A walked list is compared through its children alone, since its own size field rightly
    // changes when a path inside it grows or shrinks.
    if (a.walked) {
      expect_same_but_paths(source, copy, a.children, b.children, relinks);
    } else if (relink != relinks.end()) {
      const std::string_view old_json = source.substr(a.body(), a.size);
      const std::string_view new_json = copy.substr(b.body(), b.size);
      const AepAlias old_alias = read_aep_alias(old_json);
      const AepAlias new_alias = read_aep_alias(new_json);
      EXPECT_EQ(new_alias.path, relink->path);
      // Without new counts the old ones must survive: outside_rewritten then leaves them in both
      // texts, so the comparison below covers them as well.
      const bool ascend = relink->ascend.has_value();
      if (ascend) {
        EXPECT_EQ(new_json.substr(new_alias.ascend_base.offset, new_alias.ascend_base.size),
                  std::to_string(relink->ascend->base));
        EXPECT_EQ(new_json.substr(new_alias.ascend_target.offset, new_alias.ascend_target.size),
                  std::to_string(relink->ascend->target));
      }
      EXPECT_EQ(outside_rewritten(new_json, new_alias, ascend), outside_rewritten(old_json, old_alias, ascend));
      // A chunk's size leaves out the padding byte that follows an odd-sized body. With a size of
      // 101, the body is bytes 0 to 100 and byte 101 must be zero.
      if (b.size % 2 != 0) {
        EXPECT_EQ(copy[b.body() + b.size], '\0');
      }
    } else {
      // The range starts at the chunk's header, not at its body, so the tag and size field of an
      // unchanged chunk are compared too.
      EXPECT_EQ(copy.substr(b.offset, b.next() - b.offset), source.substr(a.offset, a.next() - a.offset));
    }
  }
}

// The copy is parsed afresh, so it must also be a file that the reader accepts. The offsets in
// relinks refer to source.
void expect_relinked(std::string_view source, const std::vector<AepRelink>& relinks) {
  const std::string copy = relinked_aep_bytes(source, relinks);
  const AepTree before = read_aep_tree(source);
  const AepTree after = read_aep_tree(copy);
  expect_same_but_paths(source, copy, before.chunks, after.chunks, relinks);
  // Each side is cut at the end found in its own tree, because the two ends differ as soon as a
  // path changes length.
  EXPECT_EQ(copy.substr(after.end()), source.substr(before.end()));
  // The form type follows the four-byte RIFX tag and the four-byte size, hence byte 8.
  EXPECT_EQ(copy.substr(8, 4), "Egg!");
}

// The expected lists hold one entry per alias, in reading order and with repeats: logo.ai is named
// four times and must come back four times.
TEST(AepProject, RealFilesNameTheirFootageInMacAndWindowsForms) {
  if (!std::filesystem::is_directory(real_projects())) GTEST_SKIP() << "no real projects beside the source tree";
  // Read from the files by hand (a chunk dump), not by this program.
  const std::vector<std::pair<std::string, std::vector<std::string>>> files = {
      {"silphid+upyoushift.intro/Intro - Logo.aep",
       {"/Users/mathieu/Dev/UpYouShift!/Media/Brand/Anim/AnimAlpha.mov", "G:\\Brand\\Anim\\AnimAlpha.mov"}},
      {"Adipsha+DMP-Paudi/tilemotion.aep", {"D:\\DMP\\new clips\\11.mp4", "D:\\DMP\\swim.mp4"}},
      {"Adipsha+DMP-Paudi/wave_transition.aep",
       {"D:\\DMP\\logo.ai", "D:\\DMP\\logo.ai", "D:\\DMP\\logo.ai", "D:\\DMP\\logo.ai",
        "D:\\DMP\\Nepal_swimming_Association.png", "D:\\DMP\\illustrations\\Untitled.prproj"}},
  };
  for (const auto& [file, expected] : files) {
    SCOPED_TRACE(file);
    const std::string bytes = read_bytes(real_projects() / file);
    // A file missing from the folder reads as empty and stops the test here, before the parser
    // could report it as damaged.
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(footage_paths(bytes), expected);
    // Every footage path rewritten, to a longer and to a shorter one by turns.
    std::vector<AepRelink> relinks;
    for (const AepFootage& footage : read_aep_footage(bytes)) {
      // The size before the push is the index of this relink: the first gets a longer path and new
      // counts, the second a short path and keeps its counts.
      const bool even = relinks.size() % 2 == 0;
      relinks.push_back({footage.alias_offset, even ? "/Volumes/Collected 集めた/Video/" + footage.path : "/c/x.mov",
                         even ? std::optional<AepAscend>(AepAscend{12, 345}) : std::nullopt});
    }
    expect_relinked(bytes, relinks);
  }
}

// The ascend counts as the real projects have them, where each project names its .aep; and the
// counts a collection writes.
TEST(AepProject, AscendCountsAreTheComponentsBelowTheSharedFolder) {
  // Written with "/", a separator everywhere, for the Windows paths of the real files.
  const std::vector<std::tuple<std::string, std::string, AepAscend>> cases = {
      {"G:/Vidéo/Montage/2019/04/21 - Intro/Intro - Logo.aep", "G:/Brand/Anim/AnimAlpha.mov", {6, 3}},
      {"D:/DMP/tilemotion.aep", "D:/DMP/new clips/11.mp4", {1, 2}},
      {"D:/DMP/tilemotion.aep", "D:/DMP/swim.mp4", {1, 1}},
      {"D:/DMP/wave_transition.aep", "D:/DMP/illustrations/Untitled.prproj", {1, 2}},
      {"/Volumes/Out/Other/comp.aep", "/Volumes/Out/Video/shot.mov", {2, 2}},
      {"/Volumes/Out/comp.aep", "/Volumes/Out/Images/seq/a_0001.png", {1, 3}},
      {"/Volumes/Out/Other/comp.aep", "/Volumes/Out/Other/comp.mov", {1, 1}},
      {"D:/a/comp.aep", "E:/a/shot.mov", {0, 0}},
  };
  // The file name counts as a component. Other/comp.aep and Video/shot.mov share /Volumes/Out and
  // have two components each below it, giving 2 and 2; two files in one folder give 1 and 1. Paths
  // on different drives share nothing and give 0 and 0, not their full depths.
  for (const auto& [aep, footage, expected] : cases) {
    SCOPED_TRACE(aep + " / " + footage);
    EXPECT_EQ(aep_ascend_counts(aep, footage), expected);
  }
  // This returns instead of skipping, as the table above has been checked by now and needs no real
  // files.
  if (!std::filesystem::is_directory(real_projects())) return;
  const std::string bytes = read_bytes(real_projects() / "Adipsha+DMP-Paudi/tilemotion.aep");
  const AepTree tree = read_aep_tree(bytes);
  std::vector<std::string> counts;
  for (const AepChunk* chunk : aep_alias_chunks(tree)) {
    // Two bases are in play: the chunk's body offset indexes the whole file, while the alias's
    // spans index this JSON text.
    const std::string_view json = std::string_view(bytes).substr(chunk->body(), chunk->size);
    const AepAlias alias = read_aep_alias(json);
    counts.push_back(std::string(json.substr(alias.ascend_base.offset, alias.ascend_base.size)) + "/" +
                     std::string(json.substr(alias.ascend_target.offset, alias.ascend_target.size)));
  }
  // These are the counts stored in the file itself, and they equal the two tilemotion.aep rows of
  // the table above, which ties aep_ascend_counts to real data.
  EXPECT_EQ(counts, (std::vector<std::string>{"1/2", "1/1"}));
}

TEST(AepProject, GeneratedFootageIsReadInOrderWithItsEscapesResolved) {
  // The last flag puts an item into the sub-folder. The flagged specs stand last here, so reading
  // order equals spec order; with flags false, true, false the second spec would be read last.
  const std::vector<AepFootageSpec> specs = {
      {"/Volumes/Media/A001 夕景.mov", false, false},
      {"D:\\Footage\\Day 3\\clip \"B\".mp4", true, false},
      {"/Users/editor/Music/bed.wav", false, true},
      {"E:\\Stills\\logo.psd", true, true},
  };
  const std::string aep = gen::generate_aep(specs);
  // The items of the sub-folder come after those of the project's folder.
  EXPECT_EQ(footage_paths(aep), (std::vector<std::string>{specs[0].path, specs[1].path, specs[2].path, specs[3].path}));
  EXPECT_TRUE(footage_paths(gen::generate_aep({})).empty());
}

TEST(AepProject, AliasJsonIsReadStrictly) {
  struct Case {
    std::string json;
    std::string path;  // empty: refused
    bool folder = false;
  };
  // In the second case the surrogate pair D83C DFAC must combine into the one character U+1F3AC,
  // and the fourth shows that a key merely starting with fullpath is not taken for it. The refused
  // cases include a path that is no string, a missing path, text after the object, an unfinished
  // string, a lone surrogate, a NUL, a raw newline, a byte that is not UTF-8, and deep nesting.
  const std::vector<Case> cases = {
      {R"({"fullpath":"C:\\a\\b.mov"})", "C:\\a\\b.mov"},
      {R"( { "x" : [1, {"y": null}, -2.5e3], "fullpath" : "\/v\u00e9\ud83c\udfac.mov" } )", "/vé🎬.mov"},
      {R"({"fullpath":"/Volumes/X/","target_is_folder":true})", "/Volumes/X/", true},
      {R"({"fullpath":"/a","fullpath2":"/b"})", "/a"},
      {R"({"fullpath":1})", ""},
      {R"({"platform":1})", ""},
      {R"({"fullpath":"/a"} x)", ""},
      {R"({"fullpath":"/a)", ""},
      {R"({"fullpath":"\ud800.mov"})", ""},
      {R"({"fullpath":"\u0000"})", ""},
      {"{\"fullpath\":\"/a\nb\"}", ""},
      {"{\"fullpath\":\"/\xff\"}", ""},
      {std::string(40, '[') + "1" + std::string(40, ']'), ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    if (c.path.empty()) {
      EXPECT_THROW(read_aep_alias(c.json), ReelhaulError);
      continue;
    }
    const AepAlias alias = read_aep_alias(c.json);
    EXPECT_EQ(alias.path, c.path);
    EXPECT_EQ(alias.is_folder, c.folder);
    // The value's span includes both quotes and counts the escaped text. In the first case it
    // starts at 12 and is 14 long, though the decoded path has 10 characters.
    EXPECT_EQ(c.json[alias.value_offset], '"');
    EXPECT_EQ(c.json[alias.value_offset + alias.value_size - 1], '"');
  }
  // A folder's alias names no footage.
  std::string aep = gen::generate_aep({{"/Volumes/X/clip.mov", false, false}});
  const std::string json = gen::aep_alias_json({"/Volumes/X/clip.mov", false, false});
  std::string folder_json = json;
  // Both texts are six characters long, so the alias keeps its length and no chunk size around it
  // needs changing. The space lands after the object, where JSON allows it.
  folder_json.replace(folder_json.find("false}"), 6, "true} ");
  aep.replace(aep.find(json), json.size(), folder_json);
  EXPECT_TRUE(footage_paths(aep).empty());
}

// Chunk sizes in RIFX are big-endian, so the highest byte comes first: 300 becomes 00 00 01 2C.
std::string be32(std::uint32_t value) {
  return {static_cast<char>(value >> 24U), static_cast<char>(value >> 16U), static_cast<char>(value >> 8U),
          static_cast<char>(value)};
}

TEST(AepProject, DamagedOrHostileFilesAreRefusedWithTheirCause) {
  const std::string good = gen::generate_aep({{"/Volumes/X/clip.mov", false, false}});
  std::string bomb;
  constexpr std::uint32_t LEVELS = 300;
  // Each level takes 12 bytes: tag, size and type. A list's size covers its own type and all
  // deeper levels, so the outermost of 300 declares 4 + 12 * 299 = 3592 and the innermost 4. As
  // the sizes are all correct, the depth is the only ground for refusal.
  for (std::uint32_t i = 0; i < LEVELS; ++i) bomb += "LIST" + be32(4 + 12 * (LEVELS - 1 - i)) + "Fold";
  const std::string json = gen::aep_alias_json({"/Volumes/X/clip.mov", false, false});
  std::string bad_alias = good;
  // One character is swapped in place, so the chunk structure stays intact and only the JSON is
  // broken.
  bad_alias[good.find(json) + json.size() - 1] = ']';
  std::string overrun = good;
  // The type stands eight bytes into a LIST chunk, after tag and size, so this is the chunk's
  // start and its size field lies at fold + 4.
  const std::size_t fold = good.find("Fold") - 8;
  overrun.replace(fold + 4, 4, be32(0x7FFFFFF0));
  std::string short_child = good;
  short_child.replace(good.find("Pin ") - 4, 4, be32(3));  // the Pin list ends inside its own type
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"", AEP_NOT_RIFX_TEXT},
      {"RIFF" + good.substr(4), AEP_NOT_RIFX_TEXT},
      {good.substr(0, 10), AEP_NOT_RIFX_TEXT},
      {"RIFX" + be32(0xFFFFFFFF) + good.substr(8), AEP_TRUNCATED_TEXT},
      {good.substr(0, good.find("Fold") + 40), AEP_TRUNCATED_TEXT},
      {"RIFX" + be32(4 + 3) + "Egg!abc", AEP_TRUNCATED_TEXT},
      {overrun, AEP_TRUNCATED_TEXT},
      {short_child, AEP_TRUNCATED_TEXT},
      {"RIFX" + be32(static_cast<std::uint32_t>(4 + bomb.size())) + "Egg!" + bomb, AEP_TOO_DEEP_TEXT},
      {bad_alias, AEP_BAD_ALIAS_TEXT},
  };
  // The ten-byte file is shorter than the 12-byte RIFX header. In the "Egg!abc" file the declared
  // size is right, but the three bytes after the type cannot hold a chunk's eight-byte header.
  for (const auto& [bytes, cause] : cases) {
    SCOPED_TRACE(std::string(cause) + " / " + std::to_string(bytes.size()) + " bytes");
    const std::string failure = failure_of(bytes);
    // A search limited to position 0 tests for a prefix: the message must open with the cause, and
    // further on name the position.
    EXPECT_EQ(failure.rfind(cause, 0), 0U) << failure;
    EXPECT_NE(failure.find("(位置 "), std::string::npos) << failure;
  }
  // A list the reader does not walk may hold anything, as a text document does.
  EXPECT_EQ(footage_paths(good).size(), 1U);
}

TEST(AepProject, RelinkedCopyChangesOnlyThePathsAndTheSizesAroundThem) {
  const std::vector<AepFootageSpec> specs = {
      {"/Volumes/Media/A001.mov", false, false},
      {"D:\\Footage\\clip.mp4", true, true},
      {"/Users/editor/Music/bed.wav", false, true},
  };
  const std::string aep = gen::generate_aep(specs);
  // The offsets are read once and serve every case, because each case rewrites the untouched
  // source and not the copy made before it.
  const std::vector<AepFootage> footage = read_aep_footage(aep);
  ASSERT_EQ(footage.size(), 3U);
  // Lengths of each parity, quotes, backslashes, control characters and non-ASCII names.
  const std::vector<std::vector<AepRelink>> cases = {
      {},
      {{footage[0].alias_offset, "/out/Video/A001.mov", {}}},
      {{footage[1].alias_offset, "X:\\out\\Video\\clip \"1\".mp4", AepAscend{2, 2}},
       {footage[2].alias_offset, "/o/b.wav", AepAscend{0, 0}}},
      {{footage[0].alias_offset, "/out/夕景\t.mov", AepAscend{1000, 7}},
       {footage[1].alias_offset, "/out/Video/clip.mp4x", {}},
       {footage[2].alias_offset, std::string(70000, 'a'), {}}},
  };
  // The path of 70000 characters exceeds 65535, so the enclosing sizes must carry into their third
  // byte. The tab has to be written escaped, as a raw control character in the JSON would not read
  // back.
  for (const std::vector<AepRelink>& relinks : cases) {
    SCOPED_TRACE(relinks.size());
    expect_relinked(aep, relinks);
    const std::string copy = relinked_aep_bytes(aep, relinks);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < footage.size(); ++i) {
      expected.push_back(footage[i].path);
      for (const AepRelink& relink : relinks) {
        // A path without a relink keeps its source text, and the order stays that of the source.
        if (relink.alias_offset == footage[i].alias_offset) expected.back() = relink.path;
      }
    }
    EXPECT_EQ(footage_paths(copy), expected);
  }
  EXPECT_EQ(relinked_aep_bytes(aep, {}), aep);
  // An offset one byte past an alias chunk's start matches no alias, and the rewrite must refuse
  // it instead of leaving the path silently unchanged.
  EXPECT_THROW(relinked_aep_bytes(aep, {{footage[0].alias_offset + 1, "/x", {}}}), ReelhaulError);
}

// The real projects scanned with their .aep where the project names it (a disk held in memory:
// the Windows paths of one cannot exist on this machine): the footage is listed under each .aep.
TEST(AepProject, RealProjectsListTheFootageOfTheirComps) {
  if (!std::filesystem::is_directory(real_projects())) GTEST_SKIP() << "no real projects beside the source tree";
  struct Case {
    std::string project;
    std::vector<std::pair<std::string, std::string>> aeps;  // the file beside it, the path the project names
    std::size_t footage;                                    // records of kind aep_footage
  };
  const std::vector<Case> cases = {
      {"silphid+upyoushift.intro/Intro.prproj",
       {{"Intro - Logo.aep", "/Volumes/Boost/Vidéo/Montage/2019/04/21 - Intro/Intro - Logo.aep"}},
       2},
      {"Adipsha+DMP-Paudi/Untitled.prproj",
       {{"tilemotion.aep", "D:\\DMP\\tilemotion.aep"}, {"wave_transition.aep", "D:\\DMP\\wave_transition.aep"}},
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.project);
    const std::filesystem::path project = real_projects() / c.project;
    testing::MemoryDisk disk;
    disk.add_file_bytes(project.string(), read_bytes(project));
    // Each .aep is stored under the path the project names, since the scan looks it up there. The
    // footage is never added to this disk, which is why its records must be missing below.
    for (const auto& [file, named] : c.aeps) disk.add_file_bytes(named, read_bytes(project.parent_path() / file));
    const ScanResult scan = scan_prproj(project.string(), false, StructureReading::always, disk);
    std::size_t footage = 0;
    for (std::size_t i = 0; i < scan.refs.size(); ++i) {
      const MediaRef& ref = scan.refs[i];
      if (ref.kind != MediaKind::aep_footage) continue;
      ++footage;
      EXPECT_EQ(ref.status, RefStatus::missing) << ref.path;
      // The front of this list is read below, which needs at least one entry.
      ASSERT_FALSE(ref.named_by.empty());
      // Listed after the .aep that names it, with footage alone between them.
      std::size_t before = i;
      while (before > 0 && scan.refs[before - 1].kind == MediaKind::aep_footage) --before;
      // Had the walk back reached index 0, the list would begin with footage that has no .aep
      // before it, and before - 1 would wrap around.
      ASSERT_GT(before, 0U);
      EXPECT_EQ(scan.refs[before - 1].path, ref.named_by.front());
    }
    // Repeats within one .aep make a single record: tilemotion.aep gives two, and the six names in
    // wave_transition.aep come down to three files, which makes the five expected.
    EXPECT_EQ(footage, c.footage);
  }
}

}  // namespace
}  // namespace reelhaul
