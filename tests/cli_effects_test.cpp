// The console run on a project with attached proxies, Lumetri looks and text fonts: the listing,
// the collection, the relinked copy read back, the report, and the proxy choice.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/collect/look_relink.h"
#include "core/scan/gzip.h"
#include "core/scan/project_structure.h"
#include "core/scan/xml_text.h"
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

// The three looks cover the three outcomes the tests check. This one is copied and relinked, OLD
// is copied but left for the user to relink, and PREMIERES_OWN is excluded from the copy.
constexpr const char* WARM = "/Volumes/Cut/Looks/Warm.cube";
constexpr const char* OLD = "/Volumes/Cut/Looks/Archive 2019/Old grade of the titles.look";
// The fixture writes no such file to disk. The run still reports this look as excluded, not
// missing.
constexpr const char* PREMIERES_OWN = "C:\\Program Files\\Adobe\\Lumetri\\Looks\\Blue Ice.look";

// "Main" plays A001 (its proxy attached) graded with Warm.cube twice (the second effect shares the
// value), and B002 graded with a look whose value is wrapped in lines and with one of Premiere's
// own; a text layer uses two fonts.
struct EffectsFixture {
  // Declared first because the initializers of volume and dest below read it, and members are
  // initialized in declaration order.
  TempDir dir;
  // The real directory behind /Volumes/Cut. Tests write through this path, while the project text
  // and the program's output use the /Volumes/Cut spelling.
  fs::path volume = dir / "Cut";
  // Mapped to the same path inside the private root, so a destination printed or written by the
  // run can be compared and opened from the test unchanged.
  std::string dest = (dir / "out").string();
  // The project before compression, kept so that the collection test can compare the relinked copy
  // with it byte for byte.
  std::string text;

  EffectsFixture() {
    // The media sizes differ (1000, 100 and 700 bytes), so a printed total shows which files were
    // counted. The proxies-only run, for example, must total 100 B.
    write_file(volume / "Footage" / "A001.mov", std::string(1000, 'a'));
    write_file(volume / "Proxies" / "A001_Proxy.mov", std::string(100, 'p'));
    write_file(volume / "Footage" / "B002.mov", std::string(700, 'b'));
    write_file(volume / "Looks" / "Warm.cube", "LUT_3D_SIZE 2\n");
    write_file(volume / "Looks" / "Archive 2019" / "Old grade of the titles.look", "<look/>");
    gen::StructuredProject p;
    p.media = {
        {"/Volumes/Cut/Footage/A001.mov"}, {"/Volumes/Cut/Proxies/A001_Proxy.mov"}, {"/Volumes/Cut/Footage/B002.mov"}};
    // An index into p.media: entry 1, A001_Proxy.mov, becomes the proxy of entry 0, A001.mov.
    p.media[1].proxy_of = 0;
    gen::GenItem graded;
    graded.media = 0;
    graded.looks = {{WARM}};
    gen::GenItem titles;
    titles.media = 2;
    // The false marks the value that is wrapped in lines. It is what makes OLD come out as
    // "by_hand" where the other looks are "automatic".
    titles.looks = {{OLD, false}, {PREMIERES_OWN}};
    // Placing graded twice gives four look effects but three distinct looks, which the reference
    // list and the structure read back must both reflect.
    p.sequences = {{"Main", {graded, titles, graded}, {}}};
    p.fonts = {"Montserrat-Black", "Tahoma"};
    p.binary_fonts = true;
    text = gen::structured_project_text(p);
    write_file(volume / "Projects" / "Edit.prproj", gzip_compress(text));
  }

  // Takes options only. The project path is fixed to its name inside the private root, and a
  // caller that collects must pass "-o" with dest itself.
  CommandResult run(std::vector<std::string> options) const {
    std::vector<std::string> argv = {reelhaul_binary(), "/Volumes/Cut/Projects/Edit.prproj"};
    argv.insert(argv.end(), options.begin(), options.end());
    return run_in_private_root({{volume, "/Volumes/Cut"}, {dir / "out", dest}}, argv);
  }
};

