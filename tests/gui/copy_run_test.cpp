// Collection from the window: button phases, row states, stop, resume, errors, sorting during a run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <thread>

#include "core/collect/copy_file.h"
#include "core/messages.h"
#include "core/util/errors.h"
#include "core/util/paths.h"
#include "gui/ref_table_model.h"
#include "gui_support.h"
#include "support/test_support.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::Volume;
using testing::wait_until;
using testing::WindowHarness;

// Every regular file below `folder`, with our temporary files counted separately.
std::size_t temp_files_below(const fs::path& folder) {
  std::size_t count = 0;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->path().filename().string().starts_with(TEMP_PREFIX)) ++count;
  }
  return count;
}

// The status text and the colour of the row that shows `path`.
using Shown = std::pair<std::string, RowTag>;

Shown status_of(WindowHarness& h, const std::string& path) {
  for (const Row& row : h.model().list.rows.rows) {
    if (row.ref->path == path) return {std::string(status_text(row)), row_tag(row)};
  }
  return {"?", RowTag::none};
}

template <class Value>
Shown shown(Value value, RowTag tag) {
  return {std::string(to_text(value)), tag};
}

struct CopyFixture : ::testing::Test {
  Volume volume;
  WindowHarness h;
  std::vector<std::string> media;
  std::string dest;
  // A file of the destination as the window names it (with the system's separator).
  std::string in_dest(const std::string& name) const { return join_local(dest, name); }
  void SetUp() override {
    media = {volume.file("M/a.mov", 3000), volume.file("M/b.wav", 5000), volume.path("M/gone.mov"),
             volume.file("M/c.png", 7000)};
    h.scan(volume.project("Work/Edit.prproj", media));
    h.window->same_folder_box()->click();
    dest = volume.path("Out");
    h.model().destination.path = "  \"" + dest + "\" ";
    h.window->refresh();
  }
  bool run_to_end() {
    h.window->collect();
    return wait_until([&] { return !h.model().copy.running; });
  }
};

TEST_F(CopyFixture, RunMarksRowsAndEndsWithTheClosingBox) {
  h.window->collect();
  EXPECT_FALSE(h.window->scan_button()->isEnabled());
  EXPECT_FALSE(h.window->collect_button()->isEnabled());
  EXPECT_TRUE(h.window->stop_button()->isEnabled());
  ASSERT_TRUE(wait_until([&] { return !h.model().copy.running; }));
  EXPECT_TRUE(h.window->scan_button()->isEnabled());
  EXPECT_TRUE(h.window->collect_button()->isEnabled());
  EXPECT_FALSE(h.window->stop_button()->isEnabled());
  EXPECT_EQ(status_of(h, media[0]), shown(FileOutcome::copied, RowTag::done));
  EXPECT_EQ(status_of(h, media[2]), shown(RefStatus::missing, RowTag::missing));
  EXPECT_EQ(h.window->progress_bar()->value(), h.window->progress_bar()->maximum());
  EXPECT_EQ(h.model().summary, "完了 — コピー 3 / スキップ 0 / 見つからない 1 / 対象外 0");
  ASSERT_EQ(h.log.infos.size(), 1u);
  EXPECT_EQ(h.log.infos[0],
            "コピー完了: 3 件\nスキップ(コピー済み): 0 件\n見つからない: 1 件\n\nリンク済みプロジェクト:\n" +
                in_dest("Edit_collected.prproj") + "\n\nレポート:\n" + in_dest("Reelhaul_report.txt"));
  EXPECT_EQ(h.log.opened, std::vector<std::string>{dest});
  EXPECT_TRUE(fs::exists(dest + "/Video/a.mov"));
  EXPECT_TRUE(fs::exists(dest + "/Images/c.png"));

  // A second run skips everything and says so; without a relinked copy the box has no such piece.
  h.model().copy.options.make_relinked_copy = false;
  ASSERT_TRUE(run_to_end());
  EXPECT_EQ(status_of(h, media[1]), shown(FileOutcome::skipped, RowTag::done));
  EXPECT_EQ(h.log.infos[1], "コピー完了: 0 件\nスキップ(コピー済み): 3 件\n見つからない: 1 件\n\nレポート:\n" +
                                in_dest("Reelhaul_report.txt"));
  // Ticking a row that shows a result changes its mark and colour, not its status text.
  h.window->select_rows({0});
  h.window->tick_selected(false);
  EXPECT_EQ(status_of(h, media[0]), shown(FileOutcome::skipped, RowTag::excluded));
}

