/*
 * Indexes a project's objects by number or text in one open-addressed hash table. The constructor
 * enters them in list order, and insertion and both lookups share one probe routine, so a name is
 * sought along the same slots where it was placed. Slots hold a key and a list index, so comparing
 * textual names reads the element list again.
 */
#include "core/scan/object_ids.h"

#include <charconv>
#include <functional>

namespace reelhaul {
namespace {

// Object IDs are mostly small consecutive numbers: their bits are spread before they pick a slot.
std::uint64_t spread(std::uint64_t id) {
  id ^= id >> 30;
  id *= 0xBF58476D1CE4E5B9ULL;
  id ^= id >> 27;
  id *= 0x94D049BB133111EBULL;
  return id ^ (id >> 31);
}

std::uint64_t hash_of(std::string_view uid) { return std::hash<std::string_view>{}(uid); }

}  // namespace

std::optional<std::uint64_t> object_number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first non-digit, so "12a" fails the end check; empty or overflowing text
  // fails by error code.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

ObjectIds::ObjectIds(const std::vector<XmlElement>& objects) : objects_(objects) {
  // 819 objects fit in 1024 slots (4096 >= 4095), 820 double it. The free slots left over end the
  // probe for an absent name.
  std::size_t size = 1024;
  while (size * 4 < objects.size() * 5) size *= 2;
  slots_.resize(size);
  for (std::uint32_t i = 0; i < objects.size(); ++i) {
    if (const std::optional<std::string_view> id = objects[i].attribute("ObjectID")) {
      // An object whose ObjectID is no number is left out, even if it has an ObjectUID.
      if (const std::optional<std::uint64_t> number = object_number(*id)) add(*number, false, {}, i);
    } else if (const std::optional<std::string_view> uid = objects[i].attribute("ObjectUID")) {
      add(hash_of(*uid), true, *uid, i);
    }
  }
}

// The slot that holds the name, else the free slot where it would go. Two ObjectUIDs of one hash
// are told apart by their texts.
std::size_t ObjectIds::position(std::uint64_t key, bool uid, std::string_view text) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = static_cast<std::size_t>(uid ? key : spread(key)) & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.object == FREE) return i;
    // The uid flag keeps a number apart from an equal hash.
    if (slot.key == key && slot.uid == uid && (!uid || objects_[slot.object].attribute("ObjectUID") == text)) return i;
  }
}

void ObjectIds::add(std::uint64_t key, bool uid, std::string_view text, std::uint32_t object) {
  Slot& slot = slots_[position(key, uid, text)];
  if (slot.object == FREE) slot = {key, object, uid};
}

std::optional<std::uint32_t> ObjectIds::find(std::uint64_t id) const {
  const Slot& slot = slots_[position(id, false, {})];
  if (slot.object == FREE) return std::nullopt;
  return slot.object;
}

std::optional<std::uint32_t> ObjectIds::find(std::string_view uid) const {
  const Slot& slot = slots_[position(hash_of(uid), true, uid)];
  if (slot.object == FREE) return std::nullopt;
  return slot.object;
}

}  // namespace reelhaul
