// The command-line parser. It follows the rules of Python's argparse closely, because that is
// the behaviour users of the original tool know: each argument is first classified as an option,
// an argument or the lone "--"; then options and positionals are consumed alternately, option
// values are taken from the following arguments, unknown strings are collected and reported
// together at the end, and the help option acts the moment it is reached.
#include "cli/options.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "core/util/app_info.h"

namespace reelhaul {

// One row per option: its spellings, what it sets and its help; where needed, its exclusive group,
// its value's name and its shortest prefix. The parser, the help, the record's plain form and
// the tests all read this table.
const std::vector<OptionSpec>& option_table() {
  static const std::vector<OptionSpec> table = {
      {{"-h", "--help"}, ShowHelp{}, "このヘルプを表示して終了します"},
      {{"-o", "--output"}, &Options::output, "コピー先フォルダ(既定: <名前>_collected)", OptionGroup::destination},
      {{"--same-folder"}, &Options::same_folder, "prproj と同じフォルダに集める", OptionGroup::destination},
      {{"--flat"}, &Options::flat, "種類別サブフォルダを作らずフラットにコピー"},
      {{"--no-relink"}, &Options::no_relink, "リンク済み prproj コピーを作らない"},
      {{"--scan-only"}, &Options::scan_only, "一覧表示のみ(コピーしない)"},
      {{"--dry-run"}, &Options::dry_run, "コピーせずに動作だけ確認"},
      {{"--include-system"}, &Options::include_system, "システム/キャッシュ領域のパスも対象に含める"},
      // Last, and with a first letter no other option has: every earlier prefix keeps its meaning.
      {{"--verify"}, &Options::verify, "コピーを検証し、ASC MHL を書き出す"},
      {{"--used-only"}, &Options::used_only, "シーケンスで使われている参照だけを集める"},
      // "--s" stays the ambiguity between --same-folder and --scan-only it always was.
      {{"--sequence"},
       &Options::sequences,
       "このシーケンス(入れ子を含む)の使用分だけ集める(複数指定可)",
       OptionGroup::none,
       "NAME",
       4},
      {{"--json"}, &Options::json, "--scan-only の一覧を JSON で標準出力に書く"},
      // "--f" stays --flat, "--i" stays --include-system.
      {{"--free-space"},
       &Options::free_space,
       "コピーする容量とコピー先の空き容量を一覧に表示",
       OptionGroup::none,
       {},
       4},
      {{"--ignore-free-space"},
       &Options::ignore_free_space,
       "空き容量が足りなくてもコピーを始める",
       OptionGroup::none,
       {},
       4},
      {{"--keep-folders"},
       &Options::keep_folders,
       "元のパスの末尾 N 階層のフォルダを保ってコピー(既定: 0)",
       OptionGroup::none,
       "N"},
      {{"--clip-names"}, &Options::clip_names, "ファイル名をビンのクリップ名にしてコピー"},
      // "--s" stays the ambiguity between --same-folder and --scan-only.
      {{"--sidecars"},
       &Options::sidecars,
       "サイドカー (.RMD/.sidecar/.XMP/M01.XML) をクリップの隣に集める",
       OptionGroup::none,
       {},
       4},
      {{"--whole-clips"},
       &Options::whole_clips,
       "分割されたクリップ (RED の _NNN.R3D、XDCAM/AVCHD カード) を丸ごと集める"},
      // "--no" and "--no-" keep naming --no-relink.
      {{"--no-proxies"},
       &Options::no_proxies,
       "プロキシを集めない(元のメディアだけ集める)",
       OptionGroup::proxies,
       {},
       6},
      {{"--proxies-only"}, &Options::proxies_only, "プロキシだけを集める", OptionGroup::proxies},
  };
  return table;
}

bool takes_value(const OptionSpec& spec) {
  return !std::holds_alternative<ShowHelp>(spec.target) && !std::holds_alternative<bool Options::*>(spec.target);
}

void apply_option(const OptionSpec& spec, Options& options, const std::string& value) {
  struct Apply {
    Options& options;
    const std::string& value;
    void operator()(ShowHelp) const {}
    void operator()(bool Options::*flag) const { options.*flag = true; }
    void operator()(std::optional<std::string> Options::*text) const { options.*text = value; }
    void operator()(std::vector<std::string> Options::*list) const { (options.*list).push_back(value); }
  };
  std::visit(Apply{options, value}, spec.target);
}

namespace {

constexpr std::string_view DESCRIPTION = "Premiere Pro プロジェクトの参照メディアを 1 フォルダに集める";

// Layout of the help, as argparse lays it out in an 80-column terminal.
constexpr std::size_t TEXT_WIDTH = 78;
constexpr std::size_t ITEM_INDENT = 2;
constexpr std::size_t HELP_COLUMN = 24;

constexpr std::string_view POSITIONAL_NAME = "prproj";
constexpr std::string_view POSITIONAL_HELP = ".prproj ファイル(省略時は GUI)";

// ---------------------------------------------------------------------------------------------
// Text layout

// Width in characters (code points), which is how the help columns are counted.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Breaks text at spaces into lines of at most `width` characters (a longer word stands alone).
std::vector<std::string> wrap_words(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t line_len = 0;
  for (const std::string& word : split_words(text)) {
    const std::size_t len = char_count(word);
    if (!line.empty() && line_len + 1 + len > width) {
      lines.push_back(std::move(line));
      line.clear();
      line_len = 0;
    }
    if (!line.empty()) {
      line += ' ';
      ++line_len;
    }
    line += word;
    line_len += len;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// The value's name, as argparse makes it when none is given: the long spelling in capitals.
std::string value_name(const OptionSpec& spec) {
  if (!spec.metavar.empty()) return std::string(spec.metavar);
  std::string name(spec.strings.back().substr(2));
  for (char& c : name) c = c == '-' ? '_' : static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return name;
}

std::string option_name(const OptionSpec& spec) {
  std::string name;
  for (std::string_view s : spec.strings) {
    if (!name.empty()) name += '/';
    name += s;
  }
  return name;
}

// How an option appears in the usage line: its first spelling, with the value name if it takes one.
std::string usage_form(const OptionSpec& spec) {
  std::string form(spec.strings.front());
  if (takes_value(spec)) form += ' ' + value_name(spec);
  return form;
}

// How an option heads its entry in the help: every spelling, each with the value name.
std::string invocation(const OptionSpec& spec) {
  std::string text;
  for (std::string_view s : spec.strings) {
    if (!text.empty()) text += ", ";
    text += s;
    if (takes_value(spec)) text += ' ' + value_name(spec);
  }
  return text;
}

// Joins parts into lines no wider than TEXT_WIDTH; every line but the first starts with `indent`.
// With `first_prefix` the first line starts with it instead of the indent.
void append_usage_lines(std::vector<std::string>& lines, const std::vector<std::string>& parts,
                        const std::string& indent, const std::string* first_prefix) {
  std::string line;
  bool line_has_parts = false;
  std::size_t line_len = (first_prefix ? char_count(*first_prefix) : indent.size()) - 1;
  bool first = true;
  for (const std::string& part : parts) {
    const std::size_t len = char_count(part);
    if (line_has_parts && line_len + 1 + len > TEXT_WIDTH) {
      lines.push_back((first && first_prefix ? *first_prefix : indent) + line);
      first = false;
      line.clear();
      line_has_parts = false;
      line_len = indent.size() - 1;
    }
    if (line_has_parts) line += ' ';
    line += part;
    line_has_parts = true;
    line_len += len + 1;
  }
  if (line_has_parts) lines.push_back((first && first_prefix ? *first_prefix : indent) + line);
}

std::string format_usage() {
  // The options of a group, which stand together in the table, share one pair of brackets.
  std::vector<std::string> option_parts;
  OptionGroup previous = OptionGroup::none;
  for (const OptionSpec& spec : option_table()) {
    if (spec.group != OptionGroup::none && spec.group == previous) {
      option_parts.back().insert(option_parts.back().size() - 1, " | " + usage_form(spec));
    } else {
      option_parts.push_back("[" + usage_form(spec) + "]");
    }
    previous = spec.group;
  }
  const std::vector<std::string> positional_parts = {"[" + std::string(POSITIONAL_NAME) + "]"};

  const std::string prefix = "usage: ";
  const std::string prog(APP_NAME);
  std::string one_line = prog;
  for (const auto& p : option_parts) one_line += ' ' + p;
  for (const auto& p : positional_parts) one_line += ' ' + p;
  if (char_count(prefix) + char_count(one_line) <= TEXT_WIDTH) return prefix + one_line + "\n";

  // Too long for one line: the options wrap under the program name, the positionals follow on a
  // line of their own.
  std::vector<std::string> lines;
  const std::string indent(char_count(prefix) + char_count(prog) + 1, ' ');
  std::vector<std::string> head = {prog};
  head.insert(head.end(), option_parts.begin(), option_parts.end());
  const std::string first_prefix = prefix;
  append_usage_lines(lines, head, indent, &first_prefix);
  append_usage_lines(lines, positional_parts, indent, nullptr);
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

// One entry of a help section: the invocation in a column of its own, the help from HELP_COLUMN.
void append_help_item(std::string& text, const std::string& head, std::string_view help) {
  const std::string indent(ITEM_INDENT, ' ');
  const std::size_t head_width = HELP_COLUMN - ITEM_INDENT - 2;
  std::vector<std::string> help_lines = wrap_words(help, TEXT_WIDTH - HELP_COLUMN);
  std::size_t first_help = 0;
  if (char_count(head) <= head_width) {
    text += indent + head + std::string(head_width - char_count(head) + 2, ' ');
    if (!help_lines.empty()) text += help_lines[first_help++];
    text += '\n';
  } else {
    text += indent + head + "\n";
  }
  for (std::size_t i = first_help; i < help_lines.size(); ++i) {
    text += std::string(HELP_COLUMN, ' ') + help_lines[i] + "\n";
  }
}

// ---------------------------------------------------------------------------------------------
// Parsing

struct UsageError {
  std::string message;
};
struct HelpRequested {};

struct OptionMatch {
  const OptionSpec* spec = nullptr;  // null for an option this parser does not know
  std::string option_string;
  std::optional<std::string> explicit_arg;  // the value joined by "=" or written right after "-o"
};

// 'O' an option, 'A' an argument, '-' the lone "--" that ends the options.
struct Classified {
  std::string pattern;
  std::vector<std::optional<OptionMatch>> options;
};

const OptionSpec* find_exact(std::string_view option_string) {
  for (const OptionSpec& spec : option_table()) {
    for (std::string_view s : spec.strings) {
      if (s == option_string) return &spec;
    }
  }
  return nullptr;
}

// Every reading of an option string that is no exact spelling: a long option by any prefix, a
// single-dash option with its value joined to it.
std::vector<OptionMatch> option_candidates(const std::string& arg) {
  std::vector<OptionMatch> result;
  if (arg[1] == '-') {
    std::string prefix = arg;
    std::optional<std::string> explicit_arg;
    if (const auto eq = arg.find('='); eq != std::string::npos) {
      prefix = arg.substr(0, eq);
      explicit_arg = arg.substr(eq + 1);
    }
    for (const OptionSpec& spec : option_table()) {
      for (std::string_view s : spec.strings) {
        if (s.starts_with(prefix) && prefix.size() >= spec.shortest_prefix) {
          result.push_back({&spec, std::string(s), explicit_arg});
        }
      }
    }
  } else {
    const std::string short_prefix = arg.substr(0, 2);
    for (const OptionSpec& spec : option_table()) {
      for (std::string_view s : spec.strings) {
        if (s == short_prefix) {
          result.push_back({&spec, std::string(s), arg.substr(2)});
        } else if (s.starts_with(arg) && arg.size() >= spec.shortest_prefix) {
          result.push_back({&spec, std::string(s), std::nullopt});
        }
      }
    }
  }
  return result;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// "-5", "-1.5", "-.5": a negative number is an argument, never an option.
bool looks_like_negative_number(std::string_view s) {
  if (s.size() < 2 || s[0] != '-') return false;
  std::string_view rest = s.substr(1);
  const auto dot = rest.find('.');
  if (dot == std::string_view::npos) {
    for (char c : rest) {
      if (!is_ascii_digit(c)) return false;
    }
    return true;
  }
  const std::string_view whole = rest.substr(0, dot);
  const std::string_view fraction = rest.substr(dot + 1);
  if (fraction.empty()) return false;
  for (char c : whole) {
    if (!is_ascii_digit(c)) return false;
  }
  for (char c : fraction) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
}

std::optional<OptionMatch> classify_one(const std::string& arg) {
  if (arg.empty() || arg[0] != '-') return std::nullopt;
  if (const OptionSpec* spec = find_exact(arg)) return OptionMatch{spec, arg, std::nullopt};
  if (arg.size() == 1) return std::nullopt;  // "-" alone is a path
  if (const auto eq = arg.find('='); eq != std::string::npos) {
    const std::string head = arg.substr(0, eq);
    if (const OptionSpec* spec = find_exact(head)) {
      return OptionMatch{spec, head, arg.substr(eq + 1)};
    }
  }
  std::vector<OptionMatch> candidates = option_candidates(arg);
  if (candidates.size() > 1) {
    std::string names;
    for (const auto& c : candidates) {
      if (!names.empty()) names += ", ";
      names += c.option_string;
    }
    throw UsageError{"あいまいなオプション: " + arg + " (" + names + ")"};
  }
  if (candidates.size() == 1) return std::move(candidates.front());
  if (looks_like_negative_number(arg)) return std::nullopt;
  if (arg.find(' ') != std::string::npos) return std::nullopt;
  return OptionMatch{nullptr, arg, std::nullopt};
}

Classified classify(const std::vector<std::string>& args) {
  Classified c;
  bool options_ended = false;
  for (const std::string& arg : args) {
    if (options_ended) {
      c.pattern += 'A';
      c.options.emplace_back();
    } else if (arg == "--") {
      options_ended = true;
      c.pattern += '-';
      c.options.emplace_back();
    } else {
      c.options.push_back(classify_one(arg));
      c.pattern += c.options.back() ? 'O' : 'A';
    }
  }
  return c;
}

std::size_t count_leading(std::string_view pattern, std::size_t from, char what) {
  std::size_t n = 0;
  while (from + n < pattern.size() && pattern[from + n] == what) ++n;
  return n;
}

class Parser {
 public:
  explicit Parser(const std::vector<std::string>& args) : args_(args), classified_(classify(args)) {}

  Options run() {
    const std::string& pattern = classified_.pattern;
    std::vector<std::size_t> option_indices;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      if (pattern[i] == 'O') option_indices.push_back(i);
    }

    std::size_t start = 0;
    // Options never take another option as their value, so every option index is reached in turn.
    for (std::size_t next : option_indices) {
      if (start != next) {
        const std::size_t end = consume_positional(start);
        if (end > start) start = end;
        for (std::size_t i = start; i < next; ++i) extras_.push_back(args_[i]);
      }
      start = consume_option(next);
    }
    const std::size_t stop = consume_positional(start);
    for (std::size_t i = stop; i < args_.size(); ++i) extras_.push_back(args_[i]);

    if (!extras_.empty()) {
      std::string joined;
      for (std::size_t i = 0; i < extras_.size(); ++i) {
        if (i > 0) joined += ' ';
        joined += extras_[i];
      }
      throw UsageError{"認識できない引数: " + joined};
    }
    return options_;
  }

 private:
  // The project path takes one argument, with a "--" before or after it; the first "--" taken
  // with it is dropped. When nothing is left it stays unset.
  std::size_t consume_positional(std::size_t start) {
    if (positional_done_) return start;
    positional_done_ = true;
    const std::string& pattern = classified_.pattern;
    std::size_t n = count_leading(pattern, start, '-');
    if (start + n < pattern.size() && pattern[start + n] == 'A') ++n;
    n += count_leading(pattern, start + n, '-');
    std::vector<std::string> taken(args_.begin() + start, args_.begin() + start + n);
    drop_first_double_dash(taken);
    if (!taken.empty()) options_.prproj = taken.front();
    return start + n;
  }

  std::size_t consume_option(std::size_t index) {
    const OptionMatch& match = *classified_.options[index];
    if (!match.spec) {
      extras_.push_back(args_[index]);
      return index + 1;
    }
    struct Step {
      const OptionSpec* spec;
      std::vector<std::string> values;
    };
    std::vector<Step> steps;
    const OptionSpec* spec = match.spec;
    std::string option_string = match.option_string;
    std::optional<std::string> explicit_arg = match.explicit_arg;
    std::size_t stop = index + 1;
    while (true) {
      const bool has_value = takes_value(*spec);
      if (explicit_arg) {
        if (!has_value && option_string[1] != '-' && !explicit_arg->empty()) {
          // "-h" followed by more letters: they are further single-dash options.
          steps.push_back({spec, {}});
          const std::string next_option = std::string("-") + explicit_arg->front();
          const OptionSpec* next_spec = find_exact(next_option);
          if (!next_spec) throw argument_error(*spec, "値 '" + *explicit_arg + "' は指定できません");
          spec = next_spec;
          option_string = next_option;
          if (explicit_arg->size() > 1) {
            explicit_arg = explicit_arg->substr(1);
          } else {
            explicit_arg.reset();
          }
        } else if (has_value) {
          steps.push_back({spec, {*explicit_arg}});
          break;
        } else {
          throw argument_error(*spec, "値 '" + *explicit_arg + "' は指定できません");
        }
      } else {
        // The value is the next argument; an option, the lone "--" or the end is no value.
        const std::size_t from = index + 1;
        std::vector<std::string> values;
        if (has_value) {
          if (from >= args_.size() || classified_.pattern[from] != 'A') {
            throw argument_error(*spec, "値が 1 つ必要です");
          }
          values.push_back(args_[from]);
        }
        stop = from + values.size();
        steps.push_back({spec, std::move(values)});
        break;
      }
    }
    for (Step& step : steps) take(*step.spec, step.values);
    return stop;
  }

  void take(const OptionSpec& spec, const std::vector<std::string>& values) {
    if (spec.group != OptionGroup::none) {
      const OptionSpec*& seen = group_seen_[spec.group];
      if (seen && seen != &spec) {
        throw argument_error(spec, option_name(*seen) + " と同時には指定できません");
      }
      seen = &spec;
    }
    if (std::holds_alternative<ShowHelp>(spec.target)) throw HelpRequested{};
    apply_option(spec, options_, values.empty() ? std::string() : values.front());
  }

  static void drop_first_double_dash(std::vector<std::string>& values) {
    for (auto it = values.begin(); it != values.end(); ++it) {
      if (*it == "--") {
        values.erase(it);
        return;
      }
    }
  }

  static UsageError argument_error(const OptionSpec& spec, const std::string& message) {
    return UsageError{"引数 " + option_name(spec) + ": " + message};
  }

  const std::vector<std::string>& args_;
  Classified classified_;
  Options options_;
  std::vector<std::string> extras_;
  bool positional_done_ = false;
  std::map<OptionGroup, const OptionSpec*> group_seen_;  // the option each group was given by
};

}  // namespace

ParseOutcome parse_options(const std::vector<std::string>& args) {
  ParseOutcome outcome;
  try {
    outcome.options = Parser(args).run();
    if (outcome.options.json && !outcome.options.scan_only) {
      throw UsageError{"引数 --json: --scan-only と一緒に指定してください"};
    }
    if (const std::optional<std::string>& levels = outcome.options.keep_folders; levels) {
      const bool count = !levels->empty() && levels->size() <= 3 &&
                         std::all_of(levels->begin(), levels->end(), [](char c) { return c >= '0' && c <= '9'; });
      if (!count) throw UsageError{"引数 --keep-folders: 0 から 999 までの整数を指定してください: " + *levels};
    }
    outcome.kind = ParseOutcome::Kind::Run;
  } catch (const HelpRequested&) {
    outcome = ParseOutcome{};
    outcome.kind = ParseOutcome::Kind::Help;
    outcome.text = help_text();
  } catch (const UsageError& error) {
    outcome = ParseOutcome{};
    outcome.kind = ParseOutcome::Kind::UsageError;
    outcome.text = usage_text() + std::string(APP_NAME) + ": エラー: " + error.message + "\n";
  }
  return outcome;
}

std::string usage_text() { return format_usage(); }

std::string help_text() {
  std::string text = format_usage();
  text += '\n';
  for (const std::string& line : wrap_words(DESCRIPTION, TEXT_WIDTH)) text += line + "\n";
  text += "\npositional arguments:\n";
  append_help_item(text, std::string(POSITIONAL_NAME), POSITIONAL_HELP);
  text += "\noptions:\n";
  for (const OptionSpec& spec : option_table()) append_help_item(text, invocation(spec), spec.help);
  return text;
}

std::vector<std::string> plain_arguments(const Options& options) {
  struct Add {
    const Options& options;
    std::string name;
    std::vector<std::string>& args;
    void operator()(ShowHelp) const {}
    void operator()(bool Options::*flag) const {
      if (options.*flag) args.push_back(name);
    }
    void operator()(std::optional<std::string> Options::*text) const {
      if (options.*text) args.push_back(name + "=" + *(options.*text));
    }
    void operator()(std::vector<std::string> Options::*list) const {
      for (const std::string& value : options.*list) args.push_back(name + "=" + value);
    }
  };
  std::vector<std::string> args;
  for (const OptionSpec& spec : option_table()) {
    std::visit(Add{options, std::string(spec.strings.back()), args}, spec.target);
  }
  if (!options.prproj.empty()) {
    args.emplace_back("--");
    args.push_back(options.prproj);
  }
  return args;
}

std::size_t kept_folder_levels(const Options& options) {
  return options.keep_folders ? static_cast<std::size_t>(std::stoul(*options.keep_folders)) : 0;
}

bool is_console_request(const Options& options) {
  Options console = options;
  console.prproj.clear();
  // An empty output names no folder.
  if (console.output && console.output->empty()) console.output.reset();
  return console != Options{};
}

}  // namespace reelhaul