TEST_F(CopyFixture, AVerifiedRunMarksVerifiedRowsAndSealsTheDestination) {
  EXPECT_FALSE(h.window->verify_box()->isChecked());
  h.window->verify_box()->click();
  ASSERT_TRUE(h.model().copy.options.verify);
  ASSERT_TRUE(run_to_end());
  EXPECT_EQ(status_of(h, media[0]), Shown(std::string(OUTCOME_VERIFIED_TEXT), RowTag::done));
  EXPECT_EQ(status_of(h, media[1]), Shown(std::string(OUTCOME_VERIFIED_TEXT), RowTag::done));
  EXPECT_EQ(h.model().summary, "完了 — コピー 3 / スキップ 0 / 見つからない 1 / 対象外 0 / 検証 3");
  ASSERT_EQ(h.log.infos.size(), 1u);
  EXPECT_EQ(h.log.infos[0],
            "コピー完了: 3 件\nスキップ(コピー済み): 0 件\n見つからない: 1 件\n検証済み: 3 件\n\n"
            "リンク済みプロジェクト:\n" +
                in_dest("Edit_collected.prproj") + "\n\nレポート:\n" + in_dest("Reelhaul_report.txt"));
  EXPECT_TRUE(fs::exists(fs::path(dest) / "ascmhl" / "ascmhl_chain.xml"));

  // Found again and verified again; a run without the box shows the plain texts.
  ASSERT_TRUE(run_to_end());
  EXPECT_EQ(status_of(h, media[0]), Shown(std::string(OUTCOME_VERIFIED_TEXT), RowTag::done));
  h.window->verify_box()->click();
  ASSERT_TRUE(run_to_end());
  EXPECT_EQ(status_of(h, media[0]), shown(FileOutcome::skipped, RowTag::done));
  EXPECT_EQ(h.model().summary, "完了 — コピー 0 / スキップ 3 / 見つからない 1 / 対象外 0");
}

// The boxes' choices go with the run: without type folders the files land in the destination itself.
TEST_F(CopyFixture, AFlatRunCopiesIntoTheDestinationItself) {
  ASSERT_TRUE(h.window->by_type_box()->isChecked());
  h.window->by_type_box()->click();
  EXPECT_FALSE(h.model().copy.options.by_type);
  ASSERT_TRUE(run_to_end());
  EXPECT_EQ(status_of(h, media[0]), shown(FileOutcome::copied, RowTag::done));
  EXPECT_TRUE(fs::exists(dest + "/a.mov"));
  EXPECT_TRUE(fs::exists(dest + "/c.png"));
  EXPECT_FALSE(fs::exists(dest + "/Video"));
}

TEST_F(CopyFixture, RefusalsBeforeAnyRun) {
  h.model().destination.path = "   ";
  h.window->collect();
  EXPECT_EQ(h.log.warnings, std::vector<std::string>{"コピー先フォルダを指定してください。"});
  h.model().destination.path = dest;
  h.window->stop();  // no run yet: nothing happens
  EXPECT_FALSE(h.model().copy.cancel);
  // Nothing ticked: the button stays usable and asks whether to write only the report.
  h.window->tick_all(false);
  EXPECT_TRUE(h.window->collect_button()->isEnabled());
  h.log.answer = false;
  h.window->collect();
  ASSERT_EQ(h.log.questions.size(), 1u);
  EXPECT_EQ(h.log.questions[0],
            "コピー対象が選択されていません。\nレポートとリンク済み prproj コピーだけを書き出しますか?");
  EXPECT_FALSE(h.model().copy.running);
  EXPECT_FALSE(fs::exists(dest));
}

