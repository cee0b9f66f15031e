// Malformed and hostile project files, each read the way a scan reads it: every one ends in a
// listing or in one clear error naming the file and the cause, never in a crash or a hang.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/scan/gzip.h"
#include "core/scan/project.h"
#include "core/util/errors.h"
#include "core/util/utf8.h"
#include "support/test_support.h"
#include "tests/project_gen/project_gen.h"

namespace reelhaul {
namespace {

using testing::TempDir;
using testing::write_file;

const std::string TRUNCATED = "gzip データが途中で切れています";
const std::string DAMAGED = "gzip データが壊れています";
const std::string TRAILING = "gzip データの後ろに余分なデータがあります";
const std::string FFFD = "\xEF\xBF\xBD";

const std::string SMALL_PROJECT =
    "<?xml version=\"1.0\"?>\n<Project><Media><FilePath>C:\\Cut\\a.mov</FilePath>"
    "<ActualMediaFilePath>/Volumes/Cut/b &amp; c.wav</ActualMediaFilePath></Media>"
    "<Json>{&quot;p&quot;:&quot;D:\\\\Stills\\\\d.png&quot;}</Json></Project>\n";
const std::vector<std::string> SMALL_PROJECT_PATHS = {"C:\\Cut\\a.mov", "/Volumes/Cut/b & c.wav",
                                                      "D:\\\\Stills\\\\d.png"};

// One gzip member as zlib writes it at level 1 (fast on the huge inputs below).
std::string quick_member(const std::string& content) {
  z_stream strm{};
  EXPECT_EQ(deflateInit2(&strm, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&strm, content.size()), '\0');
  strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  strm.avail_in = static_cast<uInt>(content.size());
  strm.next_out = reinterpret_cast<Bytef*>(out.data());
  strm.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&strm, Z_FINISH), Z_STREAM_END);
  out.resize(strm.total_out);
  deflateEnd(&strm);
  return out;
}

std::string repeated(std::string_view piece, std::size_t times) {
  const std::size_t size = piece.size() * times;
  std::string out;
  out.reserve(size);
  out = piece.substr(0, size);
  while (out.size() < size) out.append(out, 0, std::min(out.size(), size - out.size()));  // doubling
  return out;
}

std::vector<std::string> paths_of(const ScanResult& scan) {
  std::vector<std::string> paths;
  for (const MediaRef& ref : scan.refs) paths.push_back(ref.path);
  return paths;
}

struct Hostile {
  std::string name;
  std::function<std::string()> bytes;                 // the project file's content, made when the case runs
  std::string cause;                                  // the read fails with this cause; empty: it is read
  std::function<void(const ScanResult&)> check = {};  // what the listing must be
};

std::function<void(const ScanResult&)> lists(std::vector<std::string> paths) {
  return [paths](const ScanResult& scan) { EXPECT_EQ(paths_of(scan), paths); };
}

void run_case(const Hostile& c, const TempDir& dir) {
  SCOPED_TRACE(c.name);
  const std::string path = (dir / "Edit.prproj").string();
  write_file(path, c.bytes());
  try {
    const ScanResult scan = scan_prproj(path);
    EXPECT_TRUE(c.cause.empty()) << "read although it should fail with " << c.cause;
    EXPECT_TRUE(is_valid_utf8(scan.xml_text));
    if (c.check) c.check(scan);
  } catch (const ReelhaulError& error) {
    EXPECT_EQ(std::string(error.what()), "プロジェクトを読み込めません: " + path + ": " + c.cause);
  }
}

