// Writes the seed corpus of every fuzz target into OUT/<target>/: small projects made by the
// project generator (plain, gzip at two levels, several members), the tricky texts of the media-path
// pattern, relink passes taken from generated references, byte counts at unit boundaries and
// command lines of every kind.
//
//   fuzz_make_seeds OUT
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/collect/relink.h"
#include "core/scan/gzip.h"
#include "core/util/base64.h"
#include "core/util/paths.h"
#include "relink_input.h"
#include "tests/project_gen/aep_gen.h"
#include "tests/project_gen/project_gen.h"
#include "tests/project_gen/structure_gen.h"

namespace {

namespace fs = std::filesystem;
using reelhaul::gen::GenOptions;

// Each instance fills one target's directory, numbering files in the order of the add calls:
// seed-0, seed-1 and so on. A seed inserted in the middle of main therefore renames the later ones
// of that target.
class SeedWriter {
 public:
  // create_directories makes missing parents too, so OUT need not exist, and it accepts a
  // directory that is already there without emptying it. Seeds of an earlier, longer run stay. A
  // failure throws, and main does not catch it.
  SeedWriter(const fs::path& root, const std::string& target) : dir_(root / target) { fs::create_directories(dir_); }
  void add(const std::string& bytes) {
    reelhaul::gen::write_file((dir_ / ("seed-" + std::to_string(count_++))).string(), bytes);
  }
  int count() const { return count_; }

 private:
  fs::path dir_;
  int count_ = 0;
};

// Generated projects are tens of kilobytes at the least; the fuzzer works far faster on small
// inputs, so the seeds are stretches of them around a few of their references.
std::vector<GenOptions> generated_projects() {
  std::vector<GenOptions> all;
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    GenOptions o;
    o.seed = seed;
    o.target_bytes = 0;
    o.distinct_refs = 12;
    o.history_line = seed == 4;
    o.dotless_fraction = seed % 2 == 0 ? 0.1 : 0.0;
    // The media root and the project path share a folder with an ampersand in its name, which XML
    // text cannot hold unescaped.
    if (seed == 3) {
      o.media_root = "/Volumes/Cut & Co/";
      o.project_path = "/Volumes/Cut & Co/Edit.prproj";
    }
    all.push_back(o);
  }
  return all;
}

// Cuts up to `bytes` bytes so that the first occurrence of raw begins in the middle: found at 5000
// with 1536 bytes, the cut starts at 5000 - 768 = 4232. The end may fall inside a tag or a UTF-8
// sequence, and a raw text longer than half the stretch is cut off.
std::string stretch_around(const std::string& text, const std::string& raw, std::size_t bytes) {
  const std::size_t at = text.find(raw);
  // The npos test has to come first: npos minus half the length would be a start far past the end,
  // and substr would throw. A raw text that is missing or close to the beginning gives the head of
  // the text instead.
  const std::size_t start = at == std::string::npos || at < bytes / 2 ? 0 : at - bytes / 2;
  return text.substr(start, bytes);
}