// Every reference missing (or nothing ticked): the report of what is missing, and the relinked
// copy if wanted, without copying anything.
TEST_F(CopyFixture, ReportWithoutCopyingAnything) {
  h.scan(volume.project("Work/Gone.prproj", {volume.path("M/gone.mov"), volume.path("M/gone2.wav")}));
  h.model().destination.path = dest;
  h.window->refresh();
  EXPECT_EQ(h.model().summary, "コピー対象 0/0 件 (0 B) / 見つからない 2 件 / 対象外 0 件");
  ASSERT_TRUE(h.window->collect_button()->isEnabled());
  h.model().copy.options.make_relinked_copy = false;
  ASSERT_TRUE(run_to_end());
  ASSERT_EQ(h.log.questions.size(), 1u);
  EXPECT_EQ(h.log.questions[0], "コピー対象が選択されていません。\nレポートだけを書き出しますか?");
  EXPECT_TRUE(fs::exists(dest + "/Reelhaul_report.txt"));
  EXPECT_FALSE(fs::exists(dest + "/Gone_collected.prproj"));
  EXPECT_FALSE(fs::exists(dest + "/Video"));
  ASSERT_EQ(h.log.infos.size(), 1u);
  EXPECT_EQ(h.log.infos[0], "コピー完了: 0 件\nスキップ(コピー済み): 0 件\n見つからない: 2 件\n\nレポート:\n" +
                                in_dest("Reelhaul_report.txt"));
}

// Unticked files are the user's choice: counted apart from caches and system files.
TEST_F(CopyFixture, UntickedFilesAreCountedApart) {
  h.window->select_rows({1});
  h.window->tick_selected(false);
  ASSERT_TRUE(run_to_end());
  EXPECT_EQ(h.model().summary, "完了 — コピー 2 / スキップ 0 / 見つからない 1 / 対象外 0 / チェックなし 1");
  ASSERT_EQ(h.log.infos.size(), 1u);
  EXPECT_TRUE(
      h.log.infos[0].starts_with("コピー完了: 2 件\nスキップ(コピー済み): 0 件\n見つからない: 1 件\n"
                                 "チェックなし: 1 件\n\n"))
      << h.log.infos[0];
}

TEST_F(CopyFixture, FailedFileShowsErrorAndTheRunGoesOn) {
  CopyIo io = system_copy_io();
  const CopyIo& real = system_copy_io();
  io.open_source = [&](const std::string& path) {
    if (path.ends_with("b.wav")) {
      errno = EACCES;
      return -1;
    }
    return real.open_source(path);
  };
  h.model().copy.options.io = &io;
  ASSERT_TRUE(run_to_end());
  EXPECT_EQ(status_of(h, media[1]), shown(FileOutcome::error, RowTag::error));
  EXPECT_EQ(status_of(h, media[3]), shown(FileOutcome::copied, RowTag::done));
  // The summary, the bar and the box (a warning) tell of the failure.
  EXPECT_EQ(h.model().summary, "完了 — コピー 2 / スキップ 0 / 見つからない 1 / 対象外 0 / エラー 1");
  EXPECT_TRUE(h.model().copy.failed);
  EXPECT_EQ(h.window->progress_bar()->format().toStdString(), "完了 — エラー 1 件");
  EXPECT_TRUE(h.log.infos.empty());
  ASSERT_EQ(h.log.warnings.size(), 1u);
  EXPECT_TRUE(h.log.warnings[0].ends_with("\n\nエラー 1 件 — レポート参照")) << h.log.warnings[0];

  // A run without failures shows the plain state again.
  h.model().copy.options.io = nullptr;
  ASSERT_TRUE(run_to_end());
  EXPECT_FALSE(h.model().copy.failed);
  ASSERT_EQ(h.log.infos.size(), 1u);
}

