#include "cli/run_cli.h"

#include <filesystem>
#include <string_view>

#include "cli/run_collect.h"
#include "core/app_info.h"
#include "core/collect.h"
#include "core/human_size.h"
#include "core/messages.h"
#include "core/paths.h"
#include "core/project.h"
#include "platform/console.h"

namespace reelhaul {
namespace {

bool is_regular_file(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(to_fs_path(path), error) && !error;
}

std::string destination_folder(const Options& options, const std::string& prproj) {
  if (!options.output.empty()) return absolute_local(options.output);
  if (options.same_folder) return local_parent(prproj);
  return default_dest(prproj);
}

}  // namespace

int run_cli(const Options& options) {
  const std::string prproj = absolute_local(options.prproj);
  if (!is_regular_file(prproj)) {
    out_line("エラー: ファイルが見つかりません: " + prproj);
    return 1;
  }
  const std::string dest = destination_folder(options, prproj);

  out_line(std::string(APP_NAME) + " v" + std::string(VERSION) + "(" + std::string(AUTHOR) + ")");
  out_line("解析中: " + prproj);
  flush_output();
  ScanResult scan = scan_prproj(prproj, options.include_system);

  std::uint64_t ok_count = 0;
  std::uint64_t ok_bytes = 0;
  for (const MediaRef& ref : scan.refs) {
    if (ref.status != RefStatus::ok) continue;
    ++ok_count;
    ok_bytes += ref.size;
  }
  out_line("参照ファイル: " + std::to_string(scan.refs.size()) + " 件 (コピー対象 " + std::to_string(ok_count) +
           " 件 / 合計 " + human_size(ok_bytes) + ")");
  for (const MediaRef& ref : scan.refs) {
    out_line("  " + std::string(status_mark(ref.status)) + " [" + std::string(to_text(ref.status)) + "] " + ref.path);
  }
  flush_output();
  if (options.scan_only) return 0;
  return run_collect(options, prproj, dest, scan);
}

}  // namespace reelhaul
