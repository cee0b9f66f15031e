// Reading an After Effects project's chunk tree and the footage paths its aliases name, with
// every length checked against what encloses it.
#include "core/scan/aep_project.h"

#include <algorithm>

#include "core/media_ref.h"
#include "core/messages.h"
#include "core/util/errors.h"
#include "core/util/utf8.h"

namespace reelhaul {
namespace {

[[noreturn]] void refuse(std::string_view cause, std::uint64_t offset) {
  throw ReelhaulError(aep_failure_text(cause, offset));
}

// The caller must have checked that four bytes stand at `at`. The cast to unsigned char keeps a
// byte such as 0x80 from being sign-extended over the others; 00 00 01 02 gives 258.
std::uint32_t big_endian_32(std::string_view bytes, std::uint64_t at) {
  const auto byte = [&](std::uint64_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]));
  };
  return (byte(0) << 24U) | (byte(1) << 16U) | (byte(2) << 8U) | byte(3);
}

// The length test comes first because std::equal reads four characters of `name`; the blank in
// "Pin " counts.
bool has_tag(const std::array<char, 4>& tag, std::string_view name) {
  return name.size() == 4 && std::equal(tag.begin(), tag.end(), name.begin());
}

// The lists on the way from the project's folder to an alias.
bool leads_to_footage(const std::array<char, 4>& type) {
  // A type added here has its body parsed as chunks, so a malformed body would then refuse the
  // whole file.
  return has_tag(type, "Fold") || has_tag(type, "Sfdr") || has_tag(type, "Item") || has_tag(type, "Pin ") ||
         has_tag(type, "Als2");
}

// The chunks in [begin, end), which must be filled exactly.
void read_chunks(std::string_view bytes, std::uint64_t begin, std::uint64_t end, std::size_t depth,
                 const AepLimits& limits, std::vector<AepChunk>& out) {
  // Bounds the recursion, and with it the stack a crafted nesting can use; the top level counts as
  // 1.
  if (depth > limits.max_depth) refuse(AEP_TOO_DEEP_TEXT, begin);
  std::uint64_t at = begin;
  while (at < end) {
    // With eight header bytes present, body() cannot pass `end`, so the subtraction in the size
    // test below cannot wrap.
    if (end - at < 8) refuse(AEP_TRUNCATED_TEXT, at);
    AepChunk chunk;
    chunk.offset = at;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 4, chunk.tag.begin());
    chunk.size = big_endian_32(bytes, at + 4);
    // The second test covers the pad byte: a chunk at 100 of size 5 has its body at 108 and next()
    // at 114, so with `end` at 113 it passes the first test and is refused by the second.
    if (chunk.size > end - chunk.body() || chunk.next() > end) refuse(AEP_TRUNCATED_TEXT, at);
    if (has_tag(chunk.tag, "LIST")) {
      if (chunk.size < 4) refuse(AEP_TRUNCATED_TEXT, at);
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(chunk.body()), 4, chunk.list_type.begin());
      if (leads_to_footage(chunk.list_type)) {
        chunk.walked = true;
        // The children start after the four type bytes and end with the stated size, pad byte
        // excluded, so none can reach beyond its list.
        read_chunks(bytes, chunk.body() + 4, chunk.body() + chunk.size, depth + 1, limits, chunk.children);
      }
    }
    at = chunk.next();
    out.push_back(std::move(chunk));
  }
}

// A small reader of the one JSON object an alias holds.
class JsonCursor {
 public:
  // Keeps a view and a reference, so the text and the limits must outlive the cursor.
  JsonCursor(std::string_view text, const AepLimits& limits) : text_(text), limits_(limits) {}

