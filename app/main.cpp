/*
 * Starts the program and picks between its window and a console run. The command line is parsed
 * first, and help or a usage error ends the run there with the parse's own exit status. Without a
 * project the window opens empty; with one, a packaged build opens it in the window unless the
 * options ask for the console, and every other case goes to run_cli.
 */
#include <exception>

#include "app/open_window.h"
#include "cli/options.h"
#include "cli/run_cli.h"
#include "platform/args.h"
#include "platform/console.h"
#include "platform/crash_log.h"
#include "platform/program_folder.h"

using namespace reelhaul;

int main(int argc, char** argv) {
  setup_crash_log();
  setup_console_streams();

  const ParseOutcome parsed = parse_options(command_line_args(argc, argv));
  // Help and usage errors are console output too: a windowed program started from a console
  // shows them there.
  if (parsed.kind != ParseOutcome::Kind::Run) attach_parent_console();
  if (parsed.kind == ParseOutcome::Kind::Help) {
    // Passes on all but the last character; for an empty text size() - 1 wraps to the largest
    // size_t, which substr clamps.
    out_line(std::string_view(parsed.text).substr(0, parsed.text.size() - 1));
    return parsed.exit_status();
  }
  if (parsed.kind == ParseOutcome::Kind::UsageError) {
    err_line(std::string_view(parsed.text).substr(0, parsed.text.size() - 1));
    return parsed.exit_status();
  }

  const Options& options = parsed.options;
  if (options.prproj.empty()) return open_window();
  if (IS_PACKAGED && !is_console_request(options)) return open_window(options.prproj);

  attach_parent_console();
  try {
    return run_cli(options);
  } catch (const std::exception& failure) {
    err_line(std::string("エラー: ") + failure.what());
    return code(ExitStatus::failed);
  }
}
