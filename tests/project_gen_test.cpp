#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/scan/path_pattern.h"
#include "core/scan/project.h"
#include "core/scan/project_structure.h"
// The test executable does not link the bench generator library, so its one source file is
// compiled in here.
#include "tests/project_gen/project_gen.h"

namespace reelhaul {
namespace {

std::string clip(const std::string& s) { return s.size() > 200 ? s.substr(0, 200) + "..." : s; }

// Empty when both lists hold the same raw and path texts in the same order; otherwise the
// first difference, short enough to read.
std::string first_difference(const MediaRefList& found, const std::vector<gen::GenRef>& expected) {
  for (std::size_t i = 0; i < std::max(found.size(), expected.size()); ++i) {
    if (i >= found.size()) return "missing #" + std::to_string(i) + ": " + clip(expected[i].raw);
    if (i >= expected.size()) return "extra #" + std::to_string(i) + ": " + clip(found[i].raw);
    if (found[i].raw != expected[i].raw || found[i].path != expected[i].path) {
      return "#" + std::to_string(i) + " found raw " + clip(found[i].raw) + " path " + clip(found[i].path) +
             "\nexpected raw " + clip(expected[i].raw) + " path " + clip(expected[i].path);
    }
  }
  return {};
}

// The benchmarks trust the generator's list; here the scanner must find exactly that list in
// the generated text: every path style, entities, JSON tails that swallow a later number, the
// long history line, dotless noise, and the project's own path left out when it is given.
TEST(ProjectGen, ScanFindsExactlyTheGeneratedReferences) {
  gen::GenOptions mixed;
  mixed.target_bytes = 3 << 20;
  mixed.distinct_refs = 400;
  mixed.seed = 7;
  mixed.dotless_fraction = 0.05;

  gen::GenOptions rooted = mixed;
  rooted.seed = 8;
  rooted.media_root = "/Volumes/Bench & Media/";
  rooted.project_path = "/Volumes/Bench & Media/Bench.prproj";

  gen::GenOptions tiny;  // smaller than its own references: they are all still written
  tiny.target_bytes = 0;
  tiny.distinct_refs = 6;
  tiny.seed = 9;

  gen::GenOptions structured = mixed;  // sequences add no reference
  structured.structure = true;

  // Large enough to be searched in parts, its raw texts and keys told apart in shards.
  gen::GenOptions large = mixed;
  large.target_bytes = 24 << 20;
  large.distinct_refs = 40000;
  large.seed = 10;

  const struct {
    const char* name;
    gen::GenOptions options;
    std::string project;
  } cases[] = {{"mixed", mixed, "bench.prproj"},
               {"structured", structured, "bench.prproj"},
               {"rooted", rooted, rooted.project_path},
               {"large", large, "bench.prproj"},
               {"tiny", tiny, "bench.prproj"}};

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = gen::generate_project_text(c.options);
    const std::vector<gen::GenRef> expected = gen::generate_refs(c.options);
    ASSERT_EQ(expected.size(), c.options.distinct_refs);
    const std::string difference = first_difference(extract_media_refs(text, c.project), expected);
    EXPECT_TRUE(difference.empty()) << difference;
  }
}

TEST(ProjectGen, RootedReferencesAreRealPathsUnderTheRoot) {
  gen::GenOptions o;
  o.target_bytes = 1 << 20;
  o.distinct_refs = 50;
  o.media_root = "/Volumes/Bench & Media";
  o.project_path = "/Volumes/Bench & Media/Bench.prproj";
  for (const std::string& p : gen::media_paths(o)) {
    EXPECT_EQ(p.rfind("/Volumes/Bench & Media/", 0), 0u) << p;
    EXPECT_EQ(p.find_first_of("\\\"<>"), std::string::npos) << p;
  }
}

TEST(ProjectGen, SameSeedSameTextOtherSeedOtherText) {
  gen::GenOptions o;
  o.target_bytes = 256 << 10;
  o.distinct_refs = 40;
  const std::string first = gen::generate_project_text(o);
  EXPECT_EQ(gen::generate_project_text(o), first);
  o.seed += 1;
  EXPECT_NE(gen::generate_project_text(o), first);
}

// The dotless benchmark text must be all near misses: fragments everywhere, no match at all.
TEST(ProjectGen, DotlessTextOpensManyPathsAndMatchesNone) {
  const std::string text = gen::generate_dotless_text(2 << 20, 3);
  EXPECT_EQ(text.find('.'), std::string::npos);
  std::size_t drive_roots = 0;
  for (std::size_t at = text.find(":\\"); at != std::string::npos; at = text.find(":\\", at + 2)) ++drive_roots;
  EXPECT_GT(drive_roots, text.size() / 100);
  std::size_t matches = 0;
  for_each_media_path(text, [&](std::string_view) { ++matches; });
  EXPECT_EQ(matches, 0u);
}

// With sequences the text is a project the structure reader walks: about 70 % of the media files
// used, one nest per sequence after the first, some numbered stills.
TEST(ProjectGen, StructuredProjectsHaveSequencesThatUseMostMedia) {
  gen::GenOptions options;
  options.target_bytes = 4 << 20;
  options.distinct_refs = 2000;
  options.structure = true;
  const ProjectStructure s = read_project_structure(gen::generate_project_text(options));
  ASSERT_TRUE(s.available) << s.failure;
  ASSERT_GE(s.sequences.size(), 2U);
  EXPECT_EQ(s.nests, s.sequences.size() - 1);
  std::size_t used = 0, stills = 0;
  for (const auto& [key, facts] : s.files) {
    used += facts.sequences.empty() ? 0 : 1;
    stills += facts.kind == MediaKind::image_sequence ? 1 : 0;
  }
  EXPECT_GT(used, s.files.size() * 6 / 10);
  EXPECT_LT(used, s.files.size() * 8 / 10);
  EXPECT_GT(stills, 0U);
}

}  // namespace
}  // namespace reelhaul
