/*
 * Drives one console request from the project path to an exit status. The options become a
 * collection request first, because that request decides how much of the project's structure the
 * scan must read. The scan result is then completed with clip files, checked against the requested
 * sequence names, and printed either as one JSON document or as a text listing. Only the text
 * route can go on to copying, and it hands the same scan result to the collector.
 */
#include "cli/run_cli.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "cli/exit_status.h"
#include "cli/json_listing.h"
#include "cli/run_collect.h"
#include "core/collect/collect.h"
#include "core/collect/space_estimate.h"
#include "core/messages.h"
#include "core/scan/clip_files.h"
#include "core/scan/project.h"
#include "core/scan/project_structure.h"
#include "core/util/app_info.h"
#include "core/util/human_size.h"
#include "core/util/paths.h"
#include "platform/console.h"

namespace reelhaul {
namespace {

// The error_code overload keeps a failed lookup from throwing, so a directory, a missing path and
// an unreadable one all give false.
bool is_regular_file(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(to_fs_path(path), error) && !error;
}

// What the options ask of a collection; the run adds its progress and its stop.
CollectOptions collect_options(const Options& options) {
  CollectOptions collect;
  collect.by_type = !options.flat;
  collect.make_relinked_copy = !options.no_relink;
  collect.dry_run = options.dry_run;
  collect.verify = options.verify;
  // Naming a sequence implies used-only: `--sequence A` alone gives used_only true and sequences
  // {A}, so later code need test only collect.used_only.
  collect.used_only = options.used_only || !options.sequences.empty();
  collect.sequences = options.sequences;
  collect.ignore_free_space = options.ignore_free_space;
  collect.keep_folders = kept_folder_levels(options);
  collect.clip_names = options.clip_names;
  collect.proxies = options.no_proxies     ? ProxyChoice::none
                    : options.proxies_only ? ProxyChoice::only
                                           : ProxyChoice::all;
  return collect;
}

// An empty --output counts as not given and falls through to the next choice.
std::string destination_folder(const Options& options, const std::string& prproj) {
  if (options.output && !options.output->empty()) return absolute_local(*options.output);
  if (options.same_folder) return local_parent(prproj);
  return default_dest(prproj);
}

}  // namespace

int run_cli(const Options& options) {
  const std::string prproj = absolute_local(options.prproj);
  if (!is_regular_file(prproj)) {
    const std::string message = "エラー: ファイルが見つかりません: " + prproj;
    // The JSON listing keeps standard output for the document alone.
    if (options.json) {
      err_line(message);
    } else {
      out_line(message);
    }
    return code(ExitStatus::failed);
  }
  const std::string dest = destination_folder(options, prproj);

  if (!options.json) {
    out_line(std::string(APP_NAME) + " v" + std::string(VERSION) + "(" + std::string(AUTHOR) + ")");
    out_line("解析中: " + prproj);
    // Sent out now so that the line is visible while the scan runs.
    flush_output();
  }
  const CollectOptions collect = collect_options(options);
  // Which files are proxies only the structure tells.
  const bool by_sequence =
      collect.used_only || options.json || collect.clip_names || collect.proxies != ProxyChoice::all;
  ScanResult scan = scan_prproj(prproj, options.include_system,
                                by_sequence ? StructureReading::always : StructureReading::for_image_sequences);

  // Must come before any listing or total, which read the clip_files of each reference.
  find_clip_files(scan.refs, {.sidecars = options.sidecars, .whole_clips = options.whole_clips});
  // Names can be checked only against a structure that was read; without one the run goes on and
  // prints the notice below. The match is exact, and the first unknown name ends the run before
  // anything is listed or copied.
  if (scan.structure.available) {
    for (const std::string& name : options.sequences) {
      const auto& known = scan.structure.sequences;
      if (std::find(known.begin(), known.end(), name) == known.end()) {
        err_line("エラー: シーケンスが見つかりません: " + name);
        return code(ExitStatus::usage_error);
      }
    }
  }
  const bool say_unavailable =
      !scan.structure.available && (scan.structure.expected || collect.used_only || options.json);
  if (options.json) {
    if (say_unavailable) err_line(STRUCTURE_UNAVAILABLE_TEXT);
    std::string document = listing_json(prproj, scan, collect.used_only, collect.sequences, collect.proxies);
    // Needs a document that is not empty and ends in a line feed, or its last real character would
    // be lost.
    document.pop_back();  // out_line ends the last line
    out_line(document);
    flush_output();
    return 0;
  }
  if (say_unavailable) out_line(STRUCTURE_UNAVAILABLE_TEXT);

  // Kept apart from left_out because the listing must tell which of the two reasons applied.
  const auto left_unused = [&](const MediaRef& ref) { return collect.used_only && !is_used(ref, collect.sequences); };
  const auto left_out = [&](const MediaRef& ref) {
    return left_unused(ref) || !proxy_choice_takes(collect.proxies, ref);
  };
  std::uint64_t ok_count = 0;
  std::uint64_t ok_bytes = 0;
  for (const MediaRef& ref : scan.refs) {
    if (ref.status != RefStatus::ok || left_out(ref)) continue;
    ++ok_count;
    // A reference with clip files still counts as one but adds their combined size: size 100 with
    // total_size 130 adds 130.
    ok_bytes += ref.clip_files ? ref.clip_files->total_size : ref.size;
  }
  out_line("参照ファイル: " + std::to_string(scan.refs.size()) + " 件 (コピー対象 " + std::to_string(ok_count) +
           " 件 / 合計 " + human_size(ok_bytes) + ")");
  for (const MediaRef& ref : scan.refs) {
    // Only an ok reference turns into excluded; one with another status keeps it even when left
    // out. A status differing from ref.status therefore marks exactly the references that get an
    // exclusion note below.
    const RefStatus status = ref.status == RefStatus::ok && left_out(ref) ? RefStatus::excluded : ref.status;
    // Footage of an After Effects project stands indented under the .aep that names it.
    const std::string indent = ref.kind == MediaKind::aep_footage ? "      " : "  ";
    std::string text =
        indent + std::string(status_mark(status)) + " [" + std::string(to_text(status)) + "] " + ref.path;
    if (ref.sequence) text += " (" + image_sequence_text(ref) + ")";
    // A present file with a note from the scan: an .aep that could not be read.
    if (ref.status == RefStatus::ok && !ref.note.empty()) text += " (" + ref.note + ")";
    if (ref.clip_files) text += " (" + clip_files_text(ref) + ")";
    if (status != ref.status) {
      // Being unused takes precedence: an unused proxy under --no-proxies gets NOTE_UNUSED.
      const std::string_view note = left_unused(ref)                       ? NOTE_UNUSED
                                    : collect.proxies == ProxyChoice::only ? NOTE_NOT_A_PROXY
                                                                           : NOTE_PROXY_LEFT_OUT;
      text += " (" + std::string(note) + ")";
    }
    out_line(text);
  }
  if (options.free_space) {
    const SpaceEstimate space = estimate_space(prproj, dest, scan.refs, collect);
    out_line(space_needed_text(space.bytes, space.files, space.free));
  }
  flush_output();
  // Placed after the space estimate, so --free-space also works with --scan-only.
  if (options.scan_only) return 0;
  // The fonts are known only after the scan, while `collect` is const and was built before it,
  // hence the copy.
  CollectOptions with_fonts = collect;
  with_fonts.fonts = scan.structure.fonts;
  return run_collect(std::move(with_fonts), prproj, dest, scan);
}

}  // namespace reelhaul
