#include "cli/json_listing.h"

#include "core/collect/portable_name.h"
#include "core/scan/image_sequence.h"
#include "core/scan/project_structure.h"
#include "core/util/paths.h"

namespace reelhaul {
namespace {

std::string_view status_name(RefStatus status) {
  switch (status) {
    case RefStatus::ok: return "ok";
    case RefStatus::missing: return "missing";
    case RefStatus::excluded: return "excluded";
  }
  // Reached only by a value outside the cases above. Without a default label, compilers can warn
  // when a new enumerator is not handled.
  return "excluded";
}

std::string_view kind_name(MediaKind kind) {
  switch (kind) {
    case MediaKind::file: return "file";
    case MediaKind::still: return "still";
    case MediaKind::image_sequence: return "image_sequence";
    case MediaKind::generated: return "generated";
    case MediaKind::aep_footage: return "aep_footage";
    case MediaKind::proxy: return "proxy";
    case MediaKind::look: return "look";
    case MediaKind::unknown: return "unknown";
  }
  return "unknown";
}

// How the relinked copy names the collected file where only a binary value names it: "rewritten"
// when every such value can be rewritten, else "by_hand".
std::string_view look_relink_name(const MediaRef& ref) {
  for (const EncodedPath& value : ref.encoded) {
    if (!value.rewritable) return "by_hand";
  }
  return "automatic";
}

void append_names(std::string& out, const std::vector<std::string>& names) {
  out += '[';
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += json_string(names[i]);
  }
  out += ']';
}

}  // namespace

std::string json_string(std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the < 0x20 test
    // below; the unsigned copy keeps them out of the escape branch.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\u00";
          out += HEX[byte >> 4];
          out += HEX[byte & 15];
        } else {
          out += c;  // the text is well-formed UTF-8 (the project is decoded as such)
        }
    }
  }
  out += '"';
  return out;
}

std::string listing_json(const std::string& project, const ScanResult& scan, bool used_only,
                         const std::vector<std::string>& sequences, ProxyChoice proxies) {
  std::string out = "{\n  \"project\": " + json_string(project) + ",\n  \"sequences\": ";
  append_names(out, scan.structure.sequences);
  out += ",\n  \"references\": [";
  bool first = true;
  for (const MediaRef& ref : scan.refs) {
    RefStatus status = ref.status;
    if (status == RefStatus::ok && used_only && !is_used(ref, sequences)) status = RefStatus::excluded;
    if (status == RefStatus::ok && !proxy_choice_takes(proxies, ref)) status = RefStatus::excluded;
    out += first ? "\n    {" : ",\n    {";
    first = false;
    out += "\"raw\": " + json_string(ref.raw);
    out += ", \"path\": " + json_string(ref.path);
    out += ", \"status\": \"" + std::string(status_name(status)) + "\"";
    out += ", \"size\": " + (ref.status == RefStatus::ok ? std::to_string(ref.size) : std::string("null"));
    out += ", \"category\": " + json_string(category_folder(path_extension(ref.path)));
    out += ", \"kind\": \"" + std::string(kind_name(ref.kind)) + "\"";
    out += ", \"used_by\": ";
    if (ref.used_by) {
      append_names(out, *ref.used_by);
    } else {
      out += "null";
    }
    out += ", \"frames\": ";
    if (ref.kind == MediaKind::image_sequence) {
      out += std::to_string(ref.frame_count);
    } else {
      out += "null";
    }
    // The name a collection gives the file where the destination is unknown (the strictest rules,
    // as on a drive that travels between Mac and Windows).
    out += ", \"portable_name\": " + json_string(portable_name(base_name(ref.path), strict_volume_rules()));
    // Footage of an After Effects project: the .aep files that name it.
    if (ref.kind == MediaKind::aep_footage) {
      out += ", \"named_by\": ";
      append_names(out, ref.named_by);
    }
    // Only where they apply, so that the listing of a project without them stays as it was.
    if (ref.kind == MediaKind::proxy && !ref.proxy_of.empty()) out += ", \"proxy_of\": " + json_string(ref.proxy_of);
    if (!ref.encoded.empty()) out += ", \"relink\": " + json_string(look_relink_name(ref));
    out += '}';
  }
  out += first ? "]" : "\n  ]";
  if (!scan.structure.fonts.empty()) {
    out += ",\n  \"fonts\": ";
    append_names(out, scan.structure.fonts);
  }
  out += "\n}\n";
  return out;
}

}  // namespace reelhaul
