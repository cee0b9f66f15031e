#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/scan/xml_elements.h"

namespace reelhaul {

// The number an ObjectID or ObjectRef attribute holds: decimal digits and nothing else.
std::optional<std::uint64_t> object_number(std::string_view text);

// The objects under a project's root by what names them: the number of an ObjectID, else the
// text of an ObjectUID; the first object of a name keeps it. One flat table sized once for all of
// them (a large project has hundreds of thousands): an allocation per entry, as a map makes, would
// stay behind in the allocator long after the walk.
class ObjectIds {
 public:
  // Fewer than UINT32_MAX objects; the list stays as it is while the table is used.
  explicit ObjectIds(const std::vector<XmlElement>& objects);
  // The index into `objects` of the object of that name.
  std::optional<std::uint32_t> find(std::uint64_t id) const;
  std::optional<std::uint32_t> find(std::string_view uid) const;

 private:
  static constexpr std::uint32_t FREE = UINT32_MAX;
  struct Slot {
    std::uint64_t key = 0;  // the ObjectID, or the hash of the ObjectUID
    std::uint32_t object = FREE;
    bool uid = false;
  };

  std::size_t position(std::uint64_t key, bool uid, std::string_view text) const;
  void add(std::uint64_t key, bool uid, std::string_view text, std::uint32_t object);

  const std::vector<XmlElement>& objects_;
  std::vector<Slot> slots_;  // a power of two in size, at most four fifths full
};

}  // namespace reelhaul
