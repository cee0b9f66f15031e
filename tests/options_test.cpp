#include "cli/options.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace reelhaul {
namespace {

using Kind = ParseOutcome::Kind;
using Args = std::vector<std::string>;

std::string describe(const Args& args) {
  std::string text = "args:";
  for (const auto& a : args) text += " [" + a + "]";
  return text;
}

}  // namespace

// A parse's result as the arguments that give it.
void PrintTo(const Options& options, std::ostream* out) {
  *out << "{";
  for (const std::string& arg : plain_arguments(options)) *out << " [" << arg << "]";
  *out << " }";
}

namespace {

// Successful parses: the whole record is compared, so a flag set by mistake shows too.
struct RunCase {
  Args args;
  Options expected;
};

Options output_only(const std::string& value) { return {.output = value}; }

TEST(ParseOptions, RunCasesFillTheFields) {
  const std::vector<RunCase> cases = {
      {{}, Options{}},
      {{""}, Options{}},
      {{"proj.prproj"}, Options{.prproj = "proj.prproj"}},
      // Japanese paths pass through byte for byte, as value and as positional.
      {{"D:\\映像\\案件.prproj", "-o", "E:\\収集先"},
       Options{.prproj = "D:\\映像\\案件.prproj", .output = "E:\\収集先"}},
      // Every unambiguous prefix names its option.
      {{"--fl"}, Options{.flat = true}},
      {{"--sa"}, Options{.same_folder = true}},
      {{"--sc"}, Options{.scan_only = true}},
      {{"--n", "--d", "--i"}, Options{.no_relink = true, .dry_run = true, .include_system = true}},
      {{"--o", "D:\\out"}, output_only("D:\\out")},
      {{"--out=D:\\out"}, output_only("D:\\out")},
      // Joined values.
      {{"-oD:\\out"}, output_only("D:\\out")},
      {{"-o=D:\\out"}, output_only("D:\\out")},
      {{"--output=D:\\a=b"}, output_only("D:\\a=b")},
      // An empty value is given but empty.
      {{"-o", ""}, output_only("")},
      {{"--output="}, output_only("")},
      // Values that begin with a dash but cannot be options.
      {{"-o", "-"}, output_only("-")},
      {{"-o", "-5"}, output_only("-5")},
      {{"-o", "-my dir"}, output_only("-my dir")},
      // The lone "--" ends the options; "-" is a path.
      {{"--", "--flat"}, Options{.prproj = "--flat"}},
      {{"--flat", "--", "-o"}, Options{.prproj = "-o", .flat = true}},
      {{"p.prproj", "--"}, Options{.prproj = "p.prproj"}},
      {{"-"}, Options{.prproj = "-"}},
      // The positional may stand between options; repeating an option keeps the last value.
      {{"--flat", "p.prproj", "--dry-run"}, Options{.prproj = "p.prproj", .flat = true, .dry_run = true}},
      {{"-o", "a", "--output", "b"}, output_only("b")},
      {{"--same-folder", "--sa"}, Options{.same_folder = true}},
      // --verify came later; the prefixes above keep their meaning and "--s" stays ambiguous.
      {{"--verify"}, Options{.verify = true}},
      {{"--v", "--fl", "--i"}, Options{.flat = true, .include_system = true, .verify = true}},
      // --used-only, --sequence and --json came later still: "--s" stays the old ambiguity (see the
      // errors below), "--sa", "--sc", "--fl" and "--i" keep their options, and --sequence
      // answers from "--se" on.
      {{"--used-only", "--sequence", "Main", "--sequence=Nest 1"},
       Options{.used_only = true, .sequences = {"Main", "Nest 1"}}},
      {{"--u", "--se", "A", "--seq=B", "--sa", "--sc", "--fl", "--i"},
       Options{.same_folder = true,
               .flat = true,
               .scan_only = true,
               .include_system = true,
               .used_only = true,
               .sequences = {"A", "B"}}},
      {{"--scan-only", "--json"}, Options{.scan_only = true, .json = true}},
      {{"--j", "--sc"}, Options{.scan_only = true, .json = true}},
      // The proxy choice came last: "--n", "--no" and "--no-" keep naming --no-relink, and
      // --no-proxies answers from "--no-p" on.
      {{"--no-proxies"}, Options{.no_proxies = true}},
      {{"--no-p", "--n"}, Options{.no_relink = true, .no_proxies = true}},
      {{"--no", "--no-", "--no-r"}, Options{.no_relink = true}},
      {{"--proxies-only", "--scan-only"}, Options{.scan_only = true, .proxies_only = true}},
      {{"--p"}, Options{.proxies_only = true}},
      // A sequence name may look like anything but an option.
      {{"--sequence", "-"}, Options{.sequences = {"-"}}},
      {{"--sequence", "シーケンス 01"}, Options{.sequences = {"シーケンス 01"}}},
      // The space options came later: "--f" stays --flat and "--i" --include-system.
      {{"--free-space", "--ignore-free-space"}, Options{.free_space = true, .ignore_free_space = true}},
      {{"--fr", "--ig", "--f", "--i"},
       Options{.flat = true, .include_system = true, .free_space = true, .ignore_free_space = true}},
      {{"--keep-folders", "2"}, Options{.keep_folders = "2"}},
      {{"--k=0", "--flat"}, Options{.flat = true, .keep_folders = "0"}},
      {{"--clip-names"}, Options{.clip_names = true}},
      {{"--c"}, Options{.clip_names = true}},
      {{"--sidecars", "--whole-clips"}, Options{.sidecars = true, .whole_clips = true}},
      {{"--si", "--w", "--sa"}, Options{.same_folder = true, .sidecars = true, .whole_clips = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.args));
    const ParseOutcome out = parse_options(c.args);
    if (out.kind != Kind::Run) {
      ADD_FAILURE() << out.text;
      continue;
    }
    EXPECT_EQ(out.options, c.expected);
    // The plain form of the result gives it again.
    EXPECT_EQ(parse_options(plain_arguments(out.options)).options, out.options);
    EXPECT_TRUE(out.text.empty());
  }
}

struct ErrorCase {
  Args args;
  std::string message;  // the text after "Reelhaul: エラー: "
};

TEST(ParseOptions, UsageErrorsNameTheProblem) {
  const std::vector<ErrorCase> cases = {
      {{"--s"}, "あいまいなオプション: --s (--same-folder, --scan-only)"},
      {{"p.prproj", "--s=x"}, "あいまいなオプション: --s=x (--same-folder, --scan-only)"},
      {{"-o", "D:\\out", "--same-folder"}, "引数 --same-folder: -o/--output と同時には指定できません"},
      {{"--same-folder", "--out=D:\\out"}, "引数 -o/--output: --same-folder と同時には指定できません"},
      // An empty value still counts as given for the exclusive group.
      {{"-o", "", "--same-folder"}, "引数 --same-folder: -o/--output と同時には指定できません"},
      {{"-o"}, "引数 -o/--output: 値が 1 つ必要です"},
      {{"p.prproj", "--output"}, "引数 -o/--output: 値が 1 つ必要です"},
      {{"-o", "--flat"}, "引数 -o/--output: 値が 1 つ必要です"},
      {{"-o", "-x"}, "引数 -o/--output: 値が 1 つ必要です"},
      {{"-o", "--", "D:\\out"}, "引数 -o/--output: 値が 1 つ必要です"},
      {{"--flat=1"}, "引数 --flat: 値 '1' は指定できません"},
      {{"--verify=yes"}, "引数 --verify: 値 'yes' は指定できません"},
      {{"--keep-folders", "x"}, "引数 --keep-folders: 0 から 999 までの整数を指定してください: x"},
      {{"--keep-folders=-1"}, "引数 --keep-folders: 0 から 999 までの整数を指定してください: -1"},
      {{"--keep-folders="}, "引数 --keep-folders: 0 から 999 までの整数を指定してください: "},
      {{"--keep-folders", "1000"}, "引数 --keep-folders: 0 から 999 までの整数を指定してください: 1000"},
      {{"--fl="}, "引数 --flat: 値 '' は指定できません"},
      {{"-hx"}, "引数 -h/--help: 値 'x' は指定できません"},
      {{"a.prproj", "b.prproj", "c"}, "認識できない引数: b.prproj c"},
      {{"--", "a", "b"}, "認識できない引数: b"},
      {{"-x"}, "認識できない引数: -x"},
      // An unknown option takes no value: the next argument becomes the project path.
      {{"--bogus", "x.prproj", "y"}, "認識できない引数: --bogus y"},
      {{"--bogus=1"}, "認識できない引数: --bogus=1"},
      {{"---flat"}, "認識できない引数: ---flat"},
      {{"--s", "x"}, "あいまいなオプション: --s (--same-folder, --scan-only)"},
      {{"--sequence"}, "引数 --sequence: 値が 1 つ必要です"},
      {{"--json"}, "引数 --json: --scan-only と一緒に指定してください"},
      {{"p.prproj", "--json", "--dry-run"}, "引数 --json: --scan-only と一緒に指定してください"},
      {{"--no-proxies", "--proxies-only"}, "引数 --proxies-only: --no-proxies と同時には指定できません"},
      {{"--p", "--no-p"}, "引数 --no-proxies: --proxies-only と同時には指定できません"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.args));
    const ParseOutcome out = parse_options(c.args);
    ASSERT_EQ(out.kind, Kind::UsageError);
    EXPECT_EQ(out.exit_status(), 2);
    EXPECT_EQ(out.text, usage_text() + "Reelhaul: エラー: " + c.message + "\n");
  }
}

