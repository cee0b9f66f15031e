// The command-line parser on any list of arguments (NUL bytes separate them). It must never throw;
// help gives the help text and usage errors start with the usage line, both ending in a line feed
// (the caller cuts it off); the two exclusive options never come out together; and the options of
// a successful parse, written out again in one plain form, parse to the same options.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "fuzz_check.h"

namespace {

// Whatever follows the sixteenth argument in the input is ignored.
constexpr std::size_t MAX_ARGS = 16;

// One line for each name, in order, so a lost, repeated or reordered sequence shows up in the
// comparison.
std::string sequences_of(const reelhaul::Options& o) {
  std::string text;
  for (const std::string& name : o.sequences) text += "\nsequence=" + name;
  return text;
}

// Puts the options into one string, so that two parses are compared in a single check and a
// failure prints both sides. The flags are digits in a fixed order: with only output_given and
// flat set they read 1010000000. An option missing here is not compared at all.
std::string described(const reelhaul::Options& o) {
  return "prproj=" + o.prproj + "\noutput=" + o.output + "\nflags=" + std::to_string(o.output_given) +
         std::to_string(o.same_folder) + std::to_string(o.flat) + std::to_string(o.no_relink) +
         std::to_string(o.scan_only) + std::to_string(o.dry_run) + std::to_string(o.include_system) +
         std::to_string(o.verify) + std::to_string(o.used_only) + std::to_string(o.json) + sequences_of(o);
}

std::vector<std::string> plain_form(const reelhaul::Options& o) {
  std::vector<std::string> args;
  // output_given decides, not the text, so an output that was given but empty is written as
  // "--output=". The "=" keeps a value that starts with "-" attached to its option.
  if (o.output_given) args.push_back("--output=" + o.output);
  // A new flag belongs both here and in described: if it is only in described, the round trip
  // fails as soon as a parse sets it.
  const std::pair<bool, const char*> flags[] = {{o.same_folder, "--same-folder"}, {o.flat, "--flat"},
                                                {o.no_relink, "--no-relink"},     {o.scan_only, "--scan-only"},
                                                {o.dry_run, "--dry-run"},         {o.include_system, "--include-system"},
                                                {o.verify, "--verify"},           {o.used_only, "--used-only"},
                                                {o.json, "--json"}};
  for (const auto& [set, name] : flags) {
    if (set) args.emplace_back(name);
  }
  for (const std::string& name : o.sequences) args.push_back("--sequence=" + name);
  if (!o.prproj.empty()) {
    // Behind "--" a project name such as "-5" is not taken for an option.
    args.emplace_back("--");
    args.push_back(o.prproj);
  }
  return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using reelhaul::ParseOutcome;
  using reelhaul::fuzz::check;
  using reelhaul::fuzz::check_equal;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  std::size_t begin = 0;
  // The test is <= so that a NUL at the very end still yields a last, empty argument: "a" and a
  // NUL give "a" and "", while "a", NUL, "b" gives two arguments and stops at begin 4.
  while (begin <= input.size() && args.size() < MAX_ARGS) {
    std::size_t end = input.find('\0', begin);
    if (end == std::string_view::npos) end = input.size();
    args.emplace_back(input.substr(begin, end - begin));
    begin = end + 1;
  }
  // The loop turns an empty input into one empty argument; clearing it tries the command line
  // without arguments instead.
  if (size == 0) args.clear();

  const ParseOutcome outcome = reelhaul::parse_options(args);
  switch (outcome.kind) {
    case ParseOutcome::Kind::Help:
      check_equal("help prints the help text", reelhaul::help_text(), outcome.text);
      check(outcome.exit_status() == 0, "help ends with status 0");
      break;
    case ParseOutcome::Kind::UsageError:
      check(outcome.text.starts_with(reelhaul::usage_text()), "a usage error starts with the usage line",
            outcome.text);
      check(outcome.text.size() > reelhaul::usage_text().size() && outcome.text.ends_with("\n"),
            "a usage error names the problem on a line of its own", outcome.text);
      check(outcome.exit_status() == 2, "a usage error ends with status 2");
      break;
    case ParseOutcome::Kind::Run: {
      const reelhaul::Options& o = outcome.options;
      check(!(o.output_given && o.same_folder), "-o and --same-folder never together", described(o));
      check(o.output_given || o.output.empty(), "an output only when given", described(o));
      // If the plain form is refused, the check below prints the parser's own message.
      const ParseOutcome again = reelhaul::parse_options(plain_form(o));
      check(again.kind == ParseOutcome::Kind::Run, "the plain form parses", again.text);
      check_equal("the plain form gives the same options", described(o), described(again.options));
      check(reelhaul::is_console_request(o) == reelhaul::is_console_request(again.options),
            "the same options ask for the same face");
      break;
    }
  }
  return 0;
}
