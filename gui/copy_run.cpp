#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <thread>
#include <utility>

#include "core/collect/transfer_text.h"
#include "core/messages.h"
#include "core/util/human_size.h"
#include "core/util/paths.h"
#include "gui/window_model.h"

namespace reelhaul {

namespace {

// The bar counts in ten-thousandths of the run's bytes.
constexpr int BAR_STEPS = 10'000;

void end_run_buttons(WindowModel& m) {
  m.copy.running = false;
  m.enabled.scan = true;
  m.enabled.collect = true;
  m.enabled.stop = false;
}

std::uint64_t unticked_count(const MediaRefList& refs) {
  return static_cast<std::uint64_t>(std::count_if(
      refs.begin(), refs.end(), [](const MediaRef& ref) { return ref.status == RefStatus::ok && ref.user_skip; }));
}

void show_bytes(WindowModel& m, const CopyMessage& message) {
  const ByteProgress& at = message.at;
  const std::uint64_t steps = at.run_total > 0
                                  ? std::min(at.run_done, at.run_total) * BAR_STEPS / at.run_total
                                  : (at.file_number - 1) * BAR_STEPS / std::max<std::uint64_t>(at.file_count, 1);
  m.copy.progress_max = BAR_STEPS;
  m.copy.progress_value = static_cast<int>(steps);
  m.copy.progress_text = transfer_text(at, message.elapsed_seconds);
  if (m.copy.stopping) return;
  m.summary = "コピー中 [" + std::to_string(at.file_number) + "/" + std::to_string(at.file_count) + "] " + message.text;
  if (at.file_size > 0) {
    m.summary += " — " + std::to_string(at.file_done * 100 / at.file_size) + "% (" + human_size(at.file_done) + " / " +
                 human_size(at.file_size) + ")";
  }
}

void show_file_outcome(WindowModel& m, const CopyMessage& message) {
  const std::optional<RowId> item = m.list.rows.row_of(message.ref);
  if (!item) return;
  Row& row = m.list.rows.rows[*item];
  if (message.outcome == FileOutcome::cancelled) {
    // Nothing was left behind: the row shows its record again.
    row.outcome.reset();
    row.coloured_by_outcome = false;
    return;
  }
  row.outcome = message.outcome;
  // A verified run has compared the file with its source by hash, whether copied or found there.
  row.verified = m.copy.verified;
  row.coloured_by_outcome = true;
  if (message.outcome == FileOutcome::start) m.list.scroll_to = *item;
}

void finish_run(WindowModel& m, const CollectResult& result) {
  end_run_buttons(m);
  const auto count = [](std::uint64_t n) { return std::to_string(n); };
  if (result.cancelled) {
    m.summary = "停止しました — コピー " + count(result.copied) + " / スキップ " + count(result.skipped);
    m.prompts.info("停止しました。\nコピー済み: " + count(result.copied) + " 件 / スキップ: " + count(result.skipped) +
                   " 件\n\n再度「コピー開始」を押すと、コピー済みの分は\n自動でスキップして続きから再開できます。");
    return;
  }
  m.copy.progress_value = m.copy.progress_max;
  // Unticked files are the user's choice, not caches or system files: counted apart.
  const std::uint64_t unticked = std::min(unticked_count(*m.project.refs), result.excluded);
  CollectResult shown = result;
  shown.excluded -= unticked;
  m.summary = "完了 — " + counts_text(shown);
  if (unticked > 0) m.summary += " / チェックなし " + count(unticked);
  if (result.verification) m.summary += " / 検証 " + count(result.verification->verified);
  std::string text = "コピー完了: " + count(result.copied) + " 件\nスキップ(コピー済み): " + count(result.skipped) +
                     " 件\n見つからない: " + count(result.missing) + " 件";
  if (unticked > 0) text += "\nチェックなし: " + count(unticked) + " 件";
  if (result.verification) text += "\n検証済み: " + count(result.verification->verified) + " 件";
  if (!result.relinked_prproj.empty()) text += "\n\nリンク済みプロジェクト:\n" + result.relinked_prproj;
  if (!result.report_path.empty()) text += "\n\nレポート:\n" + result.report_path;
  if (!result.errors.empty()) text += "\n\nエラー " + count(result.errors.size()) + " 件 — レポート参照";
  m.prompts.info(text);
  if (!result.report_path.empty() && m.prompts.open_folder) {
    m.prompts.open_folder(local_parent(result.report_path));
  }
}

}  // namespace

void start_collection(WindowModel& m) {
  if (m.project.refs->empty() || m.project.scanning || m.copy.running) return;
  if (list_is_stale(m)) {
    m.prompts.warning("プロジェクト欄が、スキャンしたプロジェクトと違います。\n「スキャン」で読み込み直してください。");
    return;
  }
  const std::string dest = trim_field(m.destination.path);
  if (dest.empty()) {
    m.prompts.warning("コピー先フォルダを指定してください。");
    return;
  }
  const bool any_target = std::any_of(m.project.refs->begin(), m.project.refs->end(), [](const MediaRef& ref) {
    return ref.status == RefStatus::ok && !ref.user_skip;
  });
  if (!any_target) {
    // Nothing to copy; the report of what is missing (and the relinked copy) can still be had.
    const std::string outputs = m.copy.options.make_relinked_copy ? "レポートとリンク済み prproj コピー" : "レポート";
    if (!m.prompts.question ||
        !m.prompts.question("コピー対象が選択されていません。\n" + outputs + "だけを書き出しますか?")) {
      return;
    }
  }
  // The previous run has put its last message; its thread is ending or has ended.
  if (m.copy.worker.joinable()) m.copy.worker.join();

  m.copy.running = true;
  m.copy.cancel = std::make_shared<CancelFlag>();
  m.copy.verified = m.copy.options.verify;
  m.enabled.scan = false;
  m.enabled.collect = false;
  m.enabled.stop = true;
  m.copy.stopping = false;
  m.copy.progress_value = 0;
  m.copy.progress_text.clear();
  CopyJob job{.prproj = m.project.scanned,
              .dest = dest,
              .refs = m.project.refs,
              .project_text = m.project.text.value_or(std::string()),
              .was_gzip = m.project.was_gzip,
              .options = m.copy.options,
              .cancel = m.copy.cancel};
  job.options.cancel = job.cancel.get();
  job.options.fonts = m.project.structure.fonts;
  m.copy.worker = std::thread(run_collection, std::move(job), std::ref(m.copy.events));
}

void run_collection(CopyJob job, MessageQueue<CopyMessage>& events) {
  CollectOptions& options = job.options;
  options.progress = [&events](std::uint64_t done, std::uint64_t total, std::string_view name) {
    CopyMessage message;
    message.kind = CopyMessage::Kind::progress;
    message.done = done;
    message.total = total;
    message.text = name;
    events.put(std::move(message));
  };
  // Where the copy stands in bytes: one message per chunk (8 MiB) costs nothing beside the copy;
  // the window shows the latest at most every 100 ms.
  const auto started = std::chrono::steady_clock::now();
  options.bytes = [&events, started](const ByteProgress& at) {
    const auto now = std::chrono::steady_clock::now();
    CopyMessage message;
    message.kind = CopyMessage::Kind::bytes;
    message.at = at;
    message.text = at.name;
    message.at.name = {};
    message.elapsed_seconds = std::chrono::duration<double>(now - started).count();
    events.put(std::move(message));
  };
  options.on_file = [&events](MediaRef& ref, FileOutcome outcome) {
    CopyMessage message;
    message.kind = CopyMessage::Kind::file;
    message.ref = &ref;
    message.outcome = outcome;
    events.put(std::move(message));
  };
  CopyMessage last;
  try {
    last.kind = CopyMessage::Kind::done;
    last.result = collect_files(job.prproj, job.dest, *job.refs, job.project_text, job.was_gzip, options);
  } catch (const std::exception& failure) {
    last.kind = CopyMessage::Kind::error;
    last.text = failure.what();
  } catch (...) {
    last.kind = CopyMessage::Kind::error;
    last.text = "不明なエラー";
  }
  events.put(std::move(last));
}

void handle_copy_events(WindowModel& m) {
  for (CopyMessage& message : m.copy.events.take_all()) {
    switch (message.kind) {
      case CopyMessage::Kind::progress:
        // The bar and the summary follow the bytes; a file's end only counts it.
        break;
      case CopyMessage::Kind::bytes: show_bytes(m, message); break;
      case CopyMessage::Kind::file: show_file_outcome(m, message); break;
      case CopyMessage::Kind::done: finish_run(m, message.result); break;
      case CopyMessage::Kind::error:
        end_run_buttons(m);
        m.prompts.error("エラー: " + message.text);
        break;
    }
  }
}

void stop_collection(WindowModel& m) {
  if (!m.copy.cancel) return;
  m.copy.cancel->set();
  m.enabled.stop = false;
  m.copy.stopping = true;
  m.summary = "停止中…(書きかけのファイルを片付けています)";
}

bool confirm_close(WindowModel& m) {
  if (!m.copy.running) return true;
  if (m.prompts.question &&
      !m.prompts.question(
          "コピー中です。コピーを停止してウィンドウを閉じますか?\n(書きかけのファイルは片付けてから閉じます)")) {
    return false;
  }
  stop_collection(m);
  stop_and_wait(m);
  // The run's last messages are taken now, without the box that offers to resume: the window
  // the user is closing would otherwise show it after it has gone.
  const auto info = std::exchange(m.prompts.info, [](const std::string&) {});
  const auto open_folder = std::exchange(m.prompts.open_folder, [](const std::string&) {});
  handle_copy_events(m);
  m.prompts.info = info;
  m.prompts.open_folder = open_folder;
  return true;
}

void stop_and_wait(WindowModel& m) {
  if (m.copy.cancel) m.copy.cancel->set();
  if (m.copy.worker.joinable()) m.copy.worker.join();
}

}  // namespace reelhaul