  std::size_t at() const { return at_; }
  bool done() {
    skip_space();
    return at_ == text_.size();
  }
  void expect(char c) {
    skip_space();
    if (at_ >= text_.size() || text_[at_] != c) fail();
    ++at_;
  }
  // Spaces are skipped even when the character is not there; the cursor then stands on whatever
  // follows them.
  bool take(char c) {
    skip_space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // at() does not skip spaces itself, so this goes before it when the start of a value is wanted.
  void skip_space_before_value() { skip_space(); }
  bool at_char(char c) {
    skip_space();
    return at_ < text_.size() && text_[at_] == c;
  }

  // Returns the text with its escapes resolved and leaves the cursor behind the closing quote.
  // Bytes from 0x80 up are copied as they are; whether they form UTF-8 is left to the caller.
  std::string string() {
    expect('"');
    std::string out;
    while (true) {
      if (at_ >= text_.size()) fail();
      const char c = text_[at_++];
      if (c == '"') return out;
      // Without the cast, UTF-8 bytes would be negative where char is signed and be refused as
      // control characters.
      if (static_cast<unsigned char>(c) < 0x20) fail();
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) fail();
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
        case 'u': append_code_point(out); break;
        default: fail();
      }
    }
  }

  // Any value, passed over; true for the literal `true`.
  bool skip_value(std::size_t depth = 0) {
    // Counts from 0 at a member's value and grows by one with each nesting, which bounds the
    // recursion.
    if (depth > limits_.max_json_depth) fail();
    skip_space();
    if (at_ >= text_.size()) fail();
    const char c = text_[at_];
    if (c == '"') {
      string();
      return false;
    }
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++at_;
      // An empty container is settled here, since the loop below demands at least one value.
      if (take(close)) return false;
      do {
        if (c == '{') {
          string();
          expect(':');
        }
        // The result is dropped, so [true] does not count as true.
        skip_value(depth + 1);
      } while (take(','));
      expect(close);
      return false;
    }
    for (const std::string_view word : {"true", "false", "null"}) {
      if (text_.substr(at_, word.size()) == word) {
        at_ += word.size();
        return word == "true";
      }
    }
    const std::size_t start = at_;
    // A number is any run of these characters, its grammar unchecked; a caller that needs an
    // integer tests the span itself.
    while (at_ < text_.size() && (std::string_view("+-.0123456789eE").find(text_[at_]) != std::string_view::npos)) {
      ++at_;
    }
    if (at_ == start) fail();
    return false;
  }

 private:
  [[noreturn]] static void fail() { throw ReelhaulError(std::string(AEP_BAD_ALIAS_TEXT)); }

  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  unsigned hex4() {
    // at_ never exceeds the text's size, so the subtraction cannot wrap.
    if (text_.size() - at_ < 4) fail();
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[at_++];
      value <<= 4U;
      if (h >= '0' && h <= '9') {
        value |= static_cast<unsigned>(h - '0');
      } else if (h >= 'a' && h <= 'f') {
        value |= static_cast<unsigned>(h - 'a' + 10);
      } else if (h >= 'A' && h <= 'F') {
        value |= static_cast<unsigned>(h - 'A' + 10);
      } else {
        fail();
      }
    }
    return value;
  }

  void append_code_point(std::string& out) {
    unsigned cp = hex4();
    if (cp >= 0xDC00 && cp <= 0xDFFF) fail();
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (text_.substr(at_, 2) != "\\u") fail();
      at_ += 2;
      const unsigned low = hex4();
      if (low < 0xDC00 || low > 0xDFFF) fail();
      // For D83C DFAC: 0x3C shifted by ten is 0xF000, the low half adds 0x3AC, and with 0x10000
      // the result is 0x1F3AC.
      cp = 0x10000 + ((cp - 0xD800) << 10U) + (low - 0xDC00);
    }
    if (cp == 0) fail();  // a path holds no NUL
    append_utf8(out, cp);
  }

  std::string_view text_;
  const AepLimits& limits_;
  std::size_t at_ = 0;
};

// At each step down the current chunk becomes the parent and the parent the grandparent. The
// pointers collected point into the tree, which must outlive them unchanged.
void collect_aliases(const std::vector<AepChunk>& chunks, const AepChunk* parent, const AepChunk* grandparent,
                     std::vector<const AepChunk*>& out) {
  for (const AepChunk& chunk : chunks) {
    if (chunk.walked) {
      collect_aliases(chunk.children, &chunk, parent, out);
    } else if (has_tag(chunk.tag, "alas") && parent != nullptr && parent->is_list("Als2") && grandparent != nullptr &&
               grandparent->is_list("Pin ")) {
      out.push_back(&chunk);
    }
  }
}

}  // namespace