TEST(HostileProject, DamagedGzipStreams) {
  const std::string packed = gzip_compress(SMALL_PROJECT);
  std::vector<Hostile> cases = {
      {"empty file", [] { return std::string(); }, "", lists({})},
      {"only the first magic byte", [] { return std::string("\x1f"); }, "", lists({})},
      {"garbage after a member", [&] { return packed + "<Project/>"; }, TRAILING},
      {"zero padding, then garbage", [&] { return packed + std::string(100, '\0') + "x"; }, TRAILING},
      {"a second member cut short", [&] { return packed + packed.substr(0, 12); }, TRUNCATED},
      {"zero-length members around the text",
       [&] { return gzip_compress("") + gzip_compress("") + packed + gzip_compress("") + std::string(9, '\0'); }, "",
       lists(SMALL_PROJECT_PATHS)},
      {"only zero-length members", [] { return gzip_compress("") + gzip_compress(""); }, "", lists({})},
      {"a length claim of almost 4 GiB",
       [&] { return packed.substr(0, packed.size() - 4) + std::string("\xf0\xff\xff\xff", 4); },
       DAMAGED + " (長さが一致しません)"},
      {"a length claim of zero", [&] { return packed.substr(0, packed.size() - 4) + std::string(4, '\0'); },
       DAMAGED + " (長さが一致しません)"},
      {"an extra field longer than the file",
       [&] {
         std::string claim = packed;
         claim[3] = '\x04';  // FEXTRA
         return claim.substr(0, 10) + "\xff\xff" + claim.substr(10);
       },
       TRUNCATED},
      {"a wrong checksum",
       [&] {
         std::string wrong = packed;
         wrong[wrong.size() - 8] ^= 1;
         return wrong;
       },
       DAMAGED + " (CRC-32 が一致しません)"},
  };
  // Cut after every byte: the first two are no gzip stream yet, every longer cut ends too soon.
  for (std::size_t cut = 0; cut < packed.size(); ++cut) {
    cases.push_back({"cut after " + std::to_string(cut) + " bytes", [&packed, cut] { return packed.substr(0, cut); },
                     cut < 2 ? "" : TRUNCATED});
  }
  TempDir dir;
  for (const Hostile& c : cases) run_case(c, dir);
}

// Ill-formed UTF-8 in every kind of place: each maximal ill-formed subpart becomes one U+FFFD, in
// the text and in the paths; a replacement character ends an extension like any other character
// that is no letter or digit, and an overlong "/" never becomes a separator.
TEST(HostileProject, IllFormedUtf8Everywhere) {
  const auto in_project = [](const std::string& body) { return [body] { return "<Project>" + body + "</Project>"; }; };
  const std::vector<Hostile> cases = {
      {"before everything", [] { return std::string("\xff\xfe<p>/Volumes/M/a.mov</p>"); }, "",
       lists({"/Volumes/M/a.mov"})},
      {"in the markup", in_project("<p a=\"\x80\">/Volumes/M/a.mov</p>"), "", lists({"/Volumes/M/a.mov"})},
      {"in a folder name", in_project("<p>/Volumes/M\xC3(/a.mov</p>"), "", lists({"/Volumes/M" + FFFD + "(/a.mov"})},
      {"an overlong slash",
       in_project("<p>/Volumes/M\xC0\xAF"
                  "a.mov</p>"),
       "", lists({"/Volumes/M" + FFFD + FFFD + "a.mov"})},
      {"an encoded surrogate", in_project("<p>C:\\\xED\xA0\x80.wav</p>"), "",
       lists({"C:\\" + FFFD + FFFD + FFFD + ".wav"})},
      {"past U+10FFFF", in_project("<p>C:\\\xF4\x90\x80\x80.wav</p>"), "",
       lists({"C:\\" + FFFD + FFFD + FFFD + FFFD + ".wav"})},
      {"inside the extension", in_project("<p>/Volumes/M/x.m\xFFov</p>"), "", lists({"/Volumes/M/x.m"})},
      {"right after the extension", in_project("<p>/Volumes/M/x.mov\xE6\x98</p>"), "", lists({"/Volumes/M/x.mov"})},
      {"a sequence cut by the end of the file", [] { return std::string("<p>/Volumes/M/x.mov</p>\xF0\x9F\x98"); }, "",
       [](const ScanResult& scan) {
         EXPECT_EQ(paths_of(scan), std::vector<std::string>{"/Volumes/M/x.mov"});
         EXPECT_TRUE(scan.xml_text.ends_with("</p>" + FFFD));
       }},
      {"after a byte-order mark, compressed", [] { return gzip_compress("\xEF\xBB\xBF\xC1<p>C:\\a\\b.mp4</p>"); }, "",
       [](const ScanResult& scan) {
         EXPECT_TRUE(scan.was_gzip);
         EXPECT_EQ(scan.xml_text, "\xEF\xBB\xBF" + FFFD + "<p>C:\\a\\b.mp4</p>");
       }},
  };
  TempDir dir;
  for (const Hostile& c : cases) run_case(c, dir);
}

