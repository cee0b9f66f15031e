// The command-line parser on any list of arguments (NUL bytes separate them). It must never throw;
// help gives the help text and usage errors start with the usage line, both ending in a line feed
// (the caller cuts it off); the options of one exclusive group never come out together; and the
// options of a successful parse, written out again in their plain form, parse to the same options.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "fuzz_check.h"

namespace {

// Whatever follows the sixteenth argument in the input is ignored.
constexpr std::size_t MAX_ARGS = 16;

std::string described(const reelhaul::Options& o) {
  std::string text;
  for (const std::string& arg : reelhaul::plain_arguments(o)) text += arg + "\n";
  return text;
}

// How many options of each exclusive group the plain form gives.
std::map<reelhaul::OptionGroup, int> given_per_group(const reelhaul::Options& o) {
  std::map<reelhaul::OptionGroup, int> given;
  const std::vector<std::string> args = reelhaul::plain_arguments(o);
  for (const reelhaul::OptionSpec& spec : reelhaul::option_table()) {
    if (spec.group == reelhaul::OptionGroup::none) continue;
    const std::string name(spec.strings.back());
    for (const std::string& arg : args) {
      if (arg == "--") break;
      if (arg == name || arg.starts_with(name + "=")) {
        ++given[spec.group];
        break;
      }
    }
  }
  return given;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using reelhaul::ParseOutcome;
  using reelhaul::fuzz::check;
  using reelhaul::fuzz::check_equal;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  std::size_t begin = 0;
  while (begin <= input.size() && args.size() < MAX_ARGS) {
    std::size_t end = input.find('\0', begin);
    if (end == std::string_view::npos) end = input.size();
    args.emplace_back(input.substr(begin, end - begin));
    begin = end + 1;
  }
  if (size == 0) args.clear();

  const ParseOutcome outcome = reelhaul::parse_options(args);
  switch (outcome.kind) {
    case ParseOutcome::Kind::Help:
      check_equal("help prints the help text", reelhaul::help_text(), outcome.text);
      check(outcome.exit_status() == 0, "help ends with status 0");
      break;
    case ParseOutcome::Kind::UsageError:
      check(outcome.text.starts_with(reelhaul::usage_text()), "a usage error starts with the usage line", outcome.text);
      check(outcome.text.size() > reelhaul::usage_text().size() && outcome.text.ends_with("\n"),
            "a usage error names the problem on a line of its own", outcome.text);
      check(outcome.exit_status() == 2, "a usage error ends with status 2");
      break;
    case ParseOutcome::Kind::Run: {
      const reelhaul::Options& o = outcome.options;
      for (const auto& [group, given] : given_per_group(o)) {
        check(given <= 1, "the options of an exclusive group never together", described(o));
      }
      const ParseOutcome again = reelhaul::parse_options(reelhaul::plain_arguments(o));
      check(again.kind == ParseOutcome::Kind::Run, "the plain form parses", again.text);
      check_equal("the plain form gives the same options", described(o), described(again.options));
      check(o == again.options, "the plain form gives the same record", described(o));
      check(reelhaul::is_console_request(o) == reelhaul::is_console_request(again.options),
            "the same options ask for the same face");
      break;
    }
  }
  return 0;
}
