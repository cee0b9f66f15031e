#include "cli/run_collect.h"

#include <chrono>

#include "cli/exit_status.h"
#include "core/collect/collect.h"
#include "core/collect/transfer_text.h"
#include "core/messages.h"
#include "platform/console.h"
#include "platform/interrupt.h"

namespace reelhaul {
namespace {

// Per-file lines into a file or a pipe are sent on at most every 50 ms (the first at once, the
// rest as the run's byte progress finds that much time passed): one write per line was the largest
// system cost of a run that finds every file already collected. On a terminal each line shows at
// once.
class ProgressFlush {
 public:
  void line() {
    if (!output_is_terminal() && flushed_) {
      pending_ = true;
      return;
    }
    flush();
  }
  void tick() {
    if (pending_ && std::chrono::steady_clock::now() - last_ >= std::chrono::milliseconds(50)) flush();
  }

 private:
  void flush() {
    flush_output();
    last_ = std::chrono::steady_clock::now();
    flushed_ = true;
    pending_ = false;
  }
  std::chrono::steady_clock::time_point last_;
  bool flushed_ = false;
  bool pending_ = false;
};

void print_progress(std::uint64_t done, std::uint64_t total, std::string_view name, ProgressFlush& flush) {
  out_status("");
  out_line("  [" + std::to_string(done) + "/" + std::to_string(total) + "] " + std::string(name));
  flush.line();
}

// On a terminal, one line under the per-file lines tells where the run stands in bytes; it is
// rewritten at most every 100 ms and removed before the next per-file line.
class StatusLine {
 public:
  void update(const ByteProgress& at) {
    const auto now = std::chrono::steady_clock::now();
    // last_ holds no real time before the first update, so shown_ lets that one through
    // unthrottled.
    if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    shown_ = true;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    std::string text = "  " + transfer_text(at, elapsed);
    // The file's name would make the line wrap, which a rewrite cannot undo; its number says which.
    if (at.file_size > 0 && at.file_done < at.file_size) {
      // Division rounds down and finished files are left out, so this stays within 0 to 99: 999 of
      // 1000 bytes gives 99%.
      text += " — [" + std::to_string(at.file_number) + "/" + std::to_string(at.file_count) + "] " +
              std::to_string(at.file_done * 100 / at.file_size) + "%";
    }
    out_status(text);
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_;
  bool shown_ = false;
};

}  // namespace

int run_collect(CollectOptions collect, const std::string& prproj, const std::string& dest, ScanResult& scan) {
  out_line("");
  out_line("コピー先: " + dest);
  if (collect.dry_run) out_line(DRY_RUN_TEXT);

  CancelFlag interrupted;
  ProgressFlush progress_flush;
  collect.progress = [&progress_flush](std::uint64_t done, std::uint64_t total, std::string_view name) {
    print_progress(done, total, name, progress_flush);
  };
  // A dry run shows the plan: under each file, where it would go and why.
  std::string planned;
  if (collect.dry_run) {
    collect.on_file = [&planned](MediaRef& ref, FileOutcome outcome) {
      if (outcome != FileOutcome::copied && outcome != FileOutcome::skipped) return;
      planned = "      -> " + ref.dest;
      const std::string_view reason = to_text(ref.dest_reason, false);
      if (!reason.empty()) planned += " (" + std::string(reason) + ")";
    };
    collect.progress = [&planned, &progress_flush](std::uint64_t done, std::uint64_t total, std::string_view name) {
      print_progress(done, total, name, progress_flush);
      if (!planned.empty()) out_line(planned);
      planned.clear();
    };
  }
  collect.cancel = &interrupted;
  StatusLine status;
  if (output_is_terminal() && !collect.dry_run) {
    collect.bytes = [&status](const ByteProgress& at) { status.update(at); };
  } else if (!collect.dry_run) {
    collect.bytes = [&progress_flush](const ByteProgress&) { progress_flush.tick(); };
  }

  flush_output();
  watch_interrupts(interrupted);
  CollectResult result;
  try {
    result = collect_files(prproj, dest, scan.refs, scan.xml_text, scan.was_gzip, collect);
  } catch (...) {
    out_status("");
    stop_watching_interrupts();
    throw;
  }
  out_status("");
  stop_watching_interrupts();

  out_line("");
  std::string summary = "完了: " + counts_text(result);
  if (collect.verify) summary += " / 検証 " + std::to_string(result.verification ? result.verification->verified : 0);
  out_line(summary);
  if (collect.dry_run) out_line(DRY_RUN_DONE_TEXT);
  if (!result.relinked_prproj.empty()) out_line("リンク済みプロジェクト: " + result.relinked_prproj);
  if (!result.report_path.empty()) out_line("レポート: " + result.report_path);
  if (result.cancelled) out_line("中断しました");
  if (!result.errors.empty()) {
    out_line("エラー " + std::to_string(result.errors.size()) + " 件 — レポートを確認してください");
  }
  if (const int status = interrupt_exit_status(); status != 0) return status;
  return code(result.errors.empty() ? ExitStatus::success : ExitStatus::files_failed);
}

}  // namespace reelhaul
