#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <thread>
#include <utility>

#include "core/collect/transfer_text.h"
#include "core/fs/copy_io.h"
#include "core/messages.h"
#include "core/util/human_size.h"
#include "core/util/paths.h"
#include "gui/destination_check.h"
#include "gui/window_model.h"

namespace reelhaul {

namespace {

// The bar counts in ten-thousandths of the run's bytes.
constexpr int BAR_STEPS = 10'000;

void end_run_buttons(WindowModel& m) {
  if (m.copy.asking_to_close && m.prompts.close_question) m.prompts.close_question();
  m.copy.running = false;
  m.enabled.scan = true;
  m.enabled.collect = true;
  m.enabled.stop = false;
}

std::uint64_t unticked_count(const MediaRefList& refs) {
  return static_cast<std::uint64_t>(std::count_if(
      refs.begin(), refs.end(), [](const MediaRef& ref) { return ref.status == RefStatus::ok && ref.user_skip; }));
}

// The window before a box: the box stands over what the run has come to, not over its progress.
void show_state_before_box(WindowModel& m) {
  if (m.prompts.show_state) m.prompts.show_state();
}

// A run that could not start or did not end: the summary and the bar say so, then the box.
void show_run_failure(WindowModel& m, const std::string& message) {
  m.copy.failed = true;
  m.copy.progress_value = 0;
  m.copy.progress_text = std::string(RUN_FAILED_BAR_TEXT);
  std::string line = message;
  std::replace(line.begin(), line.end(), '\n', ' ');
  m.summary = std::string(RUN_FAILED_SUMMARY) + line;
  show_state_before_box(m);
  m.prompts.error(message);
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
    clear_outcome(row);
    return;
  }
  row.outcome = message.outcome;
  // A verified run has compared the file with its source by hash, whether copied or found there.
  row.verified = m.copy.verified;
  row.coloured_by_outcome = true;
  if (message.outcome == FileOutcome::start) m.list.scroll_to = *item;
}

// The rows whose copy a verified run found different from its source. Read once the run has
// ended: the worker writes the records' notes until then.
std::vector<RowId> mark_mismatches(WindowModel& m) {
  std::vector<RowId> rows;
  for (const RowId id : m.list.rows.order) {
    Row& row = m.list.rows.rows[id];
    row.mismatch = row.verified && row.outcome == FileOutcome::error && row.ref->note == NOTE_VERIFY_MISMATCH;
    if (row.mismatch) rows.push_back(id);
  }
  return rows;
}

// The names of `rows`, one a line, the first few only.
std::string names_of(const WindowModel& m, const std::vector<RowId>& rows) {
  constexpr std::size_t SHOWN = 5;
  std::string text;
  for (std::size_t i = 0; i < rows.size() && i < SHOWN; ++i) {
    text += "\n  " + std::string(name_text(m.list.rows.rows[rows[i]]));
  }
  if (rows.size() > SHOWN) text += "\n  ほか " + std::to_string(rows.size() - SHOWN) + " 件";
  return text;
}

// Offers to copy the files that failed verification again: a run of those alone.
void offer_copy_again(WindowModel& m, const std::vector<RowId>& mismatched, const std::string& text) {
  const std::string question =
      text + "\n\n検証で一致しなかった " + std::to_string(mismatched.size()) + " 件だけをもう一度コピーしますか?";
  if (!m.prompts.offer || !m.prompts.offer(question)) return;
  // The files left out of that run keep the copies this one made: its relinked project names them.
  std::vector<const MediaRef*> earlier_copies;
  for (const RowId id : m.list.rows.order) {
    Row& row = m.list.rows.rows[id];
    if (row.ref->status != RefStatus::ok) continue;
    const bool again = std::find(mismatched.begin(), mismatched.end(), id) != mismatched.end();
    const bool copied = row.outcome == FileOutcome::copied || row.outcome == FileOutcome::skipped;
    if (!again && copied && !row.ref->user_skip) earlier_copies.push_back(row.ref);
    row.ref->user_skip = !again;
    row.ticked_by_hand = true;
    row.skip_reason = SkipReason::none;
  }
  update_summary(m);
  m.copy.options.earlier_copies = std::move(earlier_copies);
  start_collection(m);
  m.copy.options.earlier_copies.clear();  // that run's alone
}

void finish_run(WindowModel& m, const CollectResult& result) {
  end_run_buttons(m);
  m.layout.space_stale = true;  // what was copied is at the destination now
  const auto count = [](std::uint64_t n) { return std::to_string(n); };
  if (result.cancelled) {
    m.summary = "停止しました — コピー " + count(result.copied) + " / スキップ " + count(result.skipped);
    show_state_before_box(m);
    m.prompts.info("停止しました。\nコピー済み: " + count(result.copied) + " 件 / スキップ: " + count(result.skipped) +
                   " 件\n\n再度「コピー開始」を押すと、コピー済みの分は\n自動でスキップして続きから再開できます。");
    return;
  }
  m.copy.progress_value = m.copy.progress_max;
  const std::vector<RowId> mismatched = mark_mismatches(m);
  const std::uint64_t mismatches = mismatched.size();
  const std::uint64_t failures = result.errors.size() > mismatches ? result.errors.size() - mismatches : 0;
  // Unticked files are the user's choice, not caches or system files: counted apart.
  const std::uint64_t unticked = std::min(unticked_count(*m.project.refs), result.excluded);
  CollectResult shown = result;
  shown.excluded -= unticked;
  const ApartCounts apart = count_apart(m);
  shown.missing -= std::min(apart.total(), shown.missing);
  m.summary = "完了 — " + counts_text(shown) + apart_text(apart, "");
  if (unticked > 0) m.summary += " / チェックなし " + count(unticked);
  if (result.verification) m.summary += " / 検証 " + count(result.verification->verified);
  if (mismatches > 0) m.summary += " / 検証エラー " + count(mismatches);
  if (failures > 0) m.summary += " / エラー " + count(failures);
  if (mismatches + failures > 0) {
    m.copy.failed = true;
    m.copy.progress_text = "完了 — エラー " + count(mismatches + failures) + " 件";
  }
  std::string text = "コピー完了: " + count(result.copied) + " 件\nスキップ(コピー済み): " + count(result.skipped) +
                     " 件\n見つからない: " + count(shown.missing) + " 件";
  if (unticked > 0) text += "\nチェックなし: " + count(unticked) + " 件";
  if (result.verification) text += "\n検証済み: " + count(result.verification->verified) + " 件";
  if (mismatches > 0) text += "\n検証エラー(ハッシュ不一致): " + count(mismatches) + " 件" + names_of(m, mismatched);
  if (!result.relinked_prproj.empty()) text += "\n\nリンク済みプロジェクト:\n" + result.relinked_prproj;
  if (!result.report_path.empty()) text += "\n\nレポート:\n" + result.report_path;
  if (failures > 0) text += "\n\nエラー " + count(failures) + " 件 — レポート参照";
  show_state_before_box(m);
  const std::string folder = result.report_path.empty() ? std::string() : local_parent(result.report_path);
  if (mismatches > 0) {
    if (!folder.empty() && m.prompts.open_folder) m.prompts.open_folder(folder);
    offer_copy_again(m, mismatched, text);
    return;
  }
  (failures > 0 ? m.prompts.warning : m.prompts.info)(text);
  if (!folder.empty() && m.prompts.open_folder) m.prompts.open_folder(folder);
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
  // The destination must take files before the run starts, or every row would fail one by one.
  const CopyIo& io = m.copy.options.io != nullptr ? *m.copy.options.io : system_copy_io();
  if (const std::optional<std::string> problem = destination_problem(dest, io)) {
    show_run_failure(m, *problem);
    return;
  }
  // The previous run has put its last message; its thread is ending or has ended.
  if (m.copy.worker.joinable()) m.copy.worker.join();

  // Each run starts from clean marks: a row this run does not reach shows its record again.
  for (Row& row : m.list.rows.rows) clear_outcome(row);
  m.copy.running = true;
  m.copy.failed = false;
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
              .project_text = m.project.text,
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
    const std::string_view text = job.project_text ? std::string_view(*job.project_text) : std::string_view();
    last.result = collect_files(job.prproj, job.dest, *job.refs, text, job.was_gzip, options);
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
        show_run_failure(m, "エラー: " + message.text);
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
  if (m.prompts.question) {
    m.copy.asking_to_close = true;
    const bool stop = m.prompts.question(
        "コピー中です。コピーを停止してウィンドウを閉じますか?\n(書きかけのファイルは片付けてから閉じます)");
    m.copy.asking_to_close = false;
    // The run ended while the window asked: the question was closed, the window stays.
    if (!stop || !m.copy.running) return false;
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
