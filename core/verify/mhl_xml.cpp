/*
 * Makes namespace prefixes irrelevant when walking a pugixml tree: each lookup compares names past
 * the colon and goes through siblings in document order, so the first match wins. load() holds the
 * root to the same rule.
 */
#include "core/verify/mhl_xml.h"

#include <string>

#include "core/util/errors.h"

namespace reelhaul::mhl_xml {
namespace {

// Cuts at the first colon: "a:hash" gives "hash", and a name without one comes back whole. The
// view points into the name passed in and copies nothing.
std::string_view after_prefix(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace

std::string_view local_name(const pugi::xml_node& node) { return after_prefix(node.name()); }

pugi::xml_node child(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_node element = node.first_child(); element; element = element.next_sibling()) {
    // load() keeps white space, so text nodes stand between the elements; the type test passes
    // over them.
    if (element.type() == pugi::node_element && local_name(element) == name) return element;
  }
  return {};
}

pugi::xml_attribute attribute(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_attribute item = node.first_attribute(); item; item = item.next_attribute()) {
    if (after_prefix(item.name()) == name) return item;
  }
  return {};
}

void load(pugi::xml_document& document, std::string_view xml, std::string_view root) {
  // White space inside an element is kept: a file name may be nothing else.
  const pugi::xml_parse_result parsed =
      document.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
  if (!parsed) {
    throw ReelhaulError(std::string(parsed.description()) + " (offset " + std::to_string(parsed.offset) + ")");
  }
  if (local_name(document.document_element()) != root) {
    throw ReelhaulError("<" + std::string(root) + "> expected");
  }
}

}  // namespace reelhaul::mhl_xml