bool AepChunk::is_list(std::string_view type) const { return has_tag(tag, "LIST") && has_tag(list_type, type); }

AepTree read_aep_tree(std::string_view bytes, const AepLimits& limits) {
  // The length is tested first, so both tags and the size can be read.
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFX" || bytes.substr(8, 4) != "Egg!") refuse(AEP_NOT_RIFX_TEXT, 0);
  AepTree tree;
  tree.size = big_endian_32(bytes, 4);
  // The size counts "Egg!", hence at least 4; exactly 4 puts the end at 12 and gives a tree
  // without chunks.
  if (tree.size < 4 || tree.end() > bytes.size()) refuse(AEP_TRUNCATED_TEXT, 0);
  read_chunks(bytes, 12, tree.end(), 1, limits, tree.chunks);
  return tree;
}

AepAlias read_aep_alias(std::string_view json, const AepLimits& limits) {
  JsonCursor cursor(json, limits);
  AepAlias alias;
  bool found = false;
  cursor.expect('{');
  if (!cursor.take('}')) {
    do {
      const std::string key = cursor.string();
      cursor.expect(':');
      // at_char has skipped the spaces, so at() is the opening quote. A "fullpath" that is no
      // string is passed over and leaves `found` as it was; of several strings the last one wins.
      if (key == "fullpath" && cursor.at_char('"')) {
        alias.value_offset = cursor.at();
        alias.path = cursor.string();
        alias.value_size = cursor.at() - alias.value_offset;
        found = true;
      } else if (key == "target_is_folder") {
        alias.is_folder = cursor.skip_value();
      } else if (key == "ascendcount_base" || key == "ascendcount_target") {
        JsonSpan& span = key == "ascendcount_base" ? alias.ascend_base : alias.ascend_target;
        cursor.skip_space_before_value();
        const std::size_t start = cursor.at();
        cursor.skip_value();
        const std::string_view number = json.substr(start, cursor.at() - start);
        // At most nine digits, so the number fits in 32 bits. Values such as -1, 1.5 or null give
        // an empty span.
        const bool plain =
            !number.empty() && number.size() <= 9 && number.find_first_not_of("0123456789") == std::string_view::npos;
        span = plain ? JsonSpan{start, number.size()} : JsonSpan{};
      } else {
        cursor.skip_value();
      }
    } while (cursor.take(','));
    cursor.expect('}');
  }
  // Text behind the closing brace is refused too, as is a path that is not UTF-8.
  if (!found || !cursor.done() || !is_valid_utf8(alias.path)) throw ReelhaulError(std::string(AEP_BAD_ALIAS_TEXT));
  return alias;
}

std::vector<const AepChunk*> aep_alias_chunks(const AepTree& tree) {
  std::vector<const AepChunk*> found;
  collect_aliases(tree.chunks, nullptr, nullptr, found);
  return found;
}

std::vector<AepFootage> read_aep_footage(std::string_view bytes, const AepLimits& limits) {
  const AepTree tree = read_aep_tree(bytes, limits);
  std::vector<AepFootage> footage;
  for (const AepChunk* chunk : aep_alias_chunks(tree)) {
    AepAlias alias;
    try {
      // read_chunks has checked that the body lies within the bytes.
      alias = read_aep_alias(bytes.substr(chunk->body(), chunk->size), limits);
    } catch (const ReelhaulError&) {
      // The alias error carries no position, so it is replaced by one with the chunk's offset. One
      // bad alias refuses the whole project.
      refuse(AEP_BAD_ALIAS_TEXT, chunk->offset);
    }
    if (alias.is_folder || alias.path.empty()) continue;
    footage.push_back({std::move(alias.path), chunk->offset, alias.value_offset, alias.value_size});
  }
  return footage;
}

bool is_aep_path(std::string_view path) {
  // Setting bit 0x20 lowers an ASCII letter: 'A' (0x41) becomes 'a' (0x61). The dot is compared as
  // it is.
  const std::string_view extension = path_extension(path);
  return extension.size() == 4 && extension[0] == '.' && (extension[1] | 0x20) == 'a' && (extension[2] | 0x20) == 'e' &&
         (extension[3] | 0x20) == 'p';
}

}  // namespace reelhaul