// A destination that cannot be created or written is refused before any row changes; the
// summary and the bar show the failure, and the box names the folder and the cause.
TEST_F(CopyFixture, AnUnwritableDestinationIsRefusedBeforeCopying) {
  ::reelhaul::testing::write_file(volume.path("Blocker"), "file");
  CopyIo refusing = system_copy_io();
  refusing.create_new = [](const std::string&) {
    errno = EACCES;
    return -1;
  };
  struct Case {
    std::string dest;
    const CopyIo* io;
    std::string cause;
  };
  const Case cases[] = {
      {dest, &refusing, error_text(EACCES)},                  // exists, not writable
      {dest + "/new/deeper", &refusing, error_text(EACCES)},  // to be created under it
      // a file above: named, as the path that is no folder
      {volume.path("Blocker/out"), nullptr, absolute_local(volume.path("Blocker")) + ": " + error_text(ENOTDIR)},
      {volume.path("Blocker"), nullptr, error_text(ENOTDIR)},  // a file itself
  };
  fs::create_directories(dest);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest);
    h.log.errors.clear();
    h.model().destination.path = c.dest;
    h.model().copy.options.io = c.io;
    h.window->collect();
    EXPECT_FALSE(h.model().copy.running);
    ASSERT_EQ(h.log.errors.size(), 1u);
    EXPECT_EQ(h.log.errors[0], "コピー先フォルダに書き込めません:\n" + c.dest + "\n原因: " + c.cause);
    EXPECT_TRUE(h.model().summary.starts_with("失敗 — コピー先フォルダに書き込めません: " + c.dest));
    EXPECT_EQ(h.window->progress_bar()->format().toStdString(), "失敗");
    EXPECT_EQ(h.window->progress_bar()->value(), 0);
    EXPECT_EQ(status_of(h, media[0]), shown(RefStatus::ok, RowTag::none));
    EXPECT_TRUE(h.window->collect_button()->isEnabled());
    EXPECT_TRUE(h.log.opened.empty());
  }
  EXPECT_FALSE(fs::exists(dest + "/new"));  // nothing was created
  EXPECT_TRUE(fs::is_empty(dest));          // and the trial file is gone

  // A run that fails as a whole once started: the same failed state, no folder opened.
  CopyIo failing_report = system_copy_io();
  failing_report.create_new = [](const std::string& path) {
    if (path.find("Reelhaul_report") != std::string::npos) {
      errno = ENOSPC;
      return -1;
    }
    return system_copy_io().create_new(path);
  };
  h.log.errors.clear();
  h.model().destination.path = dest;
  h.model().copy.options.io = &failing_report;
  ASSERT_TRUE(run_to_end());
  ASSERT_EQ(h.log.errors.size(), 1u);
  EXPECT_TRUE(h.log.errors[0].starts_with("エラー: ")) << h.log.errors[0];
  EXPECT_TRUE(h.model().summary.starts_with("失敗 — エラー: ")) << h.model().summary;
  EXPECT_EQ(h.window->progress_bar()->format().toStdString(), "失敗");
  EXPECT_TRUE(h.log.opened.empty());
}

