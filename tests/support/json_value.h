#pragma once
// A small JSON reader for tests: enough to read the program's JSON listing back and check that it
// is one well-formed document. Throws std::runtime_error on anything that is not JSON.
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace reelhaul::testing {

struct JsonValue {
  using Array = std::vector<JsonValue>;
  using Object = std::map<std::string, JsonValue>;
  std::variant<std::nullptr_t, bool, double, std::string, std::shared_ptr<Array>, std::shared_ptr<Object>> value;

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(value); }
  double number() const { return std::get<double>(value); }
  const std::string& string() const { return std::get<std::string>(value); }
  const Array& array() const { return *std::get<std::shared_ptr<Array>>(value); }
  const Object& object() const { return *std::get<std::shared_ptr<Object>>(value); }
  const JsonValue& operator[](const std::string& key) const {
    const auto found = object().find(key);
    if (found == object().end()) throw std::runtime_error("no member " + key);
    return found->second;
  }
  std::vector<std::string> strings() const {
    std::vector<std::string> out;
    for (const JsonValue& item : array()) out.push_back(item.string());
    return out;
  }
};

JsonValue parse_json(std::string_view text);

}  // namespace reelhaul::testing
