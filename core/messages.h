#pragma once
// The texts users see for the domain's values: a reference's status, a file's outcome during a
// collection, the notes a record carries. Every layer (console, report, window) and every test
// takes them from here, so a text is changed in one place and no layer compares display texts.
#include <string>
#include <string_view>

#include "core/fs/volume_rules.h"
#include "core/media_ref.h"

namespace reelhaul {

// A reference's status, as the list, the console and the report show it.
constexpr std::string_view to_text(RefStatus status) noexcept {
  switch (status) {
    case RefStatus::ok: return "OK";
    case RefStatus::missing: return "見つからない";
    case RefStatus::excluded: return "対象外";
  }
  return {};
}

// The mark before a reference in the console's list.
constexpr std::string_view status_mark(RefStatus status) noexcept {
  switch (status) {
    case RefStatus::ok: return "○";
    case RefStatus::missing: return "×";
    case RefStatus::excluded: return "－";
  }
  return {};
}

// What the window's status column shows for a file once the copy has reported on it. A stopped
// file shows its status again.
constexpr std::string_view to_text(FileOutcome outcome) noexcept {
  switch (outcome) {
    case FileOutcome::start: return "コピー中…";
    case FileOutcome::copied: return "✓ コピー済み";
    case FileOutcome::skipped: return "✓ 済み(同一)";
    case FileOutcome::error: return "エラー";
    case FileOutcome::cancelled: return to_text(RefStatus::ok);
  }
  return {};
}

// Why a collected file has its destination, as the report says it; empty where its own name was
// free. `verified`: the run compared hashes as well.
constexpr std::string_view to_text(DestReason reason, bool verified) noexcept {
  switch (reason) {
    case DestReason::own_name: return {};
    case DestReason::earlier_copy:
      return verified ? "判定: 名前・サイズ・更新日時・ハッシュが一致" : "判定: 名前・サイズ・更新日時が一致";
    case DestReason::same_source: return "判定: 同じファイルをこの実行でコピー済み";
    case DestReason::numbered_other: return "番号付きの名前: 同名の別のファイルがコピー先にあるため";
    case DestReason::numbered_run: return "番号付きの名前: 同名の別のファイルをこの実行でコピーするため";
  }
  return {};
}

// A kind of file system, as messages name it.
constexpr std::string_view to_text(VolumeKind kind) noexcept {
  switch (kind) {
    case VolumeKind::fat: return "FAT";
    case VolumeKind::exfat: return "exFAT";
    case VolumeKind::ntfs: return "NTFS";
    case VolumeKind::apple: return "APFS/HFS+";
    case VolumeKind::smb: return "SMB";
    case VolumeKind::nfs: return "NFS";
    case VolumeKind::local_posix: return "ローカル";
    case VolumeKind::unknown: return "不明";
  }
  return {};
}

// Notes on a collected file whose name the destination's file system refused as it was, and on
// read-only sources whose copies cannot keep the flag.
inline constexpr std::string_view NOTE_NAME_MAPPED = "名前を変更: コピー先のファイルシステムで使えない名前のため";
inline constexpr std::string_view READ_ONLY_NOT_KEPT_TEXT =
    "※ コピー先のファイルシステムは読み取り専用の属性を保持できません (読み取り専用のファイル ";

// Failures of one file or of a whole collection; each follows the path it names and ": ".
inline constexpr std::string_view FOLDER_BUSY_TEXT = "別のコピーがこのフォルダで実行中です";
inline constexpr std::string_view NAME_HELD_BY_OTHER_FILE_TEXT = "同名の別のファイルがあります";
inline constexpr std::string_view PROJECT_NOT_REPLACED_TEXT = "プロジェクトファイル自身は上書きできません";
inline constexpr std::string_view SOURCE_CHANGED_TEXT = "コピー中に元のファイルが変更されました";
inline constexpr std::string_view NOTE_VERIFY_MISMATCH = "検証エラー: ハッシュが一致しません";
inline constexpr std::string_view MODIFIED_TIME_UNREADABLE_TEXT = "更新日時を読めません";
inline constexpr std::string_view MANIFEST_UNREADABLE_TEXT = "読み込めません";
inline constexpr std::string_view MANIFEST_NOT_MHL_TEXT = "ASC MHL を読めません: ";  // followed by the cause
inline constexpr std::string_view MANIFEST_EXISTS_TEXT = "既にあります";
// A file larger than the destination's file system holds (`limit` its largest file in bytes).
std::string too_large_text(VolumeKind kind, std::uint64_t limit);
// A collection whose copies need more than the destination's free space.
std::string not_enough_space_text(std::uint64_t needed, std::uint64_t free);
// The bytes a collection would copy beside the destination's free space (unset: unknown).
std::string space_needed_text(std::uint64_t bytes, std::uint64_t files, const std::optional<std::uint64_t>& free);
// An image sequence of which `frames` frames failed.
std::string frames_failed_text(std::uint64_t frames);

// A project's or relinked copy's gzip data that cannot be read or written.
inline constexpr std::string_view GZIP_DAMAGED_TEXT = "gzip データが壊れています";
inline constexpr std::string_view GZIP_TRUNCATED_TEXT = "gzip データが途中で切れています";
inline constexpr std::string_view GZIP_TRAILING_TEXT = "gzip データの後ろに余分なデータがあります";
inline constexpr std::string_view GZIP_NO_MEMORY_TEXT = "gzip データの展開に必要なメモリを確保できません";
inline constexpr std::string_view GZIP_CRC_MISMATCH_TEXT = " (CRC-32 が一致しません)";
inline constexpr std::string_view GZIP_LENGTH_MISMATCH_TEXT = " (長さが一致しません)";
inline constexpr std::string_view GZIP_CANNOT_START_TEXT = "gzip 圧縮を開始できません";
inline constexpr std::string_view GZIP_FAILED_TEXT = "gzip 圧縮に失敗しました";
inline constexpr std::string_view GZIP_COMPRESS_NO_MEMORY_TEXT = "gzip 圧縮に必要なメモリを確保できません";
inline constexpr std::string_view BYTES_UNIT_TEXT = " バイト";
// The inflated text would pass its limit (`limit` as the user reads it: "4 GiB").
std::string inflated_too_large_text(const std::string& limit);

// The report's lines (core/collect/report.h builds it).
inline constexpr std::string_view REPORT_TITLE_SUFFIX = "レポート";
inline constexpr std::string_view REPORT_PROJECT_LABEL = "プロジェクト: ";
inline constexpr std::string_view REPORT_DESTINATION_LABEL = "コピー先    : ";
inline constexpr std::string_view REPORT_INTERRUPTED_TEXT = "※ ユーザー操作により中断されました";
inline constexpr std::string_view REPORT_UNUSED_HEADING = "--- 未使用の参照";
inline constexpr std::string_view REPORT_UNUSED_SEQUENCES = " (シーケンス:";
inline constexpr std::string_view REPORT_SEQUENCES_HEADING = "--- 連番画像 ---";
inline constexpr std::string_view REPORT_RENAMED_HEADING = "--- 名前を変えて集めたファイル ---";
inline constexpr std::string_view REPORT_ERRORS_HEADING = "--- エラー ---";
inline constexpr std::string_view REPORT_VERIFY_HEADING = "--- 検証 (ASC MHL) ---";
inline constexpr std::string_view REPORT_MANIFEST_LABEL = "マニフェスト: ";
inline constexpr std::string_view REPORT_UNRECORDED_LABEL = "マニフェストに記録できない名前: ";
inline constexpr std::string_view REPORT_SEAL_INCOMPLETE_TEXT = "※ 記録できないファイルがあるため、封印は不完全です";
inline constexpr std::string_view REPORT_MISSING_FRAME_LABEL = "欠落: ";
// An image sequence's line in the report: the frames found and those the project states.
std::string report_sequence_text(const MediaRef& ref, std::uint64_t stated_frames);
// What became of a sequence's frames.
std::string report_frame_counts_text(std::uint64_t copied, std::uint64_t skipped, std::uint64_t failed);
// Frames missing beyond those named.
std::string report_more_missing_text(std::uint64_t frames);
// A verified run's counts.
std::string report_verified_text(std::uint64_t verified, std::uint64_t mismatches);

// A copied or skipped file of a verified run: compared with its source by hash.
inline constexpr std::string_view OUTCOME_VERIFIED_TEXT = "✓ 検証済み";

// Notes on a record (the report prints them in parentheses).
inline constexpr std::string_view NOTE_CACHE_FILE = "キャッシュ/プレビューファイル";
inline constexpr std::string_view NOTE_SYSTEM_AREA = "システム/キャッシュ領域";
inline constexpr std::string_view NOTE_NOT_FOUND = "元の場所にファイルがありません";
inline constexpr std::string_view NOTE_ALREADY_COPIED = "コピー済み(同名・同サイズ)";
inline constexpr std::string_view NOTE_COPY_FAILED_PREFIX = "コピー失敗: ";  // followed by the cause
inline constexpr std::string_view NOTE_RELINKED_BY_SEARCH = "PC内検索で再リンク";
// The report's note on a present reference the user unticked.
inline constexpr std::string_view NOTE_UNTICKED = "チェック解除により除外";

// The one line said when the project's structure could not be read: the scan and the collection
// go on from the text alone.
inline constexpr std::string_view STRUCTURE_UNAVAILABLE_TEXT =
    "シーケンス情報を読み取れませんでした（テキストのみで走査）";
// The report's note on a present reference left out because no chosen sequence uses it.
inline constexpr std::string_view NOTE_UNUSED = "シーケンスで未使用のため除外";
// The notes on a present reference that the proxy choice leaves out (--no-proxies, --proxies-only).
inline constexpr std::string_view NOTE_PROXY_LEFT_OUT = "プロキシのため除外";
inline constexpr std::string_view NOTE_NOT_A_PROXY = "プロキシではないため除外";
// The report's sections on what an effect names: looks and LUTs whose parameter the relinked copy
// could not rewrite, and the fonts of texts and templates (installed on a machine, not collected).
inline constexpr std::string_view REPORT_RELINK_BY_HAND_HEADING =
    "--- 手動で再リンクが必要なファイル (Lumetri のルック/LUT) ---";
inline constexpr std::string_view REPORT_FONTS_HEADING =
    "--- 使用フォント (コピーしません。移行先にインストールしてください) ---";

// An image sequence in the listing and the report: "連番 120 フレーム / 35.2 MB", with
// " / 欠落 3 フレーム" when frames of the run are not on disk.
std::string image_sequence_text(const MediaRef& ref);

// A camera file with the files that belong with it, in the listing and the report: "3 ファイル /
// 1.2 GB", with " / 欠落 1 ファイル: NAME, …" when parts of its span are not on disk.
std::string clip_files_text(const MediaRef& ref);

// The line that follows "the window cannot be opened", pointing to the console run.
inline constexpr std::string_view CONSOLE_RUN_HINT =
    "コンソールで使うには .prproj ファイルとオプションを指定してください (例: reelhaul PROJECT.prproj --scan-only)。";

// A collection's counts as the report, the console and the window state them:
// "コピー 3 / スキップ 0 / 見つからない 1 / 対象外 2".
std::string counts_text(std::uint64_t copied, std::uint64_t skipped, std::uint64_t missing, std::uint64_t excluded);

// The console's lines around a dry run's collection: before it, and under its counts, which say
// what a run would copy although nothing was.
inline constexpr std::string_view DRY_RUN_TEXT = "(dry-run: 実際のコピーは行いません)";
inline constexpr std::string_view DRY_RUN_DONE_TEXT = "(dry-run: ファイルはコピーされていません)";

// After Effects projects (core/scan/aep_project.h): why one cannot be read, and where a failure
// stands. The file is then collected as it is, its footage not listed.
inline constexpr std::string_view AEP_UNREADABLE_TEXT = "After Effects プロジェクトを読めません: ";  // then the cause
inline constexpr std::string_view AEP_NOT_RIFX_TEXT = "RIFX 形式ではありません";
inline constexpr std::string_view AEP_TRUNCATED_TEXT = "チャンクがファイルの終わりを越えています";
inline constexpr std::string_view AEP_TOO_DEEP_TEXT = "チャンクの入れ子が深すぎます";
inline constexpr std::string_view AEP_BAD_ALIAS_TEXT = "素材のパス (alas) を JSON として読めません";
inline constexpr std::string_view AEP_CHANGED_TEXT = "スキャンの後で内容が変わりました";
// Before the name of an .aep's footage in the window's list, which shows it under the .aep.
inline constexpr std::string_view AEP_FOOTAGE_MARK = "└ ";
// The cause followed by where it stands: "…(位置 1420)".
std::string aep_failure_text(std::string_view cause, std::uint64_t offset);

}  // namespace reelhaul