// Holds the copy of one file in one of its writes (the first unless told) until released, so that
// a stop lands mid-file.
struct GatedIo {
  CopyIo io = system_copy_io();
  std::atomic<bool> holding{false};
  std::atomic<bool> released{false};
  explicit GatedIo(std::string gated_name, int held_write = 1) {
    io.copy_range = [](int, int, std::size_t) -> std::int64_t {
      errno = ENOSYS;
      return -1;
    };
    const CopyIo& real = system_copy_io();
    io.open_source = [this, gated_name, held_write, &real](const std::string& path) {
      writes_to_gate = path.ends_with(gated_name) ? held_write : 0;
      return real.open_source(path);
    };
    io.write = [this, &real](int fd, const char* data, std::size_t size) {
      if (writes_to_gate > 0 && --writes_to_gate == 0) {
        holding = true;
        while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      return real.write(fd, data, size);
    };
  }
  std::atomic<int> writes_to_gate{0};
};

// A big file's copy moves the bar and names the file while it is being copied, long before its end.
TEST_F(CopyFixture, ByteProgressMovesDuringABigFile) {
  const std::string big = volume.file("M/big.mxf", 3 * COPY_CHUNK_BYTES);
  h.scan(volume.project("Work/Edit2.prproj", {media[0], big}));
  h.model().destination.path = dest;
  GatedIo gated("big.mxf", 2);  // held after its first chunk
  h.model().copy.options.io = &gated.io;
  h.window->collect();
  ASSERT_TRUE(wait_until([&] { return gated.holding.load(); }));
  // The window shows the chunk within its 100 ms refresh.
  ASSERT_TRUE(wait_until(
      [&] { return h.window->summary_label()->text().toStdString().starts_with("コピー中 [2/2] big.mxf — 33% "); },
      2000))
      << h.window->summary_label()->text().toStdString();
  const QProgressBar& bar = *h.window->progress_bar();
  const double fraction = static_cast<double>(bar.value()) / bar.maximum();
  const double expected = (3000.0 + COPY_CHUNK_BYTES) / (3000.0 + 3 * COPY_CHUNK_BYTES);
  EXPECT_NEAR(fraction, expected, 0.01);
  EXPECT_TRUE(bar.isTextVisible());
  EXPECT_TRUE(bar.format().startsWith(QString::fromUtf8("8.0 MB / 24.0 MB (33%)"))) << bar.format().toStdString();
  gated.released = true;
  ASSERT_TRUE(wait_until([&] { return !h.model().copy.running; }));
  EXPECT_EQ(bar.value(), bar.maximum());
}

TEST_F(CopyFixture, StopMidFileCleansUpAndAStartResumes) {
  const std::string big = volume.file("M/big.mxf", 3 * COPY_CHUNK_BYTES);
  h.scan(volume.project("Work/Edit2.prproj", {media[0], big, media[3]}));
  h.model().destination.path = dest;
  GatedIo gated("big.mxf");
  h.model().copy.options.io = &gated.io;
  h.window->collect();
  ASSERT_TRUE(wait_until(
      [&] { return gated.holding.load() && status_of(h, big) == shown(FileOutcome::start, RowTag::copying); }));
  // Sorting during the run keeps the row updates on the right rows.
  h.window->sort_column(COL_NAME);
  h.window->stop();
  EXPECT_FALSE(h.window->stop_button()->isEnabled());
  EXPECT_FALSE(h.window->collect_button()->isEnabled());
  EXPECT_EQ(h.window->summary_label()->text().toStdString(), "停止中…(書きかけのファイルを片付けています)");
  gated.released = true;
  ASSERT_TRUE(wait_until([&] { return !h.model().copy.running; }));
  EXPECT_EQ(status_of(h, big), shown(RefStatus::ok, RowTag::none));
  EXPECT_EQ(status_of(h, media[3]), shown(RefStatus::ok, RowTag::none));  // not reached
  EXPECT_EQ(status_of(h, media[0]), shown(FileOutcome::copied, RowTag::done));
  EXPECT_EQ(temp_files_below(dest), 0u);
  EXPECT_FALSE(fs::exists(dest + "/Other/big.mxf"));
  EXPECT_FALSE(fs::exists(dest + "/Video/big.mxf"));
  ASSERT_EQ(h.log.infos.size(), 1u);
  EXPECT_TRUE(h.log.infos[0].starts_with("停止しました。\nコピー済み: 1 件 / スキップ: 0 件\n\n")) << h.log.infos[0];
  EXPECT_EQ(h.model().summary, "停止しました — コピー 1 / スキップ 0");
  EXPECT_TRUE(h.log.opened.empty());

  // Resume: what was copied is skipped, the rest is copied.
  h.model().copy.options.io = nullptr;
  ASSERT_TRUE(run_to_end());
  EXPECT_EQ(status_of(h, media[0]), shown(FileOutcome::skipped, RowTag::done));
  EXPECT_EQ(status_of(h, big), shown(FileOutcome::copied, RowTag::done));
  EXPECT_EQ(fs::file_size(dest + "/Video/big.mxf"), 3 * COPY_CHUNK_BYTES);
}

TEST_F(CopyFixture, ClosingTheWindowStopsTheRunAndWaitsForCleanup) {
  const std::string big = volume.file("M/big.mxf", 3 * COPY_CHUNK_BYTES);
  h.scan(volume.project("Work/Edit2.prproj", {big}));
  h.model().destination.path = dest;
  GatedIo gated("big.mxf");
  h.model().copy.options.io = &gated.io;
  h.window->collect();
  ASSERT_TRUE(wait_until([&] { return gated.holding.load(); }));
  // The window asks first; a no keeps it and the copy.
  h.log.answer = false;
  EXPECT_FALSE(h.window->close());
  ASSERT_EQ(h.log.questions.size(), 1u);
  EXPECT_TRUE(h.log.questions[0].starts_with("コピー中です。コピーを停止してウィンドウを閉じますか?"));
  EXPECT_TRUE(h.model().copy.running);
  EXPECT_TRUE(h.window->isVisible());
  h.log.answer = true;
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gated.released = true;
  });
  EXPECT_TRUE(h.window->close());
  release.join();
  EXPECT_FALSE(h.model().copy.worker.joinable());
  EXPECT_EQ(temp_files_below(dest), 0u);
  EXPECT_FALSE(fs::exists(dest + "/Video/big.mxf"));
  // The run has ended for the window too, and no box about it follows the closed window.
  EXPECT_FALSE(h.model().copy.running);
  QCoreApplication::processEvents();
  EXPECT_TRUE(h.log.infos.empty());
  EXPECT_TRUE(h.log.opened.empty());
}