// The edge cases of the media-path pattern, each in a line of its own.
const std::vector<std::string> PATTERN_CASES = {
    "<p>C:\\Users\\ed\\Videos\\clip 01.mp4</p>",
    "<m Path=\"D:\\Footage\\A001.MOV\"/>",
    "C:\\a\\b.c.mp4",
    "C:\\a\\b.mp4 trailing words",
    "C:\\a\\b.mp4 and 2.5 more",
    "C:\\a\\b.abcdefghijklmnop",
    "C:\\a\\b.mp4_",
    "C:\\a\\cut.2\\clip",
    "C:\\a\\b.mp4;D:\\c\\d.wav\tE:\\e.wav\nF:\\f.wav",
    "X:\\.hidden C:\\a\\b.",
    "abcC:\\a\\b.mp4",
    "C:\\\\Users\\\\ed\\\\clip.mp4&quot;,&quot;size&quot;:12.5}",
    "\\\\nas\\share\\media\\clip.mp4",
    "\\\\\\\\nas\\\\share\\\\media\\\\clip.mp4",
    "\\\\?\\C:\\long\\clip.mp4",
    "/Volumes/Media/clip.mov /volumes/Media/clip.mov /Users/ed/Movies/clip.mov",
    "file:///C:/Users/ed/clip.mp4 C:/Media/clip.mp4 \\/Users\\/ed\\/clip.mp4",
    "C:\\a&amp;b\\it&apos;s.mp4 C:\\A\\B.MP4 C:\\a\\b.mp4",
    "/Users/fuzz/Edit.prproj /Users/FUZZ/edit.PRPROJ /Users/fuzz\\Edit.prproj",
    "\xEF\xBB\xBF<x>/Volumes/M/a\xE6\x98\xA0\xE5\x83\x8F.mov</x>",
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];

  SeedWriter project(out, "fuzz_read_project");
  SeedWriter extract(out, "fuzz_extract");
  SeedWriter relink(out, "fuzz_relink");
  SeedWriter structure(out, "fuzz_structure");
  for (const int version : {30, 42}) {
    reelhaul::gen::StructuredProject edit;
    edit.version = version;
    // Items name their media by position in this list and `nest` names a sequence the same way, so
    // new entries belong at the end. That is why the proxy is pushed back later rather than put
    // beside its original.
    edit.media = {{"/Volumes/Cut/A001.mov"},
                  {"C:\\Audio\\six &amp; more.wav", reelhaul::gen::GenKind::file, 0, 3},
                  {"/Volumes/Cut/Plates/shot_0001.png", reelhaul::gen::GenKind::image_sequence, 24},
                  {"", reelhaul::gen::GenKind::generated}};
    reelhaul::gen::GenItem clip;
    clip.media = 0;
    reelhaul::gen::GenItem sound;
    sound.media = 1;
    sound.secondary_stream = 2;
    reelhaul::gen::GenItem plate;
    plate.media = 2;
    reelhaul::gen::GenItem nest;
    nest.nest = 1;
    edit.sequences = {{"Main", {clip, nest}, {sound}}, {"Nest", {plate}, {}}};
    structure.add(reelhaul::gen::structured_project_text(edit));
    // Proxies, looks (a value shared, one wrapped, one that names no file) and fonts.
    edit.media.push_back({"/Volumes/Cut/Proxies/A001_Proxy.mov"});
    edit.media.back().proxy_of = 0;
    // The sequences hold copies of the items, so giving clip its looks changes nothing in edit
    // until the sequences are assigned again below.
    clip.looks = {{"/Volumes/Cut/Looks/Warm.cube"}, {"C:\\Grades\\Old film.look", false}, {""}};
    // Starts as clip, then keeps one look only, the path clip also has. The same look thus turns
    // up in both Main and Nest.
    reelhaul::gen::GenItem graded = clip;
    graded.looks = {{"/Volumes/Cut/Looks/Warm.cube"}};
    edit.sequences = {{"Main", {clip, nest}, {sound}}, {"Nest", {plate, graded}, {}}};
    edit.fonts = {"Montserrat-Black", "Tahoma"};
    edit.binary_fonts = version == 42;
    structure.add(reelhaul::gen::structured_project_text(edit));
  }

  SeedWriter values(out, "fuzz_effect_values");
  for (const bool binary : {false, true}) values.add(reelhaul::gen::font_value({"Montserrat-Black", "Tahoma"}, binary));
  for (const std::string& path :
       std::vector<std::string>{"/Volumes/Cut/Looks/Warm.cube", "C:\\Program Files\\Adobe\\Blue Ice.look"}) {
    // Laid out as fuzz_effect_values splits its input: the hash up to the first line feed, then
    // the value's text. The whitespace at the end is of the kind that target trims before it calls
    // look_rewrite.
    values.add(reelhaul::gen::look_binary_hash(path) + "\n" + reelhaul::gen::look_value_base64(path) + "\n\t\t");
    // The decoded bytes alone, for the target's first check, which takes its input as a value and
    // not as text.
    values.add(reelhaul::base64_decode(reelhaul::gen::look_value_base64(path)).value_or(""));
  }
  std::string first_member;
  for (const GenOptions& o : generated_projects()) {
    const std::string text = reelhaul::gen::generate_project_text(o);
    const std::vector<reelhaul::gen::GenRef> refs = reelhaul::gen::generate_refs(o);
    if (o.seed == 1) project.add(reelhaul::gzip_compress(text));  // one whole project
    // The first, middle and last reference. The list must not be empty, or size() - 1 would wrap
    // around.
    for (const std::size_t k : {std::size_t{0}, refs.size() / 2, refs.size() - 1}) {
      const std::string part = stretch_around(text, refs[k].raw, k == 0 ? 4096 : 1536);
      const std::string packed = reelhaul::gzip_compress(part);
      project.add(part);
      project.add(packed);
      project.add(reelhaul::gen::compress_project(part, 1));
      extract.add(part);
      // Holds the very first stretch, packed. The branch below then runs for the first reference
      // of each later project, so its two-member seed joins stretches of two different projects.
      if (first_member.empty()) {
        first_member = packed;
      } else if (k == 0) {
        project.add(first_member + packed);                    // two members
        project.add(packed + std::string(7, '\0'));            // zero padding after the member
        // Two thirds of the member, so the checksum and length that end a gzip stream are gone and
        // inflating has to fail.
        project.add(packed.substr(0, packed.size() * 2 / 3));  // cut short
      }

      // The references in this stretch as relink passes, to destinations in their written form.
      std::vector<std::string> raws;
      std::vector<std::string> replacements;
      for (const reelhaul::gen::GenRef& ref : refs) {
        // Only references whose raw text lies whole in the stretch become passes. Both lists grow
        // together, because fuzz_relink pairs them by index.
        if (part.find(ref.raw) == std::string::npos) continue;
        raws.push_back(ref.raw);
        replacements.push_back(reelhaul::relink_replacement_text(
            ref.raw, "E:\\Collected & Co\\Video\\" + std::string(reelhaul::base_name(ref.path))));
      }
      relink.add(reelhaul::fuzz::relink_input_bytes(part, raws, replacements));
    }
  }
  const std::string empty_member = reelhaul::gzip_compress("");
  // A lone 1F is too short for the two-byte gzip test and is read as text; 1F 8B passes it with no
  // header behind it. The last text mixes ill-formed UTF-8, such as the overlong C0 AF and the
  // surrogate ED A0 80, and ends in a lone lead byte.
  for (const std::string& odd :
       {std::string(), std::string("\x1f"), std::string("\x1f\x8b"), empty_member, empty_member + empty_member,
        empty_member + "trailing", std::string("\xEF\xBB\xBF<Project/>"),
        std::string("<p>/Volumes/M/a\xFF\xFE\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80\xE6\x98.mov</p>\xE6")}) {
    project.add(odd);
  }

  // Alone, each case is short enough for the backtracking comparison in fuzz_extract, which stops
  // at 160 bytes; joined they are too long for it, but matches meet across line ends.
  std::string all_cases;
  for (const std::string& line : PATTERN_CASES) {
    extract.add(line);
    all_cases += line + "\n";
  }
  extract.add(all_cases);
  extract.add(reelhaul::gen::generate_dotless_text(4096, 3).substr(0, 4096) + "C:\\end.mp4");

  // Tiny-alphabet passes where raw texts overlap, nest and chain.
  relink.add(std::string("\x01") + "aab\\ab:a&aab" + '\0' + "ab" + '\0' + "a" + '\0' + "aa" + '\0' + "b\\");
  // The NULs are appended as single characters, since one inside a literal would end the string
  // there.
  relink.add(std::string("\x07") + "a\\a\\\\a:&b" + '\0' + "a\\" + '\0' + "\\a" + '\0' + "\\a" + '\0' + "a\\a");
  // The first raw text is a prefix of the second. Replaced pass by pass, the first pass also turns
  // C:\m\a.mov.xmp into D:\out\a.mov.xmp, so the second finds nothing and a_1 never appears.
  relink.add(reelhaul::fuzz::relink_input_bytes("<p>C:\\m\\a.mov</p><p>C:\\m\\a.mov.xmp</p>",
                                                {"C:\\m\\a.mov", "C:\\m\\a.mov.xmp"},
                                                {"D:\\out\\a.mov", "D:\\out\\a_1.mov.xmp"}));

  // After Effects projects: footage in both forms, in a sub-folder, none; cut short; a size
  // that overruns; lists nested past the limit.
  SeedWriter aep(out, "fuzz_aep");
  const std::string comp = reelhaul::gen::generate_aep({{"/Volumes/Cut/A001 夕景.mov", false, false},
                                                        {"D:\\Footage\\clip \"B\".mp4", true, true},
                                                        {"/Users/editor/bed.wav", false, true}});
  aep.add(comp);
  aep.add(reelhaul::gen::generate_aep({}));
  aep.add(comp.substr(0, comp.size() / 2));
  std::string overrun = comp;
  // Bytes 4 to 7 are the big-endian size after the RIFX tag. 7F in the second of them claims at
  // least 8,323,072 bytes.
  overrun[5] = '\x7f';
  aep.add(overrun);
  std::string nested;
  // Each round wraps the last in 12 bytes: tag, size and list type. The size counts the type and
  // the content, so it is 4, then 16, then 28. Only its two low bytes are written, which is enough
  // up to 65,535; 210 rounds make 2,520 bytes.
  for (int i = 0; i < 210; ++i)
    nested = "LIST" + std::string("\0\0", 2) + static_cast<char>((4 + nested.size()) >> 8) +
             static_cast<char>((4 + nested.size()) & 0xFF) + "Fold" + nested;
  aep.add("RIFX" + std::string("\0\0", 2) + static_cast<char>((4 + nested.size()) >> 8) +
          static_cast<char>((4 + nested.size()) & 0xFF) + "Egg!" + nested);

  SeedWriter sizes(out, "fuzz_human_size");
  // 1280 and 1792 are exact ties, 1.25 and 1.75 KB, which go to the even digits 1.2 and 1.8.
  // 1048575 stays in KB although it rounds to 1,024.0.
  for (const std::uint64_t bytes :
       {std::uint64_t{0}, std::uint64_t{1000}, std::uint64_t{1023}, std::uint64_t{1024}, std::uint64_t{1280},
        std::uint64_t{1792}, std::uint64_t{1048575}, std::uint64_t{1048576}, std::uint64_t{1} << 40,
        std::uint64_t{1} << 51, ~std::uint64_t{0}}) {
    // Exactly eight bytes, lowest first, so 1280 is 00 05 and six zeros. The target copies them
    // straight into its integer, and a ninth byte would make it shift the count.
    std::string le(8, '\0');
    for (int i = 0; i < 8; ++i) le[i] = static_cast<char>((bytes >> (8 * i)) & 0xFF);
    sizes.add(le);
  }

  SeedWriter options(out, "fuzz_options");
  const std::vector<std::vector<std::string>> command_lines = {
      {"Edit.prproj"},
      {"-o", "out", "Edit.prproj"},
      {"-oout", "--flat", "--no-relink", "Edit.prproj"},
      {"--output=out", "--dry-run", "--include-system", "--", "-Edit.prproj"},
      {"--same-folder", "--scan-only", "Edit.prproj"},
      {"--same", "-o", "x", "Edit.prproj"},
      {"--o", "x", "--fl", "Edit.prproj", "extra"},
      {"-h"},
      {"Edit.prproj", "--help", "--bogus"},
      {"-5", "--", "--", "a b"},
      {"--output"},
  };
  for (const auto& line : command_lines) {
    std::string bytes;
    // NUL goes between arguments and not after the last, where the target would read one more,
    // empty argument.
    for (std::size_t i = 0; i < line.size(); ++i) bytes += (i > 0 ? std::string(1, '\0') : std::string()) + line[i];
    options.add(bytes);
  }

  std::printf(
      "seeds: read_project %d, extract %d, relink %d, human_size %d, options %d, structure %d, "
      "effect_values %d, aep %d\n",
      project.count(), extract.count(), relink.count(), sizes.count(), options.count(), structure.count(),
      values.count(), aep.count());
  return 0;
}