TEST(CliEffects, JsonListsProxiesLooksAndFonts) {
  EffectsFixture fx;
  const CommandResult result = fx.run({"--scan-only", "--json"});
  // Stands ahead of the other checks, because on a machine that cannot set up the private root the
  // exit status and output say nothing about the program.
  SKIP_WITHOUT_PRIVATE_ROOT(result);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const JsonValue doc = parse_json(result.out);
  EXPECT_EQ(doc["fonts"].strings(), (std::vector<std::string>{"Montserrat-Black", "Tahoma"}));
  // An empty relink means the key must be absent from the JSON object, not present with an empty
  // value.
  struct Expected {
    std::string path, status, kind, relink;
  };
  // The order matters, since entries are compared by index: the media in project order first, then
  // the looks in order of first use. PREMIERES_OWN shows that status and relink are independent,
  // as it is excluded yet still "automatic".
  const std::vector<Expected> expected = {
      {"/Volumes/Cut/Footage/A001.mov", "ok", "file", ""},
      {"/Volumes/Cut/Proxies/A001_Proxy.mov", "ok", "proxy", ""},
      {"/Volumes/Cut/Footage/B002.mov", "ok", "file", ""},
      {WARM, "ok", "look", "automatic"},
      {OLD, "ok", "look", "by_hand"},
      {PREMIERES_OWN, "excluded", "look", "automatic"},
  };
  const auto& refs = doc["references"].array();
  // Fatal on purpose: the loop indexes expected with positions taken from refs, so a longer list
  // would read past its end.
  ASSERT_EQ(refs.size(), expected.size());
  for (std::size_t i = 0; i < refs.size(); ++i) {
    SCOPED_TRACE(expected[i].path);
    const JsonValue& ref = refs[i];
    EXPECT_EQ(ref["path"].string(), expected[i].path);
    EXPECT_EQ(ref["raw"].string(), expected[i].path);
    EXPECT_EQ(ref["status"].string(), expected[i].status);
    EXPECT_EQ(ref["kind"].string(), expected[i].kind);
    // "Main" must appear once even for A001.mov and Warm.cube, which the sequence uses twice. The
    // proxy also counts as used by "Main", although no item places it directly.
    EXPECT_EQ(ref["used_by"].strings(), std::vector<std::string>{"Main"});
    EXPECT_EQ(ref.object().contains("relink"), !expected[i].relink.empty());
    if (!expected[i].relink.empty()) {
      EXPECT_EQ(ref["relink"].string(), expected[i].relink);
    }
    // Checks presence in both directions: the proxy has the key and no other reference does. Its
    // value is checked after the loop.
    EXPECT_EQ(ref.object().contains("proxy_of"), expected[i].kind == "proxy");
  }
  EXPECT_EQ(refs[1]["proxy_of"].string(), "/Volumes/Cut/Footage/A001.mov");
  EXPECT_EQ(refs[3]["category"].string(), "Other");
}

