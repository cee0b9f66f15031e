#pragma once
#include <string>
#include <vector>

namespace reelhaul {

// The parsed command line. A flag is false unless given.
struct Options {
  std::string prproj;  // positional, may be left out (empty)
  std::string output;  // -o / --output; empty when not given (or given empty)
  bool output_given = false;
  bool same_folder = false;
  bool flat = false;
  bool no_relink = false;
  bool scan_only = false;
  bool dry_run = false;
  bool include_system = false;
  bool verify = false;  // --verify: verified collection, sealed with an ASC MHL manifest
  bool used_only = false;              // --used-only: only what the sequences use
  std::vector<std::string> sequences;  // --sequence NAME, repeatable: only these sequences (and their nests)
  bool json = false;                   // --json: the listing as one JSON document (needs --scan-only)
};

// What the parser decided: run with the options, or end the process after printing `text`.
struct ParseOutcome {
  enum class Kind { Run, Help, UsageError };
  Kind kind = Kind::Run;
  Options options;
  std::string text;  // help text (for standard output) or usage + error (for standard error)
  int exit_status() const { return kind == Kind::Help ? 0 : 2; }
};

// Parses the arguments after the program name, argparse-style: unambiguous long-option prefixes,
// joined values (-oDIR, --output=DIR), a lone "--" ending the options, -o/--output and
// --same-folder mutually exclusive, at most one positional project path.
ParseOutcome parse_options(const std::vector<std::string>& args);

// The full help text (program name, description, every option with its value name and help).
std::string help_text();

// The one-line usage summary, ending in a line feed.
std::string usage_text();

// True when any of the console options was given (a non-empty output counts).
bool is_console_request(const Options& options);

}  // namespace reelhaul
