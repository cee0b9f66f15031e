/*
 * Turns one JSON text into a JsonValue tree by recursive descent. parse_json makes a Reader and
 * asks it for a whole document; read() looks at the next character that is not white space, picks
 * the kind of value from it and calls itself for what objects and arrays hold. The steps share one
 * position that only moves forward, so a Reader serves for one document. The text is viewed, not
 * copied, and must outlive the Reader.
 */
#include "support/json_value.h"

#include <cstdlib>

namespace reelhaul::testing {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  JsonValue document() {
    JsonValue value = read();
    space();
    if (at_ != text_.size()) fail("text after the document");
    return value;
  }

 private:
  // The offset is where reading stands, which for a bad escape or a control character is just past
  // the offending character.
  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error("JSON: " + what + " at " + std::to_string(at_));
  }
  void space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
      ++at_;
  }
  // Skips white space but does not consume the character it returns. After the opening quote
  // string() reads text_ directly instead, since spaces count there.
  char peek() {
    space();
    if (at_ >= text_.size()) fail("unexpected end");
    return text_[at_];
  }
  void expect(char c) {
    if (peek() != c) fail(std::string("expected ") + c);
    ++at_;
  }
  // Moves on only when the whole word matches; near the end substr gives a shorter piece, which
  // compares unequal.
  bool take_word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  JsonValue read() {
    const char c = peek();
    JsonValue v;
    if (c == '{') {
      ++at_;
      auto object = std::make_shared<JsonValue::Object>();
      if (peek() != '}') {
        while (true) {
          if (peek() != '"') fail("expected a key");
          std::string key = string();
          expect(':');
          // emplace leaves an existing key alone and returns false, which is how a duplicate is
          // noticed, once its value has been read.
          if (!object->emplace(key, read()).second) fail("repeated key " + key);
          if (peek() == ',') {
            ++at_;
            continue;
          }
          break;
        }
      }
      expect('}');
      v.value = object;
    } else if (c == '[') {
      ++at_;
      auto array = std::make_shared<JsonValue::Array>();
      if (peek() != ']') {
        while (true) {
          // A value must follow each comma: in [1,] this call meets the bracket, takes no number
          // characters and fails.
          array->push_back(read());
          if (peek() == ',') {
            ++at_;
            continue;
          }
          break;
        }
      }
      expect(']');
      v.value = array;
    } else if (c == '"') {
      v.value = string();
    } else if (take_word("null")) {
      v.value = nullptr;
    } else if (take_word("true")) {
      v.value = true;
    } else if (take_word("false")) {
      v.value = false;
    } else {
      const std::size_t start = at_;
      if (at_ < text_.size() && text_[at_] == '-') ++at_;
      while (at_ < text_.size() && ((text_[at_] >= '0' && text_[at_] <= '9') || text_[at_] == '.' ||
                                    text_[at_] == 'e' || text_[at_] == 'E' || text_[at_] == '+' || text_[at_] == '-')) {
        ++at_;
      }
      if (at_ == start) fail("unexpected character");
      v.value = std::strtod(std::string(text_.substr(start, at_ - start)).c_str(), nullptr);
    }
    return v;
  }

  // Appends one code point as one to four bytes: U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 =
  // 0xA9.
  static void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  std::uint32_t hex4() {
    if (at_ + 4 > text_.size()) fail("short \\u escape");
    const std::uint32_t value = static_cast<std::uint32_t>(std::stoul(std::string(text_.substr(at_, 4)), nullptr, 16));
    at_ += 4;
    return value;
  }

  std::string string() {
    expect('"');
    std::string out;
    while (true) {
      if (at_ >= text_.size()) fail("unterminated string");
      const char c = text_[at_++];
      if (c == '"') return out;
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
      // text would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) fail("control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) fail("unterminated escape");
      const char e = text_[at_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t cp = hex4();
          // A high surrogate is joined with the escape after it: D83D and DE00 give 0x10000 +
          // (0x3D << 10) + 0x200 = 0x1F600.
          if (cp >= 0xD800 && cp < 0xDC00 && take_word("\\u")) cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4() - 0xDC00);
          append_utf8(out, cp);
          break;
        }
        default: fail("bad escape");
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

JsonValue parse_json(std::string_view text) { return Reader(text).document(); }

}  // namespace reelhaul::testing
