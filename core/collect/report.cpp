/*
 * Turns the outcome of a collection into a plain-text report and keeps it in the destination root.
 * build_report only reads its arguments and assembles the whole text in memory: a header, a block
 * for each reference, then the sections the result calls for. write_report compares that text with
 * what already stands at the report's name and writes only when they differ. The text therefore
 * has to follow from the arguments alone: a time of day in it, for instance, would make an
 * unchanged rerun write the file again.
 */
#include "core/collect/report.h"

#include <algorithm>

#include "core/collect/atomic_write.h"
#include "core/collect/earlier_copy.h"
#include "core/messages.h"
#include "core/scan/image_sequence.h"
#include "core/scan/project_structure.h"
#include "core/util/app_info.h"
#include "core/util/paths.h"

namespace reelhaul {
namespace {

// Asked only about a reference that proxy_choice_takes has refused, so a choice that refuses
// nothing needs no note here.
std::string_view proxy_choice_note(ProxyChoice choice) {
  return choice == ProxyChoice::only ? NOTE_NOT_A_PROXY : NOTE_PROXY_LEFT_OUT;
}

constexpr std::string_view LINE_END = "\r\n";
constexpr std::string_view INDENT = "     ";

void line(std::string& out, std::string_view text) {
  out += text;
  out += LINE_END;
}

}  // namespace

// Reads what the run left in `refs` and `result`, so it belongs after the step that fills them: an
// error or verification added later is not in the text. Each section walks `refs` anew and so
// keeps its order.
std::string build_report(const std::string& prproj_path, const std::string& dest_root, const MediaRefList& refs,
                         const CollectResult& result) {
  std::string out;
  line(out, std::string(APP_NAME) + " v" + std::string(VERSION) + "(" + std::string(AUTHOR) + ")" +
                std::string(REPORT_TITLE_SUFFIX));
  line(out, std::string(REPORT_PROJECT_LABEL) + prproj_path);
  line(out, std::string(REPORT_DESTINATION_LABEL) + dest_root);
  line(out, counts_text(result));
  if (result.cancelled) line(out, REPORT_INTERRUPTED_TEXT);
  line(out, std::string(70, '='));
  line(out, "");
  // False for every reference when the run was not limited to used media; is_used is then not even
  // asked.
  const auto unused = [&](const MediaRef& ref) { return result.used_only && !is_used(ref, result.sequences); };
  for (const MediaRef& ref : refs) {
    // The three reasons exclude one another, the first that applies winning: a reference both
    // unticked and unused gets only the unticked note. They apply to status ok alone, so any other
    // status is shown as it is.
    const bool unticked = ref.status == RefStatus::ok && ref.user_skip;
    const bool left_unused = ref.status == RefStatus::ok && !ref.user_skip && unused(ref);
    const bool left_by_proxies =
        ref.status == RefStatus::ok && !ref.user_skip && !left_unused && !proxy_choice_takes(result.proxies, ref);
    const RefStatus status = unticked || left_unused || left_by_proxies ? RefStatus::excluded : ref.status;
    line(out, "[" + std::string(to_text(status)) + "] " + ref.path);
    if (ref.sequence) line(out, std::string(INDENT) + "(" + image_sequence_text(ref) + ")");
    if (ref.clip_files) line(out, std::string(INDENT) + "(" + clip_files_text(ref) + ")");
    if (!ref.dest.empty()) {
      line(out, std::string(INDENT) + "-> " + ref.dest);
      // An empty reason gives no line. A sequence gets none either: its frames are counted in a
      // section of their own below.
      const std::string_view reason = to_text(ref.dest_reason, result.verification.has_value());
      if (!reason.empty() && !ref.sequence) line(out, std::string(INDENT) + "(" + std::string(reason) + ")");
      if (ref.name_mapped) line(out, std::string(INDENT) + "(" + std::string(NOTE_NAME_MAPPED) + ")");
    }
    if (!ref.note.empty()) line(out, std::string(INDENT) + "(" + ref.note + ")");
    if (unticked) line(out, std::string(INDENT) + "(" + std::string(NOTE_UNTICKED) + ")");
    if (left_unused) line(out, std::string(INDENT) + "(" + std::string(NOTE_UNUSED) + ")");
    if (left_by_proxies) line(out, std::string(INDENT) + "(" + std::string(proxy_choice_note(result.proxies)) + ")");
  }
  if (result.used_only) {
    line(out, "");
    std::string heading(REPORT_UNUSED_HEADING);
    // With sequences A and B the heading gains REPORT_UNUSED_SEQUENCES, then " A B" and ")"; with
    // or without them it ends in " ---".
    if (!result.sequences.empty()) {
      heading += REPORT_UNUSED_SEQUENCES;
      for (const std::string& name : result.sequences) heading += " " + name;
      heading += ")";
    }
    line(out, heading + " ---");
    for (const MediaRef& ref : refs) {
      // Wider than the unused note above: unticked references and those with a status other than
      // ok are listed too.
      if (unused(ref)) line(out, ref.path);
    }
  }
  // Holds the heading back until the first sequence turns up, so a project without any gets no
  // empty section. The two flags further down work alike.
  bool any_sequence = false;
  for (const MediaRef& ref : refs) {
    if (!ref.sequence) continue;
    if (!any_sequence) {
      line(out, "");
      line(out, REPORT_SEQUENCES_HEADING);
      any_sequence = true;
    }
    const ImageSequence& sequence = *ref.sequence;
    line(out, ref.path);
    line(out, std::string(INDENT) + report_sequence_text(ref, sequence.stated_frames));
    std::uint64_t copied = 0, skipped = 0, failed = 0;
    for (const MediaRef& frame : sequence.frames) {
      // Tested first because it is a note as well: after the next test it would count as failed. A
      // frame with neither note nor destination is counted nowhere, so the three numbers can add
      // up to less than the frames.
      if (frame.note == NOTE_ALREADY_COPIED) {
        ++skipped;
      } else if (!frame.note.empty()) {
        ++failed;
      } else if (!frame.dest.empty()) {
        ++copied;
      }
    }
    line(out, std::string(INDENT) + report_frame_counts_text(copied, skipped, failed));
    for (const std::string& name : sequence.missing)
      line(out, std::string(INDENT) + std::string(REPORT_MISSING_FRAME_LABEL) + name);
    // The list may name fewer frames than are missing: 120 missing with 50 named reports 70 more.
    // The comparison also keeps the unsigned subtraction from wrapping round.
    if (sequence.missing_count > sequence.missing.size()) {
      line(out, std::string(INDENT) + report_more_missing_text(sequence.missing_count - sequence.missing.size()));
    }
  }
  bool any_mapped = false;
  for (const MediaRef& ref : refs) {
    if (!ref.name_mapped || ref.dest.empty()) continue;
    if (!any_mapped) {
      line(out, "");
      line(out, REPORT_RENAMED_HEADING);
      any_mapped = true;
    }
    line(out, std::string(base_name(ref.path)) + " -> " + std::string(base_name(ref.dest)));
  }
  // A look collected where the relinked copy could not rewrite the parameter that names it.
  bool any_by_hand = false;
  for (const MediaRef& ref : refs) {
    // One value that cannot be rewritten is enough, even beside others that can. Without a
    // relinked copy there is nothing to mend by hand, so the reference is passed over below.
    const bool by_hand =
        std::any_of(ref.encoded.begin(), ref.encoded.end(), [](const EncodedPath& value) { return !value.rewritable; });
    if (!by_hand || ref.dest.empty() || result.relinked_prproj.empty()) continue;
    if (!any_by_hand) {
      line(out, "");
      line(out, REPORT_RELINK_BY_HAND_HEADING);
      any_by_hand = true;
    }
    line(out, ref.path + " -> " + ref.dest);
  }
  if (!result.fonts.empty()) {
    line(out, "");
    line(out, REPORT_FONTS_HEADING);
    for (const std::string& font : result.fonts) line(out, font);
  }
  if (result.read_only_not_kept > 0) {
    line(out, "");
    line(out, std::string(READ_ONLY_NOT_KEPT_TEXT) + std::to_string(result.read_only_not_kept) + " 件)");
  }
  if (!result.errors.empty()) {
    line(out, "");
    line(out, REPORT_ERRORS_HEADING);
    for (const std::string& error : result.errors) line(out, error);
  }
  if (result.verification) {
    const VerifySummary& verification = *result.verification;
    line(out, "");
    line(out, REPORT_VERIFY_HEADING);
    line(out, report_verified_text(verification.verified, verification.mismatches));
    line(out, std::string(REPORT_MANIFEST_LABEL) + verification.manifest_path);
    for (const std::string& path : verification.unrecorded) line(out, std::string(REPORT_UNRECORDED_LABEL) + path);
    // Said once after the whole list, however many paths are unrecorded.
    if (!verification.unrecorded.empty()) line(out, REPORT_SEAL_INCOMPLETE_TEXT);
  }
  return out;
}

// Returns the report's path whether the file was written or left as it was.
std::string write_report(const std::string& prproj_path, const std::string& dest_root, const MediaRefList& refs,
                         const CollectResult& result, const CopyIo& io) {
  const std::string path = join_local(dest_root, REPORT_FILE_NAME);
  const std::string text = build_report(prproj_path, dest_root, refs, result);
  // A rerun that finds everything collected as before says what the earlier run's report says:
  // that file stays as it is (it was made durable when it was written).
  if (holds_exactly(path, text, io)) {
    ensure_not_project_file(path, prproj_path);  // as the write would refuse it
    return path;
  }
  atomic_write_file(path, text, prproj_path, io);
  return path;
}

}  // namespace reelhaul