// Behind the closing box the window shows the run's end already; a second run starts from clean
// row marks, and a scan afterwards clears the bar.
TEST_F(CopyFixture, TheWindowShowsTheEndBeforeTheBoxAndEachRunStartsClean) {
  std::vector<std::string> behind_box;
  h.log.on_box = [&] {
    behind_box.push_back(h.window->summary_label()->text().toStdString() +
                         (h.window->stop_button()->isEnabled() ? " [stop]" : ""));
  };
  ASSERT_TRUE(run_to_end());
  ASSERT_EQ(behind_box.size(), 1u);
  EXPECT_EQ(behind_box[0], "完了 — コピー 3 / スキップ 0 / 見つからない 1 / 対象外 0");
  EXPECT_EQ(status_of(h, media[3]), shown(FileOutcome::copied, RowTag::done));

  // Into another folder, stopped in its second file: the third shows no mark of the first run.
  const std::string big = volume.file("M/big.mxf", 3 * COPY_CHUNK_BYTES);
  h.scan(volume.project("Work/Edit2.prproj", {media[0], big, media[3]}));
  h.model().destination.path = dest;
  ASSERT_TRUE(run_to_end());
  h.model().destination.path = volume.path("Out2");
  GatedIo gated("big.mxf");
  h.model().copy.options.io = &gated.io;
  h.window->collect();
  ASSERT_TRUE(wait_until([&] { return gated.holding.load(); }));
  EXPECT_EQ(status_of(h, media[3]), shown(RefStatus::ok, RowTag::none));
  h.window->stop();
  gated.released = true;
  ASSERT_TRUE(wait_until([&] { return !h.model().copy.running; }));
  EXPECT_EQ(status_of(h, media[0]), shown(FileOutcome::copied, RowTag::done));
  EXPECT_EQ(status_of(h, media[3]), shown(RefStatus::ok, RowTag::none));
  EXPECT_EQ(behind_box.back(), "停止しました — コピー 1 / スキップ 0");

  // The bar told of that run; a scan of this or another project, empty or failing, clears it.
  h.model().copy.options.io = nullptr;
  const QProgressBar& bar = *h.window->progress_bar();
  const std::string empty = volume.project("Work/Empty.prproj", {});
  const std::string broken = volume.path("Work/Broken.prproj");
  ::reelhaul::testing::write_file(broken, "\x1f\x8b\x08\x00broken");
  for (const std::string& project : {volume.path("Work/Edit2.prproj"), empty, broken}) {
    SCOPED_TRACE(project);
    h.scan(volume.path("Work/Edit2.prproj"));
    h.model().destination.path = dest;
    ASSERT_TRUE(run_to_end());
    ASSERT_TRUE(bar.isTextVisible());
    h.scan(project);
    EXPECT_EQ(bar.value(), 0);
    EXPECT_FALSE(bar.isTextVisible());
  }
}

