#include <algorithm>
#include <exception>
#include <limits>
#include <thread>

#include "core/paths.h"
#include "gui/window_model.h"

namespace reelhaul {

namespace {

void end_run_buttons(WindowModel& m) {
  m.state.busy = false;
  m.btn_scan = true;
  m.btn_collect = true;
  m.btn_stop = false;
}

void show_file_outcome(WindowModel& m, const CopyMessage& message) {
  const std::optional<RowId> item = m.rows.row_of(message.ref);
  if (!item) return;
  Row& row = m.rows.rows[*item];
  const std::string& outcome = message.text;
  if (outcome == "start") {
    row.cells[COL_STATUS] = "コピー中…";
    row.tag = TAG_COPYING;
    m.scroll_to = *item;
  } else if (outcome == "copied" || outcome == "skipped") {
    // A verified run has compared the file with its source by hash, whether copied or found there.
    row.cells[COL_STATUS] = m.state.verify ? "✓ 検証済み" : outcome == "copied" ? "✓ コピー済み" : "✓ 済み(同一)";
    row.tag = TAG_DONE;
  } else if (outcome == "error") {
    row.cells[COL_STATUS] = "エラー";
    row.tag = TAG_ERROR;
  } else if (outcome == "cancelled") {
    row.cells[COL_STATUS] = "OK";
    row.tag = TAG_NONE;
  }
}

void finish_run(WindowModel& m, const CollectResult& result) {
  end_run_buttons(m);
  const auto count = [](std::uint64_t n) { return std::to_string(n); };
  if (result.cancelled) {
    m.var_summary = "停止しました — コピー " + count(result.copied) + " / スキップ " + count(result.skipped);
    m.prompts.info("停止しました。\nコピー済み: " + count(result.copied) + " 件 / スキップ: " + count(result.skipped) +
                   " 件\n\n再度「コピー開始」を押すと、コピー済みの分は\n自動でスキップして続きから再開できます。");
    return;
  }
  m.var_summary = "完了 — コピー " + count(result.copied) + " / スキップ " + count(result.skipped) +
                  " / 見つからない " + count(result.missing) + " / 対象外 " + count(result.excluded);
  if (result.verification) m.var_summary += " / 検証 " + count(result.verification->verified);
  std::string text = "コピー完了: " + count(result.copied) + " 件\nスキップ(コピー済み): " + count(result.skipped) +
                     " 件\n見つからない: " + count(result.missing) + " 件";
  if (result.verification) text += "\n検証済み: " + count(result.verification->verified) + " 件";
  if (!result.relinked_prproj.empty()) text += "\n\nリンク済みプロジェクト:\n" + result.relinked_prproj;
  if (!result.errors.empty()) text += "\n\nエラー " + count(result.errors.size()) + " 件 — レポート参照";
  m.prompts.info(text);
  if (!result.report_path.empty() && m.prompts.open_folder) {
    m.prompts.open_folder(local_parent(result.report_path));
  }
}

}  // namespace

void do_collect(WindowModel& m) {
  if (m.state.refs->empty()) return;
  const std::string dest = trim_field(m.var_dest);
  if (dest.empty()) {
    m.prompts.warning("コピー先フォルダを指定してください。");
    return;
  }
  const bool any_target = std::any_of(m.state.refs->begin(), m.state.refs->end(), [](const MediaRef& ref) {
    return ref.status == STATUS_OK && !ref.user_skip;
  });
  if (!any_target) {
    m.prompts.warning("コピー対象が選択されていません。");
    return;
  }
  // The previous run has put its last message; its thread is ending or has ended.
  if (m.worker_thread.joinable()) m.worker_thread.join();

  m.state.busy = true;
  m.state.cancel = std::make_shared<CancelFlag>();
  m.state.verify = m.var_verify;
  m.btn_scan = false;
  m.btn_collect = false;
  m.btn_stop = true;
  m.progress_value = 0;
  m.worker_thread = std::thread(worker, m.state.prproj, dest, m.state.refs, m.state.xml.value_or(std::string()),
                                m.state.gzip, m.var_bytype, m.var_relink, m.var_verify, m.state.cancel, std::ref(m.q),
                                m.io);
}

void worker(std::string prproj, std::string dest, std::shared_ptr<MediaRefList> refs, std::string xml, bool gzip,
            bool by_type, bool relink, bool verify, std::shared_ptr<CancelFlag> cancel, MessageQueue<CopyMessage>& q,
            const CopyIo* io) {
  CollectOptions options;
  options.io = io;
  options.by_type = by_type;
  options.make_relinked_copy = relink;
  options.verify = verify;
  options.cancel = cancel.get();
  options.progress = [&q](std::uint64_t done, std::uint64_t total, std::string_view name) {
    CopyMessage message;
    message.kind = CopyMessage::Kind::progress;
    message.done = done;
    message.total = total;
    message.text = name;
    q.put(std::move(message));
  };
  options.on_file = [&q](MediaRef& ref, std::string_view outcome) {
    CopyMessage message;
    message.kind = CopyMessage::Kind::file;
    message.ref = &ref;
    message.text = outcome;
    q.put(std::move(message));
  };
  CopyMessage last;
  try {
    last.kind = CopyMessage::Kind::done;
    last.result = collect_files(prproj, dest, *refs, xml, gzip, options);
  } catch (const std::exception& failure) {
    last.kind = CopyMessage::Kind::error;
    last.text = failure.what();
  } catch (...) {
    last.kind = CopyMessage::Kind::error;
    last.text = "不明なエラー";
  }
  q.put(std::move(last));
}

bool poll_queue(WindowModel& m) {
  while (std::optional<CopyMessage> message = m.q.try_take()) {
    switch (message->kind) {
      case CopyMessage::Kind::progress:
        m.progress_max = static_cast<int>(std::min<std::uint64_t>(std::max<std::uint64_t>(message->total, 1),
                                                                  std::numeric_limits<int>::max()));
        m.progress_value = static_cast<int>(std::min<std::uint64_t>(message->done, m.progress_max));
        m.var_summary = "コピー中 [" + std::to_string(message->done) + "/" + std::to_string(message->total) + "] " +
                        message->text;
        break;
      case CopyMessage::Kind::file:
        show_file_outcome(m, *message);
        break;
      case CopyMessage::Kind::done:
        finish_run(m, message->result);
        return false;
      case CopyMessage::Kind::error:
        end_run_buttons(m);
        m.prompts.error("エラー: " + message->text);
        return false;
    }
  }
  return true;
}

void do_stop(WindowModel& m) {
  if (!m.state.cancel) return;
  m.state.cancel->set();
  m.btn_stop = false;
  m.var_summary = "停止中…(書きかけのファイルを片付けています)";
}

void stop_and_wait(WindowModel& m) {
  if (m.state.cancel) m.state.cancel->set();
  if (m.worker_thread.joinable()) m.worker_thread.join();
}

}  // namespace reelhaul