// Help acts where it stands: an error found before it wins, strings that are only reported at
// the end (unknown options, extra paths) do not.
TEST(ParseOptions, HelpWinsUnlessAnEarlierArgumentFailed) {
  const std::vector<Args> help = {
      {"-h"},
      {"--help"},
      {"--he"},
      {"p.prproj", "--flat", "-h"},
      {"--bogus", "a", "b", "--help"},
      {"-h", "a", "b"},
      {"-h", "--flat=1"},
      {"-hoD:\\out"},
      {"-o", "x", "--help", "--same-folder"},
  };
  for (const auto& args : help) {
    SCOPED_TRACE(describe(args));
    const ParseOutcome out = parse_options(args);
    EXPECT_EQ(out.kind, Kind::Help);
    EXPECT_EQ(out.exit_status(), 0);
    EXPECT_EQ(out.text, help_text());
  }
  const std::vector<Args> errors = {
      {"--flat=1", "-h"},
      {"-o", "-h"},
      {"-o", "x", "--same-folder", "-h"},
      {"-h", "--s"},  // an ambiguous prefix is found before anything is acted on
      {"-ho"},        // -h then -o, which lacks its value
      {"--help=1"},
  };
  for (const auto& args : errors) {
    SCOPED_TRACE(describe(args));
    EXPECT_EQ(parse_options(args).kind, Kind::UsageError);
  }
  EXPECT_EQ(parse_options({"--", "-h"}).options.prproj, "-h");
}

