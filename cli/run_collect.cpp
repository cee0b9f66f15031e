#include "cli/run_collect.h"

#include "core/collect.h"
#include "core/messages.h"
#include "platform/console.h"
#include "platform/interrupt.h"

namespace reelhaul {
namespace {

void print_progress(std::uint64_t done, std::uint64_t total, std::string_view name) {
  out_line("  [" + std::to_string(done) + "/" + std::to_string(total) + "] " + std::string(name));
  flush_output();
}

}  // namespace

int run_collect(const Options& options, const std::string& prproj, const std::string& dest, ScanResult& scan) {
  out_line("");
  out_line("コピー先: " + dest);
  if (options.dry_run) out_line("(dry-run: 実際のコピーは行いません)");

  CancelFlag interrupted;
  CollectOptions collect;
  collect.by_type = !options.flat;
  collect.make_relinked_copy = !options.no_relink;
  collect.dry_run = options.dry_run;
  collect.verify = options.verify;
  collect.used_only = options.used_only || !options.sequences.empty();
  collect.sequences = options.sequences;
  collect.progress = print_progress;
  collect.cancel = &interrupted;

  flush_output();
  watch_interrupts(interrupted);
  CollectResult result;
  try {
    result = collect_files(prproj, dest, scan.refs, scan.xml_text, scan.was_gzip, collect);
  } catch (...) {
    stop_watching_interrupts();
    throw;
  }
  stop_watching_interrupts();

  out_line("");
  std::string summary = "完了: " + counts_text(result);
  if (options.verify) summary += " / 検証 " + std::to_string(result.verification ? result.verification->verified : 0);
  out_line(summary);
  if (!result.relinked_prproj.empty()) out_line("リンク済みプロジェクト: " + result.relinked_prproj);
  if (!result.report_path.empty()) out_line("レポート: " + result.report_path);
  if (result.cancelled) out_line("中断しました");
  if (!result.errors.empty()) {
    out_line("エラー " + std::to_string(result.errors.size()) + " 件 — レポートを確認してください");
  }
  if (const int status = interrupt_exit_status(); status != 0) return status;
  return result.errors.empty() ? 0 : 2;
}

}  // namespace reelhaul
