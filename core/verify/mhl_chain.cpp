/*
 * Writes and reads the chain file that lists a managed folder's manifests. Writing builds the text
 * by hand with escaped values; reading goes through the XML parser and keeps document order, so a
 * chain that is read, extended and written again keeps its earlier entries in place.
 */
#include "core/verify/mhl_chain.h"

#include <charconv>

#include "core/scan/xml_text.h"
#include "core/verify/mhl_xml.h"

namespace reelhaul {

std::string build_mhl_chain(std::span<const MhlChainEntry> entries) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\">\n";
  for (const MhlChainEntry& entry : entries) {
    out += "  <hashlist sequencenr=\"" + std::to_string(entry.sequence) + "\">\n";
    out += "    <path>" + xml_escape(entry.path) + "</path>\n";
    out += "    <c4>" + xml_escape(entry.c4) + "</c4>\n";
    out += "  </hashlist>\n";
  }
  out += "</ascmhldirectory>\n";
  return out;
}

std::vector<MhlChainEntry> read_mhl_chain(std::string_view xml) {
  pugi::xml_document document;
  mhl_xml::load(document, xml, "ascmhldirectory");
  std::vector<MhlChainEntry> entries;
  for (pugi::xml_node item = document.document_element().first_child(); item; item = item.next_sibling()) {
    // Comments, text and unrelated elements between the entries are passed over.
    if (item.type() != pugi::node_element || mhl_xml::local_name(item) != "hashlist") continue;
    MhlChainEntry& entry = entries.emplace_back();
    const std::string_view number = mhl_xml::attribute(item, "sequencenr").value();
    // Text that does not start with a number leaves the sequence at 0; read_mhl_history then still
    // takes the number in the manifest's name into account.
    std::from_chars(number.data(), number.data() + number.size(), entry.sequence);
    entry.path = mhl_xml::child(item, "path").text().get();
    entry.c4 = mhl_xml::child(item, "c4").text().get();
  }
  return entries;
}

}  // namespace reelhaul