TEST(CliEffects, CollectedLooksAreRelinkedWhereTheLayoutAllowsAndTheRestListed) {
  EffectsFixture fx;
  const CommandResult result = fx.run({"-o", fx.dest});
  SKIP_WITHOUT_PRIVATE_ROOT(result);
  ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
  // The tree lists folders as well as files. The "Archive 2019" level is gone, the proxy lies
  // beside its original in Video, and PREMIERES_OWN has no entry.
  EXPECT_EQ(list_tree(fx.dest),
            (std::vector<std::string>{"Edit_collected.prproj", "Other", "Other/Old grade of the titles.look",
                                      "Other/Warm.cube", "Reelhaul_report.txt", "Video", "Video/A001.mov",
                                      "Video/A001_Proxy.mov", "Video/B002.mov"}));
  const fs::path out(fx.dest);
  const std::string warm_dest = (out / "Other" / "Warm.cube").string();

  // The relinked copy names the collected look in the parameter and keeps the proxy's attachment.
  const std::string relinked = gzip_decompress(read_file(out / "Edit_collected.prproj"));
  // Reads the copy back with the program's own reader, so the checks below concern what the
  // project now means and not just which strings it contains.
  const ProjectStructure structure = read_project_structure(relinked);
  ASSERT_TRUE(structure.available) << structure.failure;
  // Three looks for four effects, because the two Warm.cube effects share one value.
  ASSERT_EQ(structure.looks.size(), 3U);
  EXPECT_EQ(structure.looks[0].path, warm_dest);
  EXPECT_TRUE(structure.looks[0].value.rewritable);
  EXPECT_EQ(structure.looks[1].path, OLD);  // its value is left for relinking by hand
  EXPECT_EQ(structure.looks[2].path, PREMIERES_OWN);
  // The key is built from the collected path, so the lookup succeeds only if the proxy's own path
  // was relinked.
  const MediaFileFacts& proxy = structure.files.at(media_file_key((out / "Video" / "A001_Proxy.mov").string()));
  EXPECT_EQ(proxy.kind, MediaKind::proxy);
  // The attachment has to follow the original to its new place. A path still under /Volumes/Cut
  // would mean that one end of the pair was left behind.
  EXPECT_EQ(proxy.proxy_of, (out / "Video" / "A001.mov").string());

  // Every other byte is the project's own: undoing the rewrites gives the project back.
  std::string undone = relinked;
  // Computes the expected substitution from the original hash and value and the collected path,
  // giving the old and new strings that are counted and then reversed below.
  const std::optional<LookRewrite> warm =
      look_rewrite({gen::look_binary_hash(WARM), gen::look_value_base64(WARM), true}, warm_dest);
  ASSERT_TRUE(warm.has_value());
  // Both elements of the shared value name it by its new BinaryHash.
  const auto count = [&](const std::string& part) {
    std::size_t found = 0;
    // Searches relinked, not undone, so the counts describe the file as written, whatever is
    // replaced later.
    for (std::size_t at = relinked.find(part); at != std::string::npos; at = relinked.find(part, at + 1)) ++found;
    return found;
  };
  // Two hash attributes but one text: both effects refer to the value by hash, while its content
  // is stored once. An old hash left behind would leave an effect pointing at a value that no
  // longer exists under that name.
  EXPECT_EQ(count(warm->new_hash_attribute), 2U);
  EXPECT_EQ(count(warm->old_hash_attribute), 0U);
  EXPECT_EQ(count(warm->new_text), 1U);
  replace_all(undone, warm->new_text, warm->old_text);
  replace_all(undone, warm->new_hash_attribute, warm->old_hash_attribute);
  for (const char* name : {"A001.mov", "A001_Proxy.mov", "B002.mov"}) {
    // Collecting put both source folders into Video, so the original folder has to be chosen by
    // name: A001_Proxy.mov goes back to Proxies, the other two to Footage.
    const std::string folder = std::string(name) == "A001_Proxy.mov" ? "Proxies" : "Footage";
    // The collected path is escaped before the search because it stands in the XML in escaped
    // form, which matters if the temporary directory's name holds a character such as an
    // ampersand.
    replace_all(undone, xml_escape_markup((out / "Video" / name).string()), "/Volumes/Cut/" + folder + "/" + name);
  }
  // Comparing the whole text catches any stray edit, including one to the two looks that had to
  // stay as they were.
  EXPECT_EQ(undone, fx.text);

  const std::string report = read_file(out / "Reelhaul_report.txt");
  // OLD was copied but its value still names the old place, so the report must give both ends of
  // the move for the user to relink by hand.
  EXPECT_NE(report.find("--- 手動で再リンクが必要なファイル (Lumetri のルック/LUT) ---\r\n" + std::string(OLD) +
                        " -> " + (out / "Other" / "Old grade of the titles.look").string() + "\r\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("--- 使用フォント (コピーしません。移行先にインストールしてください) ---\r\n"
                        "Montserrat-Black\r\nTahoma\r\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("[対象外] " + std::string(PREMIERES_OWN) + "\r\n     (システム/キャッシュ領域)"),
            std::string::npos);
}

TEST(CliEffects, TheProxyChoiceLeavesProxiesOutOrTakesOnlyThem) {
  EffectsFixture fx;
  // Relinking is switched off too, so this run is about which files are copied and how the
  // omission is explained.
  const CommandResult without = fx.run({"-o", fx.dest, "--no-proxies", "--no-relink"});
  SKIP_WITHOUT_PRIVATE_ROOT(without);
  ASSERT_EQ(without.exit_status, 0) << without.out << without.err;
  EXPECT_NE(without.out.find("  － [対象外] /Volumes/Cut/Proxies/A001_Proxy.mov (プロキシのため除外)\n"),
            std::string::npos)
      << without.out;
  // The proxy must be missing from the disk as well as marked in the listing.
  EXPECT_EQ(list_tree(fs::path(fx.dest) / "Video"), (std::vector<std::string>{"A001.mov", "B002.mov"}));
  const std::string report = read_file(fs::path(fx.dest) / "Reelhaul_report.txt");
  EXPECT_NE(report.find("[対象外] /Volumes/Cut/Proxies/A001_Proxy.mov\r\n     (プロキシのため除外)"), std::string::npos)
      << report;

  const CommandResult only = fx.run({"--scan-only", "--proxies-only"});
  // One file of 100 B is exactly the proxy.
  EXPECT_NE(only.out.find("(コピー対象 1 件 / 合計 100 B)"), std::string::npos) << only.out;
  EXPECT_NE(only.out.find("  － [対象外] /Volumes/Cut/Footage/A001.mov (プロキシではないため除外)\n"),
            std::string::npos);
  const JsonValue doc = parse_json(fx.run({"--scan-only", "--json", "--proxies-only"}).out);
  std::vector<std::string> statuses;
  for (const JsonValue& ref : doc["references"].array()) statuses.push_back(ref["status"].string());
  // Same order as in the JSON test: A001, its proxy, B002, then the three looks. Taking only
  // proxies therefore excludes looks as well as ordinary media.
  EXPECT_EQ(statuses, (std::vector<std::string>{"excluded", "ok", "excluded", "excluded", "excluded", "excluded"}));
}

// A project with none of these, but with a Lumetri effect that chose no file: its structure is
// read now in a plain run, and every output is still the one of the release before.
TEST(CliEffects, AProjectWithoutThemListsAndWritesAsBefore) {
  TempDir dir;
  const fs::path volume = dir / "Cut";
  const fs::path out = dir / "out";
  write_file(volume / "Footage" / "A001.mov", std::string(1000, 'a'));
  gen::StructuredProject p;
  // Gone.mov is never written to disk and no item uses it, so it must come out as missing with an
  // empty used_by list.
  p.media = {{"/Volumes/Cut/Footage/A001.mov"}, {"/Volumes/Cut/Footage/Gone.mov"}};
  gen::GenItem graded;
  graded.media = 0;
  graded.looks = {{""}};
  p.sequences = {{"Main", {graded}, {}}};
  const std::string text = gen::structured_project_text(p);
  // Guards against an empty success: without a Lumetri effect in the generated text, the run would
  // not exercise the case this test is for.
  ASSERT_NE(text.find("AE.ADBE Lumetri"), std::string::npos);
  // Written uncompressed, unlike in the fixture, so the collected copy can be compared below
  // without decompressing it.
  write_file(volume / "Projects" / "Edit.prproj", text);
  const auto run = [&](std::vector<std::string> options) {
    std::vector<std::string> argv = {reelhaul_binary(), "/Volumes/Cut/Projects/Edit.prproj"};
    argv.insert(argv.end(), options.begin(), options.end());
    return run_in_private_root({{volume, "/Volumes/Cut"}, {out, out.string()}}, argv);
  };
  const CommandResult listing = run({"--scan-only"});
  SKIP_WITHOUT_PRIVATE_ROOT(listing);
  // The total of 1,000 B comes from A001.mov alone, as a missing file counts as a reference but
  // adds no size.
  EXPECT_EQ(listing.out,
            "Reelhaul v1.1.5(KILNWORTH)\n"
            "解析中: /Volumes/Cut/Projects/Edit.prproj\n"
            "参照ファイル: 2 件 (コピー対象 1 件 / 合計 1,000 B)\n"
            "  ○ [OK] /Volumes/Cut/Footage/A001.mov\n"
            "  × [見つからない] /Volumes/Cut/Footage/Gone.mov\n");
  // Compared as raw text, not parsed, so a new key, a changed order or different spacing fails
  // too. No "fonts", "relink" or "proxy_of" key may appear for a project without them.
  EXPECT_EQ(run({"--scan-only", "--json"}).out,
            "{\n  \"project\": \"/Volumes/Cut/Projects/Edit.prproj\",\n  \"sequences\": [\"Main\"],\n"
            "  \"references\": [\n"
            "    {\"raw\": \"/Volumes/Cut/Footage/A001.mov\", \"path\": \"/Volumes/Cut/Footage/A001.mov\", "
            "\"status\": \"ok\", \"size\": 1000, \"category\": \"Video\", \"kind\": \"file\", \"used_by\": [\"Main\"], "
            "\"frames\": null, \"portable_name\": \"A001.mov\"},\n"
            "    {\"raw\": \"/Volumes/Cut/Footage/Gone.mov\", \"path\": \"/Volumes/Cut/Footage/Gone.mov\", "
            "\"status\": \"missing\", \"size\": null, \"category\": \"Video\", \"kind\": \"file\", \"used_by\": [], "
            "\"frames\": null, \"portable_name\": \"Gone.mov\"}\n"
            "  ]\n}\n");
  const CommandResult collected = run({"-o", out.string()});
  ASSERT_EQ(collected.exit_status, 0) << collected.out << collected.err;
  const std::string dest = (out / "Video" / "A001.mov").string();
  EXPECT_EQ(read_file(out / "Reelhaul_report.txt"),
            "Reelhaul v1.1.5(KILNWORTH)レポート\r\n"
            "プロジェクト: /Volumes/Cut/Projects/Edit.prproj\r\n"
            "コピー先    : " +
                out.string() +
                "\r\n"
                "コピー 1 / スキップ 0 / 見つからない 1 / 対象外 0\r\n" +
                std::string(70, '=') +
                "\r\n\r\n"
                "[OK] /Volumes/Cut/Footage/A001.mov\r\n"
                "     -> " +
                dest +
                "\r\n"
                "[見つからない] /Volumes/Cut/Footage/Gone.mov\r\n"
                "     (元の場所にファイルがありません)\r\n");
  // Builds the expected copy by replacing A001.mov's path alone. The path of Gone.mov must survive
  // untouched, since there is no collected file to point it at.
  std::string relinked = text;
  replace_all(relinked, "/Volumes/Cut/Footage/A001.mov", dest);
  EXPECT_EQ(read_file(out / "Edit_collected.prproj"), relinked);
}

}  // namespace
}  // namespace reelhaul