TEST(HelpText, MatchesTheArgparseLayout) {
  const std::string usage =
      "usage: Reelhaul [-h] [-o OUTPUT | --same-folder] [--flat] [--no-relink]\n"
      "                [--scan-only] [--dry-run] [--include-system] [--verify]\n"
      "                [--used-only] [--sequence NAME] [--json] [--free-space]\n"
      "                [--ignore-free-space] [--keep-folders N] [--clip-names]\n"
      "                [--sidecars] [--whole-clips] [--no-proxies | --proxies-only]\n"
      "                [prproj]\n";
  EXPECT_EQ(usage_text(), usage);
  EXPECT_EQ(help_text(),
            usage +
                "\n"
                "Premiere Pro プロジェクトの参照メディアを 1 フォルダに集める\n"
                "\n"
                "positional arguments:\n"
                "  prproj                .prproj ファイル(省略時は GUI)\n"
                "\n"
                "options:\n"
                "  -h, --help            このヘルプを表示して終了します\n"
                "  -o OUTPUT, --output OUTPUT\n"
                "                        コピー先フォルダ(既定: <名前>_collected)\n"
                "  --same-folder         prproj と同じフォルダに集める\n"
                "  --flat                種類別サブフォルダを作らずフラットにコピー\n"
                "  --no-relink           リンク済み prproj コピーを作らない\n"
                "  --scan-only           一覧表示のみ(コピーしない)\n"
                "  --dry-run             コピーせずに動作だけ確認\n"
                "  --include-system      システム/キャッシュ領域のパスも対象に含める\n"
                "  --verify              コピーを検証し、ASC MHL を書き出す\n"
                "  --used-only           シーケンスで使われている参照だけを集める\n"
                "  --sequence NAME       このシーケンス(入れ子を含む)の使用分だけ集める(複数指定可)\n"
                "  --json                --scan-only の一覧を JSON で標準出力に書く\n"
                "  --free-space          コピーする容量とコピー先の空き容量を一覧に表示\n"
                "  --ignore-free-space   空き容量が足りなくてもコピーを始める\n"
                "  --keep-folders N      元のパスの末尾 N 階層のフォルダを保ってコピー(既定: 0)\n"
                "  --clip-names          ファイル名をビンのクリップ名にしてコピー\n"
                "  --sidecars            サイドカー (.RMD/.sidecar/.XMP/M01.XML) をクリップの隣に集める\n"
                "  --whole-clips         分割されたクリップ (RED の _NNN.R3D、XDCAM/AVCHD カード) を丸ごと集める\n"
                "  --no-proxies          プロキシを集めない(元のメディアだけ集める)\n"
                "  --proxies-only        プロキシだけを集める\n");
}

TEST(IsConsoleRequest, AnyConsoleOptionButNotAnEmptyOutput) {
  struct Case {
    Args args;
    bool console;
  };
  const std::vector<Case> cases = {
      {{"p.prproj"}, false},
      {{"p.prproj", "-o", ""}, false},
      {{"p.prproj", "--output="}, false},
      {{"p.prproj", "-o", "D:\\out"}, true},
      {{"p.prproj", "--scan-only", "--json"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.args));
    const ParseOutcome out = parse_options(c.args);
    ASSERT_EQ(out.kind, Kind::Run);
    EXPECT_EQ(is_console_request(out.options), c.console);
  }
  // Every option but the help, each on its own.
  for (const OptionSpec& spec : option_table()) {
    if (std::holds_alternative<ShowHelp>(spec.target)) continue;
    SCOPED_TRACE(std::string(spec.strings.back()));
    Options options{.prproj = "p.prproj"};
    apply_option(spec, options, "A");
    EXPECT_TRUE(is_console_request(options));
  }
}

}  // namespace
}  // namespace reelhaul