// Inputs built to make a matcher or a reader work hard. Their sizes stand in for worse ones: the
// long line is 64 MiB here (a real attack might be gigabytes; the matcher's time is linear), and
// the bomb is many small members, the form that the limit must catch without holding the text.
TEST(HostileProject, HugeAndDeepInputs) {
  const std::size_t LINE = std::size_t{64} << 20;
  const std::string nested = "C:\\x&" + repeated("amp;", 100000) + "lt;y.mp4";
  const std::vector<Hostile> cases = {
      {"a 64 MiB line of drive roots without a dot, then a path",
       [&] {
         std::string text = repeated("C:\\x\"", LINE / 5);
         return text + "<p>C:\\end\\clip.mp4</p>";
       },
       "", lists({"C:\\end\\clip.mp4"})},
      {"millions of drive roots, network roots and Mac roots without a dot",
       [] { return repeated("C:\\", 3'000'000) + repeated("\\\\x\\", 2'000'000) + repeated("/Users/", 1'000'000); }, "",
       lists({})},
      {"millions of drive roots that one extension ends", [] { return repeated("C:\\", 2'000'000) + ".mp4"; }, "",
       [](const ScanResult& scan) {
         ASSERT_EQ(scan.refs.size(), 1U);
         EXPECT_EQ(scan.refs[0].raw.size(), 6'000'004U);  // one match, from the first root to the end
         EXPECT_EQ(scan.refs[0].status, RefStatus::missing);
       }},
      {"a million nested elements",
       [] { return repeated("<a>", 1'000'000) + "/Volumes/M/a.mov" + repeated("</a>", 1'000'000); }, "",
       lists({"/Volumes/M/a.mov"})},
      {"an entity nested a hundred thousand times", [&] { return "<p>" + nested + "</p>"; }, "",
       lists({"C:\\x&" + repeated("amp;", 99999) + "lt;y.mp4"})},
      {"a gzip bomb of many members, 5 GiB in all",
       [] { return repeated(quick_member(std::string(std::size_t{64} << 20, '\0')), 80); },
       "展開後のサイズが上限 (4 GiB) を超えています"},
  };
  TempDir dir;
  for (const Hostile& c : cases) run_case(c, dir);
}

// A project that names its own file is no reference to itself, in any writing that the comparison
// makes equal; writings that only name the same file after resolving "." or doubled slashes are
// other paths, and so is a project file of another name.
TEST(HostileProject, NamesItselfInEveryForm) {
  const std::string project = "/Volumes/Proj/Edit.prproj";
  const std::vector<std::string> left_out = {
      "/Volumes/Proj/Edit.prproj",    "/Volumes/PROJ/edit.PRPROJ",        "/Volumes/Proj\\Edit.prproj",
      "/Volumes/Proj\\\\Edit.prproj", "\\\\?\\/Volumes/Proj/Edit.prproj",
  };
  const std::vector<std::string> listed = {
      "/Volumes/Proj/./Edit.prproj",      "/Volumes/Proj//Edit.prproj",     "/Volumes/Proj/Edit.prproj.bak",
      "/Volumes/Proj/Sub/../Edit.prproj", "C:\\Volumes\\Proj\\Edit.prproj",
  };
  std::string text = "<Project>";
  for (const std::string& form : left_out) text += "<P>" + form + "</P>";
  for (const std::string& form : listed) text += "<P>" + form + "</P>";
  text += "</Project>";
  std::vector<std::string> found;
  for (const MediaRef& ref : extract_media_refs(text, project)) found.push_back(ref.path);
  EXPECT_EQ(found, listed);
}

// The generator's projects read back whole from any number of members.
TEST(HostileProject, GeneratedProjectSplitIntoManyMembers) {
  gen::GenOptions options;
  options.target_bytes = 1 << 20;
  options.distinct_refs = 300;
  options.seed = 11;
  const std::string text = gen::generate_project_text(options);
  std::string members;
  for (std::size_t at = 0; at < text.size(); at += 4093) members += quick_member(text.substr(at, 4093));
  TempDir dir;
  run_case({"4093-byte members", [&] { return members; }, "",
            [&](const ScanResult& scan) {
              EXPECT_EQ(scan.xml_text, text);
              EXPECT_EQ(scan.refs.size(), gen::generate_refs(options).size());
            }},
           dir);
}

}  // namespace
}  // namespace reelhaul
