/*
 * Builds the bytes of a small After Effects project from the inside out. Each helper returns a
 * finished chunk as a string, and the caller joins such strings into the body of the next one, so
 * every size is known when its header is written. Footage items and a composition go into the
 * project folder, which goes with a few other chunks into the outer RIFX chunk. The filler bytes
 * are fixed, so the same footage list gives the same file.
 */
#include "tests/project_gen/aep_gen.h"

#include <cstdint>

#include "core/collect/aep_relink.h"

namespace reelhaul::gen {
namespace {

// Writes the highest byte first, as RIFX needs: 605 becomes 00 00 02 5D. Only the low 32 bits are
// kept.
std::string size_bytes(std::size_t size) {
  std::string out(4, '\0');
  for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<char>((size >> (24U - 8U * i)) & 0xFFU);
  return out;
}

// An odd body gets a zero byte behind it that the size leaves out: "Title" is written with size 5
// but takes 4 + 4 + 5 + 1 = 14 bytes. A reader has to skip that byte to find the next chunk.
std::string chunk(std::string_view tag, std::string_view body) {
  std::string out(tag);
  out += size_bytes(body.size());
  out += body;
  if (body.size() % 2 != 0) out += '\0';
  return out;
}

// The type stands at the start of the body, so its 4 bytes count in the list's size.
std::string list(std::string_view type, std::string_view chunks) {
  return chunk("LIST", std::string(type) + std::string(chunks));
}

std::string footage_item(const AepFootageSpec& footage, std::size_t id) {
  // Takes either kind of slash. Without one, find_last_of gives npos, adding 1 wraps to 0, and the
  // whole path is the name.
  const std::string name = footage.path.substr(footage.path.find_last_of("/\\") + 1);
  std::string pin = chunk("sspc", std::string(222, '\x01'));
  pin += chunk("Utf8", "");
  pin += list("Als2", chunk("alas", aep_alias_json(footage)));
  pin += chunk("opti", std::string(58, '\x02'));
  pin += list("CLRS", chunk("linl", std::string(4, '\0')) + chunk("embp", "\x01"));
  // The id fills all 84 bytes and is cut to one byte, so ids repeat after 256 items.
  std::string item = chunk("idta", std::string(84, static_cast<char>(id)));
  item += chunk("Utf8", name);  // the item's name: odd or even
  item += list("Pin ", pin);
  item += chunk("ftgi", std::string(16, '\0'));
  return list("Item", item);
}

// A composition with a text layer: its text document (LIST "btdk") is bytes that are no chunks.
std::string composition() {
  std::string layer = chunk("ldta", std::string(52, '\x03'));
  layer += chunk("Utf8", "Title");
  layer += list("btdk", "<< /0 << /99 /CoolTypeFont /0 << /1 (Arial) >> >> >>");  // odd size
  std::string item = chunk("idta", std::string(84, '\x09'));
  item += chunk("Utf8", "Comp 1");
  item += chunk("cdta", std::string(605, '\x04'));
  item += list("Layr", layer);
  return list("Item", item);
}

}  // namespace

std::string aep_alias_json(const AepFootageSpec& footage) {
  // The text goes in below without quotes around it, so aep_json_string has to supply them along
  // with the escapes.
  const std::string path = aep_json_string(footage.path);
  if (footage.windows) {
    return R"({"ascendcount_base":1,"ascendcount_target":2,"fullpath":)" + path +
           R"(,"platform":1,"server_name":"","server_volume_name":"Media","target_is_folder":false})";
  }
  return R"({"ascendcount_base":0,"ascendcount_target":0,"fullpath":)" + path +
         R"(,"platform":2,"server_name":"","server_volume_name":"Macintosh HD","target_is_folder":false})";
}

std::string generate_aep(const std::vector<AepFootageSpec>& footage) {
  std::string top = chunk("svap", std::string(4, '\x05'));
  top += chunk("head", std::string(20, '\x06'));
  top += list("ExEn", chunk("Utf8", "javascript-1.0"));
  std::string folder = chunk("fdta", std::string(14, '\0'));
  std::string sub_items;
  // Ids follow the position in the list, counted from 1, wherever the item ends up.
  for (std::size_t i = 0; i < footage.size(); ++i) {
    (footage[i].in_folder ? sub_items : folder) += footage_item(footage[i], i + 1);
  }
  // The sub-folder is written only if it holds something, and comes after all items of the main
  // folder, whatever their order in the list.
  if (!sub_items.empty()) {
    std::string sub = chunk("idta", std::string(84, '\x07'));
    sub += chunk("Utf8", "Footage");
    sub += list("Sfdr", sub_items);
    folder += list("Item", sub);
  }
  folder += composition();
  top += list("Fold", folder);
  top += chunk("acer", "\x01");
  // The size covers "Egg!" and the chunks, but not the XMP packet added after it.
  std::string out = "RIFX" + size_bytes(4 + top.size()) + "Egg!" + top;
  out +=
      R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/"/><?xpacket end="w"?>)";
  return out;
}

}  // namespace reelhaul::gen
