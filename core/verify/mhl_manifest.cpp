/*
 * Builds the text of a manifest and reads the recorded hashes back out of one. Building is strict
 * and throws on a path that XML cannot hold, whereas reading is lenient about single values: a
 * size or hash that cannot be parsed is left empty in its record. Callers treat such gaps as
 * nothing known and hash the file again.
 */
#include "core/verify/mhl_manifest.h"

#include <charconv>

#include "core/scan/xml_text.h"
#include "core/util/app_info.h"
#include "core/util/errors.h"
#include "core/verify/mhl_xml.h"
#include "core/verify/xs_datetime.h"
#include "core/verify/xxh64.h"

namespace reelhaul {
namespace {

constexpr std::string_view MHL_NAMESPACE = "urn:ASC:MHL:v2.0";

std::optional<std::uint64_t> parse_size(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number: "120" is accepted, while "", "-1", "120 kB" and anything
  // past 64 bits give no value.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string_view hash_action_text(HashAction action) {
  switch (action) {
    case HashAction::original: return "original";
    case HashAction::verified: return "verified";
    case HashAction::failed: return "failed";
  }
  // Reached only by a value outside the enumeration.
  return "original";
}

std::string build_mhl_manifest(const MhlCreator& creator, std::span<const MhlHashEntry> entries) {
  std::string out;
  // A rough guess per entry that saves regrowth; longer text is still fine.
  out.reserve(512 + entries.size() * 256);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<hashlist version=\"2.0\" xmlns=\"" + std::string(MHL_NAMESPACE) + "\">\n";
  out += "  <creatorinfo>\n";
  out += "    <creationdate>" + xs_datetime_local(creator.created_ns) + "</creationdate>\n";
  out += "    <hostname>" + xml_escape(creator.host_name) + "</hostname>\n";
  out += "    <tool version=\"" + std::string(VERSION) + "\">" + std::string(APP_NAME) + "</tool>\n";
  out += "  </creatorinfo>\n";
  // No <ignore>: a present one would replace the verifiers' default patterns.
  out += "  <processinfo>\n    <process>transfer</process>\n  </processinfo>\n";
  // With no entries the <hashes> element is left out altogether, and read_mhl_hashes then returns
  // an empty list.
  if (!entries.empty()) {
    out += "  <hashes>\n";
    for (const MhlHashEntry& entry : entries) {
      // Escaping cannot help with characters that XML forbids outright. CollectVerifier sets such
      // paths aside beforehand, and as the text is built before anything is written, a throw here
      // leaves no file behind.
      if (!xml_can_carry(entry.path)) throw ReelhaulError(entry.path + ": XML に書けない名前です");
      out += "    <hash>\n";
      out += "      <path size=\"" + std::to_string(entry.size) + "\" lastmodificationdate=\"" +
             xs_datetime_local(entry.modified_ns) + "\">" + xml_escape(entry.path) + "</path>\n";
      out += "      <xxh64 action=\"" + std::string(hash_action_text(entry.action)) + "\" hashdate=\"" +
             xs_datetime_local(entry.hashed_ns) + "\">" + xxh64_hex(entry.xxh64) + "</xxh64>\n";
      out += "    </hash>\n";
    }
    out += "  </hashes>\n";
  }
  out += "</hashlist>\n";
  return out;
}

std::vector<MhlRecordedHash> read_mhl_hashes(std::string_view xml) {
  pugi::xml_document document;
  mhl_xml::load(document, xml, "hashlist");
  std::vector<MhlRecordedHash> records;
  const pugi::xml_node hashes = mhl_xml::child(document.document_element(), "hashes");
  // If <hashes> is missing, the node is null and the loop does not run. Only its direct <hash>
  // children count.
  for (pugi::xml_node hash = hashes.first_child(); hash; hash = hash.next_sibling()) {
    if (hash.type() != pugi::node_element || mhl_xml::local_name(hash) != "hash") continue;
    const pugi::xml_node path = mhl_xml::child(hash, "path");
    // Without a path there is nothing to file the hash under, so the element is skipped.
    if (!path) continue;
    MhlRecordedHash& record = records.emplace_back();
    record.path = path.text().get();
    // Size and date are optional. check_existing compares the size with the file's, so a missing
    // one leads to hashing the file instead of using the record.
    if (const pugi::xml_attribute size = mhl_xml::attribute(path, "size")) record.size = parse_size(size.value());
    if (const pugi::xml_attribute date = mhl_xml::attribute(path, "lastmodificationdate")) {
      record.modified_ns = parse_xs_datetime(date.value());
    }
    std::uint64_t value = 0;
    // Parsing goes into a local first, so an unreadable hash leaves the record without one, and
    // read_mhl_history then ignores that record.
    if (const pugi::xml_node xxh = mhl_xml::child(hash, "xxh64"); xxh && parse_xxh64_hex(xxh.text().get(), value)) {
      record.xxh64 = value;
    }
  }
  return records;
}

}  // namespace reelhaul
