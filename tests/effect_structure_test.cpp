// What the structure reader finds in effects and media sources: Lumetri looks with the sequences
// that play them, proxies with their originals, fonts of text layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/scan/project.h"
#include "core/scan/project_structure.h"
#include "support/test_support.h"
#include "tests/project_gen/structure_gen.h"

namespace reelhaul {
namespace {

// "Main" plays A001 graded with Warm.cube twice (the second effect shares the value) and nests
// "Titles", whose clip has a look whose value is wrapped in lines; A001 has a proxy attached.
gen::StructuredProject graded_edit() {
  gen::StructuredProject p;
  p.media = {{"/Volumes/Cut/Footage/A001.mov"}, {"/Volumes/Cut/Proxies/A001_Proxy.mov"}, {"/Volumes/Cut/B002.mov"}};
  p.media[1].proxy_of = 0;
  gen::GenItem graded;
  graded.media = 0;
  graded.looks = {{"/Volumes/Cut/Looks/Warm.cube"}};
  gen::GenItem title;
  title.media = 2;
  title.looks = {{"/Volumes/Cut/Looks/Archive 2019/Old grade of the titles.look", false},
                 {"C:\\Program Files\\Adobe\\Lumetri\\Looks\\Blue Ice.look"}};
  gen::GenItem nest;
  nest.nest = 1;
  p.sequences = {{"Main", {graded, graded, nest}, {}}, {"Titles", {title}, {}}, {"Spare", {}, {}}};
  p.fonts = {"Montserrat-Black"};
  return p;
}

TEST(EffectStructure, LooksComeWithTheirSequencesAndWhetherTheyCanBeRewritten) {
  const ProjectStructure structure = read_project_structure(gen::structured_project_text(graded_edit()));
  ASSERT_TRUE(structure.available) << structure.failure;
  ASSERT_EQ(structure.looks.size(), 3U);
  const LookUse& warm = structure.looks[0];
  EXPECT_EQ(warm.path, "/Volumes/Cut/Looks/Warm.cube");
  EXPECT_TRUE(warm.value.rewritable);
  EXPECT_EQ(warm.value.binary_hash, gen::look_binary_hash(warm.path));
  EXPECT_EQ(warm.value.base64, gen::look_value_base64(warm.path));
  EXPECT_EQ(warm.sequences, (std::vector<std::uint32_t>{0}));
  const LookUse& old = structure.looks[1];
  EXPECT_EQ(old.path, "/Volumes/Cut/Looks/Archive 2019/Old grade of the titles.look");
  EXPECT_FALSE(old.value.rewritable);
  EXPECT_EQ(old.sequences, (std::vector<std::uint32_t>{0, 1}));  // Main through its nest
  EXPECT_EQ(structure.looks[2].path, "C:\\Program Files\\Adobe\\Lumetri\\Looks\\Blue Ice.look");
  EXPECT_EQ(structure.fonts, std::vector<std::string>{"Montserrat-Black"});

  // As records: each look once, of kind look, used as the effects are.
  MediaRefList refs = {testing::media_ref("/Volumes/Cut/Footage/A001.mov", "/Volumes/Cut/Footage/A001.mov")};
  attach_structure(refs, structure);
  add_look_refs(refs, structure);
  ASSERT_EQ(refs.size(), 4U);
  EXPECT_EQ(refs[0].kind, MediaKind::file);
  EXPECT_TRUE(refs[0].encoded.empty());
  EXPECT_EQ(refs[1].kind, MediaKind::look);
  EXPECT_EQ(refs[1].raw, "/Volumes/Cut/Looks/Warm.cube");
  EXPECT_EQ(refs[1].used_by, (std::vector<std::string>{"Main"}));
  ASSERT_EQ(refs[1].encoded.size(), 1U);
  EXPECT_EQ(refs[2].used_by, (std::vector<std::string>{"Main", "Titles"}));
  EXPECT_FALSE(refs[2].encoded[0].rewritable);

  // A look whose path the text scan listed already gains its value there.
  MediaRefList listed = {testing::media_ref("/Volumes/Cut/Looks/Warm.cube", "/Volumes/Cut/Looks/Warm.cube")};
  attach_structure(listed, structure);
  add_look_refs(listed, structure);
  ASSERT_EQ(listed.size(), 3U);
  EXPECT_EQ(listed[0].kind, MediaKind::unknown);
  EXPECT_EQ(listed[0].encoded.size(), 1U);
}

// A value without a BinaryHash names its look but cannot be rewritten (nothing states its length,
// and elements sharing it could not be told); an empty element without one names nothing.
TEST(EffectStructure, AValueWithoutItsHashIsReadButNotRewritten) {
  const std::string value = gen::look_value_base64("D:\\Grades\\Night.cube");
  const std::string text =
      "<PremiereData Version=\"3\">"
      "<ArbVideoComponentParam ObjectID=\"2\"><StartKeyframeValue Encoding=\"base64\">" +
      value +
      "</StartKeyframeValue></ArbVideoComponentParam>"
      "<ArbVideoComponentParam ObjectID=\"3\"><StartKeyframeValue Encoding=\"base64\"/></ArbVideoComponentParam>"
      "<VideoFilterComponent ObjectID=\"4\"><Component><Params><Param Index=\"0\" ObjectRef=\"2\"/>"
      "<Param Index=\"1\" ObjectRef=\"3\"/></Params></Component><MatchName>AE.ADBE Lumetri</MatchName>"
      "</VideoFilterComponent></PremiereData>";
  const ProjectStructure structure = read_project_structure(text);
  ASSERT_TRUE(structure.available) << structure.failure;
  ASSERT_EQ(structure.looks.size(), 1U);
  EXPECT_EQ(structure.looks[0].path, "D:\\Grades\\Night.cube");
  EXPECT_FALSE(structure.looks[0].value.rewritable);
  EXPECT_TRUE(structure.looks[0].sequences.empty());  // no clip carries the effect
}

TEST(EffectStructure, AProxyIsUsedWhereItsOriginalIsAndNamesIt) {
  const ProjectStructure structure = read_project_structure(gen::structured_project_text(graded_edit()));
  ASSERT_TRUE(structure.available);
  const MediaFileFacts& proxy = structure.files.at(media_file_key("/Volumes/Cut/Proxies/A001_Proxy.mov"));
  EXPECT_EQ(proxy.kind, MediaKind::proxy);
  EXPECT_EQ(proxy.proxy_of, "/Volumes/Cut/Footage/A001.mov");
  EXPECT_EQ(proxy.sequences, (std::vector<std::uint32_t>{0}));
  EXPECT_FALSE(proxy.played);
  const MediaFileFacts& original = structure.files.at(media_file_key("/Volumes/Cut/Footage/A001.mov"));
  EXPECT_EQ(original.kind, MediaKind::file);
  EXPECT_TRUE(original.proxy_of.empty());

  // Without any of these, the structure holds none of them.
  gen::StructuredProject plain = graded_edit();
  plain.media[1].proxy_of = gen::NONE;
  for (gen::GenSequence& sequence : plain.sequences) {
    for (gen::GenItem& item : sequence.video) item.looks.clear();
  }
  plain.fonts.clear();
  const ProjectStructure none = read_project_structure(gen::structured_project_text(plain));
  EXPECT_TRUE(none.looks.empty());
  EXPECT_TRUE(none.fonts.empty());
  EXPECT_EQ(none.files.at(media_file_key("/Volumes/Cut/Proxies/A001_Proxy.mov")).kind, MediaKind::file);
}

TEST(EffectStructure, FontsOfBothFormsEachOnce) {
  gen::StructuredProject p = graded_edit();
  p.fonts = {"FuturaPT-Book", "TrajanPro3-Regular"};
  for (const bool binary : {false, true}) {
    p.binary_fonts = binary;
    const ProjectStructure structure = read_project_structure(gen::structured_project_text(p));
    EXPECT_EQ(structure.fonts, p.fonts) << binary;
  }
}

// The projects of real users, where present beside the source tree (read by hand: the look values
// of the Lumetri effects, the IsProxy Media and their ProxyMedia links, the Source Text values).
TEST(EffectStructure, RealProjectsGiveTheLooksProxiesAndFontsReadByHand) {
  const std::filesystem::path root =
      std::filesystem::path(REELHAUL_SOURCE_DIR).parent_path() / "shared" / "real-projects";
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "no real projects beside the source tree";
  const auto structure_of = [&](const char* file) {
    const ProjectText text = read_prproj((root / file).string());
    return read_project_structure(text.text);
  };
  // Premiere's own look and LUT (under its program folder), chosen in two effects of one clip.
  const ProjectStructure intro = structure_of("silphid+upyoushift.intro/Intro.prproj");
  ASSERT_TRUE(intro.available);
  std::vector<std::string> looks;
  for (const LookUse& look : intro.looks) {
    looks.push_back(look.path);
    EXPECT_TRUE(look.value.rewritable) << look.path;
    EXPECT_EQ(look.sequences.size(), 1U);
  }
  const std::string folder = "C:\\Program Files\\Adobe\\Adobe Premiere Pro CC 2019\\Lumetri\\";
  EXPECT_EQ(looks, (std::vector<std::string>{folder + "LUTs\\Legacy\\ARRI ALEXA - SL - PROFILE.itx",
                                             folder + "Looks\\Legacy\\Blue Ice.look"}));
  // Lumetri effects that chose no file.
  EXPECT_TRUE(structure_of("Adipsha+DMP-Paudi/Untitled.prproj").looks.empty());
  // 139 proxies, each attached to a BRAW original.
  const ProjectStructure wos = structure_of("monty123456789+wos_pp/wos_v2-autosave.prproj");
  std::size_t proxies = 0;
  for (const auto& [key, facts] : wos.files) {
    if (facts.kind != MediaKind::proxy) continue;
    ++proxies;
    EXPECT_TRUE(key.ends_with("_proxy.mp4")) << key;
    EXPECT_TRUE(facts.proxy_of.ends_with(".braw")) << facts.proxy_of;
  }
  EXPECT_EQ(proxies, 139U);
  // Both forms of text values: JSON (Premiere 14 to 22) and binary (Premiere 24).
  const ProjectStructure payday = structure_of("AryamanHM+Youtube-Video-Files/Payday_1.prproj");
  for (const char* font : {"Montserrat-Black", "BernardMT-Condensed", "MyriadPro-Regular", "Formula1-Display-Regular",
                           "ArialUnicodeMS", "Tahoma"}) {
    EXPECT_NE(std::find(payday.fonts.begin(), payday.fonts.end(), font), payday.fonts.end()) << font;
  }
  EXPECT_EQ(structure_of("Adipsha+DMP-Paudi/Untitled.prproj").fonts, std::vector<std::string>{"Arial-BoldMT"});
  // Motion Graphics templates name theirs in the same JSON form.
  const ProjectStructure templates = structure_of("tehmistim+notesapp/foundations-capstone.prproj");
  EXPECT_EQ(templates.fonts,
            (std::vector<std::string>{"FuturaTodayScreen-Light", "TrajanPro3-Regular", "FuturaPT-Book"}));
}

}  // namespace
}  // namespace reelhaul