// A verified run that finds a copy different from its source names it in the row, the summary
// and the box (a warning), and offers to copy those files again.
TEST_F(CopyFixture, AVerifiedMismatchIsNamedAndCanBeCopiedAgain) {
  // The first write of b.wav's copy has one bit flipped, once.
  CopyIo flipping = system_copy_io();
  flipping.create_unnamed = nullptr;  // every copy made under its temporary name, b.wav's told apart by it
  std::atomic<int> target{-1};
  std::atomic<bool> flipped{false};
  flipping.create_new = [&](const std::string& path) {
    const int fd = system_copy_io().create_new(path);
    if (path.find("b.wav") != std::string::npos && !flipped) target = fd;
    return fd;
  };
  flipping.write = [&](int fd, const char* data, std::size_t size) -> std::int64_t {
    if (fd != target || flipped.exchange(true) || size == 0) return system_copy_io().write(fd, data, size);
    std::string bytes(data, size);
    bytes[0] = static_cast<char>(bytes[0] ^ 1);
    return system_copy_io().write(fd, bytes.data(), bytes.size());
  };
  h.model().copy.options.io = &flipping;
  h.window->verify_box()->click();
  h.log.take_offers = false;
  ASSERT_TRUE(run_to_end());
  EXPECT_EQ(status_of(h, media[1]), Shown(std::string(MISMATCH_TEXT), RowTag::error));
  EXPECT_EQ(status_of(h, media[0]), Shown(std::string(OUTCOME_VERIFIED_TEXT), RowTag::done));
  EXPECT_EQ(h.model().summary, "完了 — コピー 2 / スキップ 0 / 見つからない 1 / 対象外 0 / 検証 2 / 検証エラー 1");
  EXPECT_EQ(h.window->progress_bar()->format().toStdString(), "完了 — エラー 1 件");
  EXPECT_TRUE(h.log.infos.empty() && h.log.warnings.empty());
  ASSERT_EQ(h.log.offers.size(), 1u);
  EXPECT_NE(h.log.offers[0].find("\n検証済み: 2 件\n検証エラー(ハッシュ不一致): 1 件\n  b.wav\n"), std::string::npos)
      << h.log.offers[0];
  EXPECT_TRUE(h.log.offers[0].ends_with("\n\n検証で一致しなかった 1 件だけをもう一度コピーしますか?"));
  EXPECT_FALSE(h.model().copy.running);  // declined

  // Taken: a run of that file alone, which now matches.
  h.log.offers.clear();
  h.log.take_offers = true;
  flipped = false;
  target = -1;
  ASSERT_TRUE(run_to_end());  // mismatches again, and the offer starts the run of b.wav alone
  ASSERT_EQ(h.log.offers.size(), 1u);
  ASSERT_TRUE(wait_until([&] { return !h.model().copy.running; }));
  EXPECT_EQ(status_of(h, media[1]), Shown(std::string(OUTCOME_VERIFIED_TEXT), RowTag::done));
  EXPECT_EQ(h.cell(0, COL_CHECK), "☐");  // the others were left out of that run
  EXPECT_EQ(h.model().summary, "完了 — コピー 1 / スキップ 0 / 見つからない 1 / 対象外 0 / チェックなし 2 / 検証 1");
  EXPECT_FALSE(h.model().copy.failed);
  EXPECT_EQ(fs::file_size(dest + "/Audio/b.wav"), 5000u);
  // The relinked project that run wrote still names the copy the first run made and verified.
  const std::string relinked = ::reelhaul::testing::read_file(dest + "/Edit_collected.prproj");
  EXPECT_NE(relinked.find("<ActualMediaFilePath>" + join_local(in_dest("Video"), "a.mov") + "</ActualMediaFilePath>"),
            std::string::npos)
      << relinked;
  EXPECT_NE(relinked.find("<ActualMediaFilePath>" + join_local(in_dest("Audio"), "b.wav") + "</ActualMediaFilePath>"),
            std::string::npos)
      << relinked;
}

