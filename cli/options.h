#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/exit_status.h"

namespace reelhaul {

// The parsed command line. A flag is false unless given. Every member has an initializer, so that
// a record written with designated initializers names only what it sets.
struct Options {
  std::string prproj{};                 // positional, may be left out (empty)
  std::optional<std::string> output{};  // -o / --output, as given (possibly empty)
  bool same_folder = false;
  bool flat = false;
  bool no_relink = false;
  bool scan_only = false;
  bool dry_run = false;
  bool include_system = false;
  bool verify = false;                        // --verify: verified collection, sealed with an ASC MHL manifest
  bool used_only = false;                     // --used-only: only what the sequences use
  std::vector<std::string> sequences{};       // --sequence NAME, repeatable: only these sequences (and their nests)
  bool json = false;                          // --json: the listing as one JSON document (needs --scan-only)
  bool free_space = false;                    // --free-space: the listing states the bytes to copy and the free space
  bool ignore_free_space = false;             // --ignore-free-space: copy even when the destination looks too small
  std::optional<std::string> keep_folders{};  // --keep-folders N: a count, checked by parse_options
  bool clip_names = false;                    // --clip-names: each file under its clip's name in the bin
  bool sidecars = false;                      // --sidecars: sidecar files collected beside their clips
  bool whole_clips = false;                   // --whole-clips: spanned takes and card clips collected whole
  bool no_proxies = false;                    // --no-proxies: leave the attached proxies out
  bool proxies_only = false;                  // --proxies-only: collect only the attached proxies

  bool operator==(const Options&) const = default;
};

// The help option: it acts the moment the parser reaches it.
struct ShowHelp {};

// What an option does to the record: a flag sets its bool; a value sets its text (the last one
// given wins) or is added to its list.
using OptionTarget =
    std::variant<ShowHelp, bool Options::*, std::optional<std::string> Options::*, std::vector<std::string> Options::*>;

// Options of one group exclude each other.
enum class OptionGroup : unsigned char { none, destination, proxies };

struct OptionSpec {
  std::vector<std::string_view> strings{};  // every spelling, the short one first
  OptionTarget target{};
  std::string_view help{};
  OptionGroup group = OptionGroup::none;
  std::string_view metavar{};  // the value's name in the help; empty: the long spelling in capitals
  // The shortest prefix that names the option. An option added later must not take a prefix that
  // already had a meaning (an option, or an ambiguity and its message): its prefixes start where
  // they no longer match an older option.
  std::size_t shortest_prefix = 0;
};

// Every console option. Their order is the help's order and the order in which the candidates of
// an ambiguous prefix are named.
const std::vector<OptionSpec>& option_table();

bool takes_value(const OptionSpec& spec);

// Gives `options` what the option says; `value` is ignored by a flag.
void apply_option(const OptionSpec& spec, Options& options, const std::string& value);

// What the parser decided: run with the options, or end the process after printing `text`.
struct ParseOutcome {
  enum class Kind { Run, Help, UsageError };
  Kind kind = Kind::Run;
  Options options;
  std::string text;  // help text (for standard output) or usage + error (for standard error)
  int exit_status() const { return code(kind == Kind::Help ? ExitStatus::success : ExitStatus::usage_error); }
};

// Parses the arguments after the program name, argparse-style: unambiguous long-option prefixes,
// joined values (-oDIR, --output=DIR), a lone "--" ending the options, the options of a group
// mutually exclusive, at most one positional project path.
ParseOutcome parse_options(const std::vector<std::string>& args);

// Arguments that parse to `options`: each option given in its long spelling, a value joined with
// "=", the project path last, after "--".
std::vector<std::string> plain_arguments(const Options& options);

// The full help text (program name, description, every option with its value name and help).
std::string help_text();

// The one-line usage summary, ending in a line feed.
std::string usage_text();

// The folder levels --keep-folders keeps: 0 when not given.
std::size_t kept_folder_levels(const Options& options);

// True when any of the console options was given (a non-empty output counts).
bool is_console_request(const Options& options);

}  // namespace reelhaul
