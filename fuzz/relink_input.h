#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The input of the relink fuzz target: a mode byte, then the project text and the raw and
// replacement texts of the passes, separated by NUL bytes:
//
//   mode  text \0 raw1 \0 replacement1 \0 raw2 \0 replacement2 ...
//
// With bit 0 of the mode set, every byte after it is mapped onto a tiny alphabet (its size from
// bits 1 and 2), so that occurrences overlap, nest and chain far more often than in random bytes.
namespace reelhaul::fuzz {

inline constexpr std::size_t MAX_RELINK_PASSES = 32;
inline constexpr std::string_view TINY_ALPHABET = "a\\b:&";

struct RelinkInput {
  std::string text;
  std::vector<std::string> raws;
  std::vector<std::string> replacements;
};

inline RelinkInput parse_relink_input(std::string_view data) {
  RelinkInput input;
  if (data.empty()) return input;
  const unsigned mode = static_cast<unsigned char>(data[0]);
  data.remove_prefix(1);
  std::string mapped(data);
  if ((mode & 1) != 0) {
    const std::size_t letters = 2 + ((mode >> 1) & 3);
    for (char& c : mapped) {
      if (c != '\0') c = TINY_ALPHABET[static_cast<unsigned char>(c) % letters];
    }
  }
  std::vector<std::string> fields;
  std::size_t begin = 0;
  for (std::size_t end = mapped.find('\0'); end != std::string::npos; end = mapped.find('\0', begin)) {
    fields.push_back(mapped.substr(begin, end - begin));
    begin = end + 1;
  }
  fields.push_back(mapped.substr(begin));
  input.text = std::move(fields[0]);
  for (std::size_t i = 1; i + 1 < fields.size() && input.raws.size() < MAX_RELINK_PASSES; i += 2) {
    input.raws.push_back(std::move(fields[i]));
    input.replacements.push_back(std::move(fields[i + 1]));
  }
  return input;
}

// The bytes that parse_relink_input reads back as these texts (mode 0: no mapping).
inline std::string relink_input_bytes(std::string_view text, const std::vector<std::string>& raws,
                                      const std::vector<std::string>& replacements) {
  std::string out(1, '\0');
  out += text;
  for (std::size_t i = 0; i < raws.size() && i < replacements.size(); ++i) {
    out += '\0';
    out += raws[i];
    out += '\0';
    out += replacements[i];
  }
  return out;
}

}  // namespace reelhaul::fuzz