// A run that ends while the window asks whether to stop it and close: the question closes itself
// before the run's box, and the window stays.
TEST_F(CopyFixture, ARunEndingDuringTheCloseQuestionClosesTheQuestion) {
  const std::string big = volume.file("M/big.mxf", 3 * COPY_CHUNK_BYTES);
  h.scan(volume.project("Work/Edit2.prproj", {big}));
  h.model().destination.path = dest;
  GatedIo gated("big.mxf");
  h.model().copy.options.io = &gated.io;
  h.window->collect();
  ASSERT_TRUE(wait_until([&] { return gated.holding.load(); }));
  std::vector<std::string> seen;
  bool asking = false;
  Prompts& prompts = h.model().prompts;
  prompts.question = [&](const std::string&) {
    // The box's own event loop turns while it is open: the run goes on and ends.
    asking = true;
    gated.released = true;
    wait_until([&] { return !h.model().copy.running; });
    asking = false;
    seen.push_back("answered");
    return false;
  };
  prompts.close_question = [&] { seen.push_back(asking ? "question closed" : "nothing to close"); };
  prompts.info = [&](const std::string&) { seen.push_back("finish box"); };
  EXPECT_FALSE(h.window->close());
  EXPECT_EQ(seen, (std::vector<std::string>{"question closed", "finish box", "answered"}));
  EXPECT_TRUE(h.window->isVisible());
  EXPECT_TRUE(h.model().summary.starts_with("完了 — コピー 1 ")) << h.model().summary;
  // A question of the window's own closing is no more; closing now asks nothing.
  seen.clear();
  EXPECT_TRUE(h.window->close());
  EXPECT_TRUE(seen.empty());
}

// The same with the window's own question box on the (offscreen) screen.
TEST(GuiCloseQuestion, TheWindowsOwnQuestionBoxClosesWhenTheRunEnds) {
  Volume volume;
  const std::string big = volume.file("M/big.mxf", 3 * COPY_CHUNK_BYTES);
  MainWindow window;
  std::vector<std::string> infos;
  window.model().prompts.info = [&](const std::string& text) { infos.push_back(text); };
  window.model().prompts.open_folder = [](const std::string&) {};
  window.show();
  window.model().project.path = volume.project("Work/Edit.prproj", {big});
  window.scan();
  ASSERT_TRUE(wait_until([&] { return !window.model().project.scanning; }));
  set_same_folder(window.model(), false);
  window.model().destination.path = volume.path("Out");
  GatedIo gated("big.mxf");
  window.model().copy.options.io = &gated.io;
  window.collect();
  ASSERT_TRUE(wait_until([&] { return gated.holding.load(); }));
  bool question_seen = false;
  QTimer::singleShot(50, [&] {
    question_seen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
    gated.released = true;
  });
  EXPECT_FALSE(window.close());  // returns once the question has closed itself
  EXPECT_TRUE(question_seen);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_FALSE(window.model().copy.running);
  EXPECT_EQ(infos.size(), 1u);
  EXPECT_TRUE(window.isVisible());
}

}  // namespace
}  // namespace reelhaul
