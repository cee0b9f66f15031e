/*
 * Sets up crash logging and the console streams, parses the command line, then prints help or a
 * usage error, opens the GUI, or does the console run.
 */
#include <exception>

#include "cli/app_dir.h"
#include "cli/args.h"
#include "cli/console.h"
#include "cli/crash_log.h"
#include "cli/options.h"
#include "cli/run_cli.h"
#include "cli/run_gui.h"

using namespace reelhaul;

int main(int argc, char** argv) {
  setup_crash_log();
  setup_console_streams();

  const ParseOutcome parsed = parse_options(command_line_args(argc, argv));
  if (parsed.kind == ParseOutcome::Kind::Help) {
    // The parser's text already ends in a line feed and out_line adds one, so the last character
    // is cut.
    out_line(std::string_view(parsed.text).substr(0, parsed.text.size() - 1));
    return parsed.exit_status();
  }
  if (parsed.kind == ParseOutcome::Kind::UsageError) {
    err_line(std::string_view(parsed.text).substr(0, parsed.text.size() - 1));
    return parsed.exit_status();
  }

  const Options& options = parsed.options;
  if (options.prproj.empty()) return run_gui();
  // In a packaged build, a project path without console options opens the GUI on that project.
  if (IS_PACKAGED && !is_console_request(options)) return run_gui(options.prproj);

  attach_parent_console();
  try {
    return run_cli(options);
  } catch (const std::exception& failure) {
    err_line(std::string("エラー: ") + failure.what());
    return 1;
  }
}
