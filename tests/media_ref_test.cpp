/*
 * Checks how a media reference is judged and described, from its path text to the words shown for
 * it. Most tests walk a table of inputs with expected results and print the input of a row that
 * fails. The classification test fills one MemoryDisk and runs the same table against it twice,
 * first a record at a time and then as long lists, so the disk has to be complete before the first
 * row. That disk counts its lookups, which shows which records were decided from the path text
 * alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/media_ref.h"
#include "core/messages.h"
#include "core/scan/classify.h"
#include "core/util/human_size.h"
#include "support/memory_disk.h"
#include "support/test_support.h"

namespace reelhaul {
namespace {

TEST(HumanSize, WritesTheTextsOfTheTable) {
  // The unit is chosen before rounding: 1048575 is still below 1 MB, so it is divided by 1024 to
  // 1023.999 and shows as 1,024.0 KB, not 1.0 MB. TB is the last unit, so larger values grow in
  // front of it, as 2^51 bytes gives 2,048.0 TB.
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0 B"},
      {999, "999 B"},
      {1000, "1,000 B"},
      {1023, "1,023 B"},
      {1024, "1.0 KB"},
      {1280, "1.2 KB"},  // exact tie 1.25 goes to the even digit
      {1536, "1.5 KB"},
      {1792, "1.8 KB"},  // exact tie 1.75 goes to the even digit
      {1048575, "1,024.0 KB"},
      {1048576, "1.0 MB"},
      {std::uint64_t{1} << 40, "1.0 TB"},
      {std::uint64_t{1} << 51, "2,048.0 TB"},
      {UINT64_MAX, "16,777,216.0 TB"},
      {618'200, "603.7 KB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(human_size(bytes), text) << bytes;
}

TEST(Extension, TakesTheLastDotOfTheFinalComponent) {
  // Both separators count within one path, and a dot in a folder name is ignored. Dots that open
  // the final name start no extension, so .mp4 and ..mp4 have none, while a closing dot counts as
  // an extension of its own. The case is kept as written.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(C:\a\clip.final.MOV)", ".MOV"},
      {R"(C:\a\.mp4)", ""},
      {R"(C:\a\cut.2\clip)", ""},
      {"/Volumes/x/..mp4", ""},
      {"/Users/a.b/c", ""},
      {"archive.tar.gz", ".gz"},
      {"C:\\a/b.wav", ".wav"},
      {"clip.", "."},
  };
  for (const auto& [path, extension] : cases) EXPECT_EQ(path_extension(path), extension) << path;
}

TEST(CategoryFolder, MapsExtensionsInSetOrder) {
  // Matching ignores case and expects the leading dot. An empty or unlisted extension gets Other
  // instead of an error.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {".MOV", "Video"},    {".dng", "Video"}, {".JPEG", "Images"}, {".wav", "Audio"},
      {".prproj", "Other"}, {"", "Other"},     {".pek", "Other"},   {".mKv", "Video"},
  };
  for (const auto& [extension, folder] : cases) EXPECT_EQ(category_folder(extension), folder) << extension;
}

TEST(ExtensionSets, HaveTheirSizesAndNoCommonMember) {
  std::vector<std::string_view> all;
  all.insert(all.end(), VIDEO_EXT.begin(), VIDEO_EXT.end());
  all.insert(all.end(), AUDIO_EXT.begin(), AUDIO_EXT.end());
  all.insert(all.end(), IMAGE_EXT.begin(), IMAGE_EXT.end());
  all.insert(all.end(), CACHE_EXT.begin(), CACHE_EXT.end());
  // adjacent_find compares neighbours only, so equal extensions must be brought together first. It
  // then finds a repeat within one set as well as one shared by two sets.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

MediaRef ref_at(const std::string& path) {
  MediaRef ref;
  ref.raw = path;
  ref.path = path;
  return ref;
}

// One row of the table. The size defaults to 0, so rows for excluded and missing records also
// check that no size is reported.
struct ClassifyCase {
  std::string path;
  bool include_system;
  RefStatus status;
  std::string_view note;
  std::uint64_t size = 0;
};

// The first rule that applies decides. A cache extension excludes a record even when system areas
// are included; include_system lifts only the second rule, after which the disk is asked.
TEST(ClassifyRefs, JudgesByCacheExtensionThenSystemAreaThenExistence) {
  testing::MemoryDisk disk;
  disk.add_file("/Volumes/Cut/clip.mov", 1234);
  disk.add_file("/Volumes/Cut/empty.wav", 0);
  disk.add_folder("/Volumes/Cut/folder.mov");
  disk.add_link("/Volumes/Cut/link.mov", "/Volumes/Cut/clip.mov");
  disk.add_link("/Volumes/Cut/dangling.mov", "/Volumes/Cut/gone.mov");
  disk.add_other("/Volumes/Cut/pipe.wav");
  disk.add_file("/Volumes/Cut/quote\".mp4", 1);
  disk.add_file("/Volumes/Cut/cache/clip.PRV", 10);
  disk.add_file("/Volumes/Cut/Program Files/tool.png", 3);
  disk.add_file("/Users/ed/Library/Application Support/Adobe/x.png", 5);
  disk.add_folder("/Volumes/Cut/locked");
  disk.add_file("/Volumes/Cut/locked/clip.mov", 8);
  // The failure is set on the folder, yet it is the file below it that is looked up. Its row
  // expects missing, so a permission error must neither escape classify_refs nor stop the other
  // records.
  disk.fail("/Volumes/Cut/locked", std::errc::permission_denied);

  // Folder names match without regard to case. Windows must be a whole folder name, so windowsfoo
  // passes, while My Media Cache Test is caught by a part of its name. The raw strings with two
  // backslashes really contain both: Windows and Program Files are still recognised there, but the
  // AppData\Roaming\Adobe chain is not.
  const std::vector<ClassifyCase> cases = {
      {R"(C:\cache\clip.PRV)", true, RefStatus::excluded, NOTE_CACHE_FILE},
      {R"(C:\cache\clip 48000.cfa)", false, RefStatus::excluded, NOTE_CACHE_FILE},
      {"/Volumes/Cut/cache/clip.PRV", true, RefStatus::excluded, NOTE_CACHE_FILE},  // present, still a cache
      {R"(D:\Projects\Windows\clip.mp4)", false, RefStatus::excluded, NOTE_SYSTEM_AREA},
      {R"(D:\windowsfoo\clip.mp4)", false, RefStatus::missing, NOTE_NOT_FOUND},
      {R"(D:\My Media Cache Test\clip.mp4)", false, RefStatus::excluded, NOTE_SYSTEM_AREA},
      {R"(C:\Program Files (x86)\x.wav)", false, RefStatus::excluded, NOTE_SYSTEM_AREA},
      {R"(C:\Program Files (x86)\x.wav)", true, RefStatus::missing, NOTE_NOT_FOUND},
      {"/Volumes/Macintosh HD/Applications/Editor/x.png", false, RefStatus::excluded, NOTE_SYSTEM_AREA},
      {"/Users/ed/Library/Application Support/Adobe/x.png", false, RefStatus::excluded, NOTE_SYSTEM_AREA},
      {"/Users/ed/Library/Application Support/Adobe/x.png", true, RefStatus::ok, "", 5},
      {"/Volumes/Cut/Program Files/tool.png", false, RefStatus::excluded, NOTE_SYSTEM_AREA},  // "/" counts as "\"
      {"/Volumes/Cut/Program Files/tool.png", true, RefStatus::ok, "", 3},
      {R"(C:\\Windows\\Media\\a.wav)", false, RefStatus::excluded, NOTE_SYSTEM_AREA},
      {R"(C:\\Program Files\\x.png)", false, RefStatus::excluded, NOTE_SYSTEM_AREA},
      {R"(C:\\Users\\ed\\AppData\\Roaming\\Adobe\\x.png)", false, RefStatus::missing, NOTE_NOT_FOUND},
      {R"(C:\USERS\ED\APPDATA\ROAMING\ADOBE\x.png)", false, RefStatus::excluded, NOTE_SYSTEM_AREA},
      {"/Volumes/Cut/clip.mov", false, RefStatus::ok, "", 1234},
      {"/Volumes/Cut/empty.wav", false, RefStatus::ok, ""},
      {"/Volumes/Cut/link.mov", false, RefStatus::ok, "", 1234},  // links are followed
      {"/Volumes/Cut/dangling.mov", false, RefStatus::missing, NOTE_NOT_FOUND},
      {"/Volumes/Cut/folder.mov", false, RefStatus::missing, NOTE_NOT_FOUND},  // a folder is no file
      {"/Volumes/Cut/pipe.wav", false, RefStatus::missing, NOTE_NOT_FOUND},
#ifdef _WIN32
      {"/Volumes/Cut/quote\".mp4", false, RefStatus::missing, NOTE_NOT_FOUND},  // Windows refuses a double quote
#else
      {"/Volumes/Cut/quote\".mp4", false, RefStatus::ok, "", 1},  // a name macOS and Linux allow
#endif
      {"/Volumes/Cut/gone.mov", false, RefStatus::missing, NOTE_NOT_FOUND},
      {"/Volumes/Cut/locked/clip.mov", false, RefStatus::missing, NOTE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + (c.include_system ? " (with system areas)" : ""));
    MediaRefList refs{ref_at(c.path)};
    // The counter runs on over all rows of the shared disk, so each row compares with its own
    // starting value.
    const std::size_t lookups = disk.lookups();
    classify_refs(refs, c.include_system, disk);
    EXPECT_EQ(refs[0].status, c.status);
    EXPECT_EQ(refs[0].note, c.note);
    EXPECT_EQ(refs[0].size, c.size);
    if (c.status == RefStatus::excluded) {
      EXPECT_EQ(disk.lookups(), lookups);  // never asked about
    }
  }

  // A long list is decided in shares and looked up on several threads: every record as alone.
  for (const bool include_system : {false, true}) {
    SCOPED_TRACE(include_system ? "long list with system areas" : "long list");
    // The pointers stay valid because cases is const and never grows. Both lists are filled in
    // step, so index i names a record and its row.
    std::vector<const ClassifyCase*> expected;
    MediaRefList refs;
    for (int round = 0; round < 400; ++round) {
      for (const auto& c : cases) {
        // One call takes a single include_system for its whole list, so the rows are split by that
        // flag: 21 without system areas and 5 with them, giving 8,400 and 2,000 records.
        if (c.include_system != include_system) continue;
        expected.push_back(&c);
        refs.push_back(ref_at(c.path));
      }
    }
    classify_refs(refs, include_system, disk);
    for (std::size_t i = 0; i < refs.size(); ++i) {
      // ASSERT ends the test at the first mismatch, where EXPECT could print thousands.
      ASSERT_EQ(refs[i].status, expected[i]->status) << i << " " << expected[i]->path;
      ASSERT_EQ(refs[i].note, expected[i]->note) << i;
      ASSERT_EQ(refs[i].size, expected[i]->size) << i;
    }
  }

  // An OK record's note is not touched.
  MediaRefList kept{ref_at("/Volumes/Cut/clip.mov")};
  // OK rows in the table expect an empty note, which cannot tell a note left alone from one that
  // was cleared.
  kept[0].note = "kept";
  classify_refs(kept, false, disk);
  EXPECT_EQ(kept[0].status, RefStatus::ok);
  EXPECT_EQ(kept[0].note, "kept");
}

// Every other test takes these texts from core/messages.h; here they are pinned.
TEST(Messages, TextsOfStatusesOutcomesAndNotes) {
  EXPECT_EQ(to_text(RefStatus::ok), "OK");
  EXPECT_EQ(to_text(RefStatus::missing), "見つからない");
  EXPECT_EQ(to_text(RefStatus::excluded), "対象外");
  EXPECT_EQ(status_mark(RefStatus::ok), "○");
  EXPECT_EQ(status_mark(RefStatus::missing), "×");
  EXPECT_EQ(status_mark(RefStatus::excluded), "－");
  EXPECT_EQ(to_text(FileOutcome::start), "コピー中…");
  EXPECT_EQ(to_text(FileOutcome::copied), "✓ コピー済み");
  EXPECT_EQ(to_text(FileOutcome::skipped), "✓ 済み(同一)");
  EXPECT_EQ(to_text(FileOutcome::error), "エラー");
  // A cancelled copy has no word of its own; it reads the same as RefStatus::ok.
  EXPECT_EQ(to_text(FileOutcome::cancelled), "OK");
  EXPECT_EQ(NOTE_CACHE_FILE, "キャッシュ/プレビューファイル");
  EXPECT_EQ(NOTE_SYSTEM_AREA, "システム/キャッシュ領域");
  EXPECT_EQ(NOTE_NOT_FOUND, "元の場所にファイルがありません");
  EXPECT_EQ(NOTE_ALREADY_COPIED, "コピー済み(同名・同サイズ)");
  // The closing space belongs to the text, so a reason can follow directly.
  EXPECT_EQ(NOTE_COPY_FAILED_PREFIX, "コピー失敗: ");
  EXPECT_EQ(NOTE_RELINKED_BY_SEARCH, "PC内検索で再リンク");
  EXPECT_EQ(NOTE_UNTICKED, "チェック解除により除外");
  CollectResult result;
  result.copied = 12;
  result.skipped = 3;
  result.missing = 1;
  // Four digits show that counts carry no thousands comma, unlike the sizes of human_size.
  result.excluded = 2045;
  EXPECT_EQ(counts_text(result), "コピー 12 / スキップ 3 / 見つからない 1 / 対象外 2045");
}

}  // namespace
}  // namespace reelhaul
