#pragma once
#include <pugixml.hpp>

#include <string_view>

// Reading ASC MHL files with pugixml, whatever namespace prefix their writer chose.
namespace reelhaul::mhl_xml {

// An element's name without its namespace prefix.
std::string_view local_name(const pugi::xml_node& node);

// The first child element of that local name (an empty node if none).
pugi::xml_node child(const pugi::xml_node& node, std::string_view name);

// An attribute by its local name (an empty attribute if none).
pugi::xml_attribute attribute(const pugi::xml_node& node, std::string_view name);

// Parses a whole document; throws ReelhaulError with the parser's description and offset, or
// when the root element's local name is not `root`.
void load(pugi::xml_document& document, std::string_view xml, std::string_view root);

}  // namespace reelhaul::mhl_xml
