#include "core/collect/space_estimate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/collect/collect.h"
#include "core/messages.h"
#include "core/util/errors.h"
#include "support/test_support.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::media_ref;
using testing::TempDir;
using testing::write_file;

class SpaceEstimateTest : public ::testing::Test {
 protected:
  SpaceEstimateTest() { refs.reserve(16); }

  MediaRef& add_file(const std::string& relative, const std::string& bytes) {
    const fs::path file = dir / "src" / relative;
    write_file(file, bytes);
    MediaRef& ref = refs.emplace_back(media_ref(file.string(), file.string()));
    ref.size = bytes.size();
    return ref;
  }

  TempDir dir;
  std::string project = (dir / "Edit.prproj").string();
  std::string dest = (dir / "out" / "dest").string();
  MediaRefList refs;
};

// Only what the run would write counts: an earlier run's copy, a second name of one source, an
// unticked or missing reference cost nothing; the free space is asked of the nearest folder that
// exists, since the destination is made only by the run.
TEST_F(SpaceEstimateTest, CountsOnlyTheBytesThatWouldBeWritten) {
  MediaRef& clip = add_file("a/clip.mov", std::string(1000, 'c'));
  MediaRef& sound = add_file("a/take.wav", std::string(300, 's'));
  add_file("a/unticked.mov", std::string(50, 'u')).user_skip = true;
  const std::string other_spelling = (dir / "src" / "a" / "." / "clip.mov").string();
  MediaRef& again = refs.emplace_back(media_ref(other_spelling, other_spelling));
  again.size = clip.size;
  MediaRef& gone = refs.emplace_back(media_ref("/gone/x.mov", "/gone/x.mov"));
  gone.status = RefStatus::missing;

  SpaceEstimate first = estimate_space(project, dest, refs, {});
  EXPECT_EQ(first.bytes, 1300U);
  EXPECT_EQ(first.files, 2U);
  ASSERT_TRUE(first.free.has_value());
  EXPECT_TRUE(first.fits());
  EXPECT_EQ(first.per_target.at(&clip), 1000U);
  EXPECT_FALSE(fs::exists(dest));

  collect_files(project, dest, refs, "", false, {});
  const SpaceEstimate second = estimate_space(project, dest, refs, {});
  EXPECT_EQ(second.bytes, 0U);
  EXPECT_EQ(second.files, 0U);
  EXPECT_EQ(second.per_target.at(&sound), 0U);
}

// A run that cannot fit ends before its first copy, naming both figures, and leaves no folder it
// made; the flag lets it go on.
TEST_F(SpaceEstimateTest, ARunThatCannotFitEndsBeforeCopying) {
  MediaRef& clip = add_file("a/clip.mov", "small bytes");
  const std::uint64_t free = *free_bytes(dir.path().string());
  clip.size = free + (std::uint64_t{1} << 30);  // as a scan would state a file larger than the volume's room
  try {
    collect_files(project, dest, refs, "", false, {});
    FAIL() << "the run went on";
  } catch (const ReelhaulError& refusal) {
    const std::string text = refusal.what();
    EXPECT_TRUE(text.starts_with(dest + ": コピー先の空き容量が足りません (必要 ")) << text;
    EXPECT_TRUE(text.ends_with(")。コピーは開始していません")) << text;
  }
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_TRUE(clip.dest.empty());

  CollectOptions anyway;
  anyway.ignore_free_space = true;
  const CollectResult result = collect_files(project, dest, refs, "", false, anyway);
  EXPECT_EQ(result.copied, 1U);
  EXPECT_TRUE(fs::exists(clip.dest));
}

TEST(SpaceNeededText, StatesBothFiguresOrThatTheFreeSpaceIsUnknown) {
  EXPECT_EQ(space_needed_text(1536, 2, std::uint64_t{1} << 20),
            "コピーする容量: 1.5 KB (2 件、コピー先にある分を除く) / 空き容量: 1.0 MB");
  EXPECT_EQ(space_needed_text(0, 0, std::nullopt),
            "コピーする容量: 0 B (0 件、コピー先にある分を除く) / 空き容量: 不明");
}

}  // namespace
}  // namespace reelhaul
