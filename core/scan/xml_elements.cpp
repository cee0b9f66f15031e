/*
 * Checks an XML text once from start to end and records where its first top-level element and that
 * element's direct children lie, as byte ranges into the caller's text. Everything deeper is read
 * again on demand: the element methods step through a range item by item and return views or
 * further ranges. These readers check little themselves, because they rely on the checking pass
 * having matched the tags and quotes. The text must therefore stay in place and unchanged while
 * elements or views are in use. A refusal travels as an exception inside the checking pass and
 * leaves it as a failure reason in an otherwise fresh index.
 */
#include "core/scan/xml_elements.h"

#include <array>

namespace reelhaul {
namespace {

using Clock = std::chrono::steady_clock;

// What a byte may be in markup, as the checking pass reads it: white space, a character of a
// name, one that may begin a name (every byte of a multibyte UTF-8 character counts as a letter).
enum : unsigned char { SPACE = 1, NAME = 2, NAME_START = 4 };

// U+0000 belongs to no class, so together with at() the skipping loops stop at the end of the text
// without a bounds test of their own.
constexpr std::array<unsigned char, 256> CHAR_CLASSES = [] {
  std::array<unsigned char, 256> classes{};
  for (const unsigned char c : {' ', '\t', '\n', '\r'}) classes[c] = SPACE;
  for (int c = 0; c < 256; ++c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80) {
      // Both bits are set, so skip_name can test NAME alone and still pass over a first letter.
      classes[c] = NAME | NAME_START;
    } else if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
      classes[c] = NAME;
    }
  }
  return classes;
}();

// The cast matters where char is signed: a byte from 0x80 up would otherwise become a negative
// index.
bool is(char c, unsigned char kind) { return (CHAR_CLASSES[static_cast<unsigned char>(c)] & kind) != 0; }

// The byte at `i`, or U+0000 past the end: no rule takes U+0000 for markup.
char at(std::string_view text, std::size_t i) { return i < text.size() ? text[i] : '\0'; }

std::size_t skip_spaces(std::string_view text, std::size_t i) {
  while (is(at(text, i), SPACE)) ++i;
  return i;
}

// Returns `i` unchanged when no name stands there; digits, "-" and "." are taken even in first
// place, so callers that care test NAME_START first.
std::size_t skip_name(std::string_view text, std::size_t i) {
  while (is(at(text, i), NAME)) ++i;
  return i;
}

// True for an empty text as well.
bool all_spaces(std::string_view text) {
  for (const char c : text) {
    if (!is(c, SPACE)) return false;
  }
  return true;
}

// A tag of a text that the checking pass accepted, read from its "<". In such a text a start
// tag ends at the first ">" outside a quoted value, and only comments, CDATA sections and
// processing instructions stand inside elements besides tags.
struct Tag {
  // Broken is the default, so a plain Tag{} serves as the failure result.
  enum Kind { start, empty, end, cdata, other, broken } kind = broken;
  std::size_t next = 0;  // just after the tag
};

Tag read_tag(std::string_view text, std::size_t pos) {
  // Callers pass a `from` behind the opening characters, so these cannot double as the terminator:
  // "<!-->" is an unfinished comment, not a complete one.
  const auto ended_by = [&](std::size_t from, std::string_view terminator, Tag::Kind kind) {
    const std::size_t found = text.find(terminator, from);
    return found == std::string_view::npos ? Tag{} : Tag{kind, found + terminator.size()};
  };
  switch (at(text, pos + 1)) {
    case '/': return ended_by(pos + 2, ">", Tag::end);
    case '?': return ended_by(pos + 2, "?>", Tag::other);
    case '!':
      if (text.substr(pos, 4) == "<!--") return ended_by(pos + 4, "-->", Tag::other);
      if (text.substr(pos, 9) == "<![CDATA[") return ended_by(pos + 9, "]]>", Tag::cdata);
      return {};
    default: break;
  }
  // Holds the quote character of the value being read, or 0 between values. In <a b="x>y"> the
  // first ">" is skipped because the quote is still open.
  char quote = 0;
  for (std::size_t i = pos + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      // The byte before ">" decides: <a/> is empty, whereas <a b="x/"> has a quote there and is a
      // start tag.
      return {text[i - 1] == '/' ? Tag::empty : Tag::start, i + 1};
    }
  }
  return {};
}

// Just after the end of the element whose start tag (not an empty one) ends at `content`.
std::size_t element_end(std::string_view text, std::size_t content) {
  // Counts open elements without comparing names, since the checking pass has already matched
  // them. In "<b/><c></c></a>" the count goes 1, 1, 2, 1, 0, and the position after </a> is
  // returned. If the end tag is not found, the element reaches to the end of the text.
  std::size_t depth = 1;
  std::size_t pos = content;
  while (true) {
    pos = text.find('<', pos);
    if (pos == std::string_view::npos) return text.size();
    const Tag tag = read_tag(text, pos);
    if (tag.kind == Tag::broken) return text.size();
    if (tag.kind == Tag::start) ++depth;
    if (tag.kind == Tag::end && --depth == 0) return tag.next;
    pos = tag.next;
  }
}

// One item of an element's content: a child element, a stretch of character data up to the next
// tag, or a CDATA section's content. Comments and processing instructions are passed over.
struct Item {
  enum Kind { element, text, cdata, none } kind = none;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t next = 0;  // where the next item may start
};

// The item at `pos` of the content that ends at the end of `text` (the parent's end tag).
Item item_at(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    if (text[pos] != '<') {
      // The text item stops at the next "<" even if that opens a comment, so character data around
      // a comment comes back as two items.
      std::size_t tag = text.find('<', pos);
      if (tag == std::string_view::npos) tag = text.size();
      return {Item::text, pos, tag, tag};
    }
    const Tag tag = read_tag(text, pos);
    switch (tag.kind) {
      case Tag::start: {
        // Steps over the whole child, so its own content never shows up as items of the parent.
        // The price is reading the child to its end.
        const std::size_t end = element_end(text, tag.next);
        return {Item::element, pos, end, end};
      }
      case Tag::empty: return {Item::element, pos, tag.next, tag.next};
      // 9 is the length of the opening "<![CDATA[" and 3 that of "]]>". For <![CDATA[ab]]> at 0,
      // next is 14 and the content is 9 to 11.
      case Tag::cdata: return {Item::cdata, pos + 9, tag.next - 3, tag.next};
      case Tag::other: pos = tag.next; break;
      // An end tag met here belongs to the parent, as those of children were consumed with them;
      // it ends the content.
      case Tag::end:
      case Tag::broken: return {};
    }
  }
  return {};
}

// One of 64 bits for a name (not empty), so that a set of names is one number.
std::uint64_t xml_name_bit(std::string_view name) {
  // The name must not be empty, or `last` would wrap around. For "id" the sum is 10 + 315 + 105 +
  // 700 = 1130, which gives bit 42. Different names can share a bit, so a set bit means "perhaps"
  // and only a clear bit is conclusive.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(name[i])); };
  const std::size_t last = name.size() - 1;
  return std::uint64_t{1} << ((name.size() * 5 + byte(0) * 3 + byte(last / 2) + byte(last) * 7) & 63);
}

// Thrown from any depth of the checking pass and caught in index_xml_elements.
struct Refused {
  std::string reason;
};

}  // namespace

std::string_view XmlElement::name() const {
  if (!*this) return {};
  const std::string_view text(text_, end_);
  return text.substr(begin_ + 1, skip_name(text, begin_ + 1) - begin_ - 1);
}

// Walks the start tag from its name on and returns the value as written between the quotes, with
// entities left undecoded. The first attribute of that name wins. An attribute with an empty value
// gives an empty view, a missing one nullopt.
std::optional<std::string_view> XmlElement::attribute(std::string_view name) const {
  if (!*this) return std::nullopt;
  const std::string_view text(text_, end_);
  std::size_t i = skip_name(text, begin_ + 1);
  while (true) {
    i = skip_spaces(text, i);
    if (!is(at(text, i), NAME_START)) return std::nullopt;  // the tag's end
    const std::size_t name_begin = i;
    i = skip_name(text, i);
    const std::string_view attribute_name = text.substr(name_begin, i - name_begin);
    i = skip_spaces(text, i);
    if (at(text, i) != '=') return std::nullopt;
    i = skip_spaces(text, i + 1);
    const char quote = at(text, i);
    if (quote != '"' && quote != '\'') return std::nullopt;
    const std::size_t close = text.find(quote, i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    if (attribute_name == name) return text.substr(i + 1, close - i - 1);
    i = close + 1;
  }
}

// An empty tag has no content, so its end is returned; item_at then reports none at once and the
// loops over items need no special case.
std::size_t XmlElement::content_begin() const {
  if (!*this) return 0;
  const Tag tag = read_tag(std::string_view(text_, end_), begin_);
  return tag.kind == Tag::start ? tag.next : end_;
}

// False rules the name out; true still has to be confirmed by reading the content, because names
// can share a bit.
bool XmlElement::may_have_child(std::string_view name) const {
  return *this && !name.empty() && (child_names_ & xml_name_bit(name)) != 0;
}

// `from` must be a boundary between items, such as content_begin() or the end of a child found
// before; inside a tag or a child the items would be misread. Only direct children are compared.
XmlElement XmlElement::find_child(std::size_t from, std::string_view name) const {
  if (!may_have_child(name)) return {};
  const std::string_view text(text_, end_);
  for (std::size_t pos = from;;) {
    const Item item = item_at(text, pos);
    if (item.kind == Item::none) return {};
    if (item.kind == Item::element &&
        text.substr(item.begin + 1, skip_name(text, item.begin + 1) - item.begin - 1) == name) {
      return XmlElement(text_, item.begin, item.end);
    }
    pos = item.next;
  }
}

// The name filter comes first so that a ruled-out name does not even cost reading the start tag.
XmlElement XmlElement::child(std::string_view name) const {
  return may_have_child(name) ? find_child(content_begin(), name) : XmlElement();
}

std::vector<XmlElement> XmlElement::child_elements() const {
  std::vector<XmlElement> elements;
  if (!*this) return elements;
  const std::string_view text(text_, end_);
  for (std::size_t pos = content_begin();;) {
    const Item item = item_at(text, pos);
    if (item.kind == Item::none) return elements;
    if (item.kind == Item::element) elements.push_back(XmlElement(text_, item.begin, item.end));
    pos = item.next;
  }
}

// Returns the first direct CDATA section, even an empty one, or the first text that is not all
// white space, untrimmed and undecoded. For "<a> <b>x</b>y</a>" the result is "y": the space is
// passed over and "x" belongs to the child.
std::string_view XmlElement::first_text() const {
  if (!*this) return {};
  const std::string_view text(text_, end_);
  for (std::size_t pos = content_begin();;) {
    const Item item = item_at(text, pos);
    if (item.kind == Item::none) return {};
    const std::string_view value = text.substr(item.begin, item.end - item.begin);
    if (item.kind == Item::cdata || (item.kind == Item::text && !all_spaces(value))) return value;
    pos = item.next;
  }
}

// Walks the parent's content once and keeps each name beside its element, so later lookups compare
// names without reading the text again.
XmlChildList::XmlChildList(const XmlElement& parent) {
  for (const XmlElement& element : parent.child_elements()) all_.emplace_back(element.name(), element);
}

// The first child of that name in document order, or an empty element if there is none.
XmlElement XmlChildList::child(std::string_view name) const {
  for (const auto& [element_name, element] : all_) {
    if (element_name == name) return element;
  }
  return {};
}

std::vector<XmlElement> XmlChildList::children(std::string_view name) const {
  std::vector<XmlElement> named;
  for (const auto& [element_name, element] : all_) {
    if (element_name == name) named.push_back(element);
  }
  return named;
}

// The checking pass: every byte of the text once, markup by the rules of index_xml_elements.
class XmlIndexer {
 public:
  // Cutting at the first U+0000 means that a U+0000 from at() can only be the end of the text.
  XmlIndexer(std::string_view text, std::size_t max_depth, Clock::time_point deadline)
      : text_(text.substr(0, text.find('\0'))), max_depth_(max_depth), deadline_(deadline) {}

  // Each handler gets the position of a "<" and returns the one just after its markup, so the loop
  // always moves forward. It can run only once per indexer, as the index is moved out at the end.
  XmlIndex run() {
    std::size_t pos = text_.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;  // a byte order mark
    while (pos < text_.size()) {
      if (text_[pos] != '<') {
        std::size_t tag = text_.find('<', pos);
        if (tag == std::string_view::npos) tag = text_.size();
        // Text that is not blank counts as one level below the innermost open element.
        if (!open_.empty() && !all_spaces(text_.substr(pos, tag - pos))) check_depth(open_.size());
        pos = tag;
        continue;
      }
      // The clock is read once per 65536 pieces of markup to keep the check cheap, so the deadline
      // can be overrun by that much work.
      if ((++tags_ & 0xFFFF) == 0 && Clock::now() > deadline_) throw Refused{"time limit"};
      const char next = at(text_, pos + 1);
      if (is(next, NAME_START)) {
        pos = start_tag(pos);
      } else if (next == '/') {
        pos = end_tag(pos);
      } else if (next == '?') {
        pos = instruction(pos);
      } else if (next == '!') {
        pos = declaration(pos);
      } else {
        broken("not a tag", pos);
      }
    }
    if (!open_.empty()) broken("element not closed", text_.size());
    if (!index_.root) broken("no element", text_.size());
    return std::move(index_);
  }

 private:
  // Kept as offsets into the text, to be compared with the name in the end tag.
  struct OpenElement {
    std::size_t name;  // where it starts
    std::size_t length;
  };

  // Being noreturn, it lets functions end in a call to it without returning a value. The offset
  // counts bytes from the start of the text, a byte order mark included.
  [[noreturn]] static void broken(const char* what, std::size_t offset) {
    throw Refused{std::string("not well formed: ") + what + " (offset " + std::to_string(offset) + ")"};
  }

  // An element or text at this depth.
  void check_depth(std::size_t depth) const {
    // Depth is the number of elements around the item. With a limit of 2, <a><b/></a> passes
    // (depths 0 and 1), but text inside <b> would stand at depth 2 and is refused.
    if (depth >= max_depth_) throw Refused{"nesting too deep"};
  }

  std::size_t start_tag(std::size_t pos) {
    const std::size_t depth = open_.size();
    check_depth(depth);
    const std::size_t name_end = skip_name(text_, pos + 1);
    std::size_t i = name_end;
    bool empty = false;
    if (at(text_, i) == '/') {
      if (at(text_, i + 1) != '>') broken("start tag", i);
      empty = true;
      i += 2;
    } else if (at(text_, i) == '>') {
      ++i;
    } else if (is(at(text_, i), SPACE)) {
      i = attributes(i, empty);
    } else {
      broken("start tag", i);
    }
    // The range recorded here ends with the start tag. That is final for an empty element; for
    // others end_tag replaces the end later.
    if (depth == 0 && !index_.root) {
      index_.root = XmlElement(text_.data(), pos, i);
      in_root_ = !empty;
    } else if (depth == 1 && in_root_) {
      // The name set starts at 0, and the next branch adds a bit for each child element met while
      // this one is open.
      index_.children.push_back(XmlElement(text_.data(), pos, i, 0));
    } else if (depth == 2 && in_root_) {
      // At depth 2 the last recorded child is still open, so it is the parent of this element.
      index_.children.back().child_names_ |= xml_name_bit(text_.substr(pos + 1, name_end - pos - 1));
    }
    // Empty elements are never pushed, as no end tag will come to pop them.
    if (!empty) open_.push_back({pos + 1, name_end - pos - 1});
    return i;
  }

  // From the white space after a start tag's name to just after the tag.
  std::size_t attributes(std::size_t i, bool& empty) {
    while (true) {
      i = skip_spaces(text_, i);
      const char c = at(text_, i);
      if (c == '>') return i + 1;
      if (c == '/') {
        if (at(text_, i + 1) != '>') broken("start tag", i);
        empty = true;
        return i + 2;
      }
      if (!is(c, NAME_START)) broken("start tag", i);
      // A missing name end or "=" shows up in the next test, since at() gives U+0000 past the end
      // and that matches nothing expected.
      i = skip_spaces(text_, skip_name(text_, i));
      if (at(text_, i) != '=') broken("attribute", i);
      i = skip_spaces(text_, i + 1);
      const char quote = at(text_, i);
      if (quote != '"' && quote != '\'') broken("attribute", i);
      // Only the same quote character closes the value, so the other kind, ">" and "<" may stand
      // inside it. read_tag follows the same rule and therefore finds the same end of the tag.
      const std::size_t close = text_.find(quote, i + 1);
      if (close == std::string_view::npos) broken("attribute", i);
      i = close + 1;
      if (is(at(text_, i), NAME_START)) broken("attribute", i);  // no space before the next
    }
  }

  std::size_t end_tag(std::size_t pos) {
    if (open_.empty()) broken("end tag without start tag", pos);
    const OpenElement element = open_.back();
    const std::size_t name_end = skip_name(text_, pos + 2);
    // Names must agree byte for byte, which is what allows element_end to count tags without
    // looking at names.
    if (text_.substr(pos + 2, name_end - pos - 2) != text_.substr(element.name, element.length)) {
      broken("end tag of another element", pos);
    }
    const std::size_t close = skip_spaces(text_, name_end);
    if (at(text_, close) != '>') broken("end tag", close);
    open_.pop_back();
    // The size after the pop tells what was closed: 1 left means a direct child of the root, 0 the
    // root itself. Clearing in_root_ keeps later top-level elements out of the index.
    if (in_root_ && open_.size() == 1) {
      index_.children.back().end_ = close + 1;
    } else if (in_root_ && open_.empty()) {
      index_.root.end_ = close + 1;
      in_root_ = false;
    }
    return close + 1;
  }

  // Just after the first `terminator` from `from`.
  std::size_t ended_by(std::size_t from, std::string_view terminator, const char* what, std::size_t pos) const {
    // `from` is where the search starts, while `pos` is the start of the construct and is used
    // only for the error offset.
    const std::size_t found = text_.find(terminator, from);
    if (found == std::string_view::npos) broken(what, pos);
    return found + terminator.size();
  }

  std::size_t instruction(std::size_t pos) {
    if (!is(at(text_, pos + 2), NAME_START)) broken("processing instruction", pos);
    return ended_by(skip_name(text_, pos + 2), "?>", "processing instruction", pos);
  }

  std::size_t declaration(std::size_t pos) {
    const std::string_view rest = text_.substr(pos);
    // The short prefix is tested first so that a malformed opening is reported as a comment rather
    // than as an unknown tag; "<![" below works alike.
    if (rest.starts_with("<!-")) {
      if (!rest.starts_with("<!--")) broken("comment", pos);
      return ended_by(pos + 4, "-->", "comment", pos);
    }
    if (rest.starts_with("<![")) {
      if (!rest.starts_with("<![CDATA[")) broken("CDATA section", pos);
      // CDATA counts as text for the depth limit, even when it is empty.
      check_depth(open_.size());
      return ended_by(pos + 9, "]]>", "CDATA section", pos);
    }
    if (rest.starts_with("<!DOCTYPE")) {
      if (!open_.empty()) broken("document type inside an element", pos);
      return document_type(pos);
    }
    broken("not a tag", pos);
  }

  // A document type declaration, passed over: its groups (<!ELEMENT …>, <!ENTITY …>) nested to
  // any depth, conditional sections (<![ … ]]>), quoted literals, comments and processing
  // instructions, up to the ">" that ends it.
  std::size_t document_type(std::size_t pos) const {
    // Counts the groups open inside the declaration, not the declaration itself, whose own "<!" is
    // skipped below. In <!DOCTYPE a [<!ENTITY b "c>d">]> the entity raises it to 1, the quoted ">"
    // is jumped over, the next ">" lowers it to 0 and the last one ends the declaration.
    std::size_t depth = 0;
    std::size_t i = pos + 2;
    while (i < text_.size()) {
      const char c = text_[i];
      // Must come before the group test, which "<![" would also satisfy. That test leaves out
      // "<!-", so comments reach their own branch further down.
      if (c == '<' && at(text_, i + 1) == '!' && at(text_, i + 2) == '[') {
        i = conditional_section(i);
      } else if (c == '<' && at(text_, i + 1) == '!' && at(text_, i + 2) != '-') {
        i += 2;
        ++depth;
      } else if (c == '"' || c == '\'') {
        const std::size_t close = text_.find(c, i + 1);
        if (close == std::string_view::npos) broken("document type", i);
        i = close + 1;
      } else if (c == '<' && at(text_, i + 1) == '?') {
        i = ended_by(i + 2, "?>", "document type", i);
      } else if (text_.substr(i, 4) == "<!--") {
        i = ended_by(i + 4, "-->", "document type", i);
      } else if (c == '<') {
        broken("document type", i);
      } else if (c == '>') {
        if (depth == 0) return i + 1;
        --depth;
        ++i;
      } else {
        ++i;
      }
    }
    broken("document type", pos);
  }

  // Sections may nest, so each inner "<![" needs its own "]]>" before the outer one can end.
  // Quotes and comments have no special meaning here.
  std::size_t conditional_section(std::size_t pos) const {
    std::size_t depth = 0;
    std::size_t i = pos + 3;
    while (i < text_.size()) {
      if (text_.substr(i, 3) == "<![") {
        i += 3;
        ++depth;
      } else if (text_.substr(i, 3) == "]]>") {
        i += 3;
        if (depth == 0) return i;
        --depth;
      } else {
        ++i;
      }
    }
    broken("document type", pos);
  }

  std::string_view text_;
  std::size_t max_depth_;
  Clock::time_point deadline_;
  std::uint64_t tags_ = 0;
  // Innermost element last; its size is the current depth.
  std::vector<OpenElement> open_;
  bool in_root_ = false;  // the first element is open
  XmlIndex index_;
};

XmlIndex index_xml_elements(std::string_view text, std::size_t max_depth, Clock::time_point deadline) {
  try {
    return XmlIndexer(text, max_depth, deadline).run();
  } catch (Refused& refusal) {
    // A fresh index is returned, so nothing recorded before the refusal reaches the caller. Other
    // exceptions, such as a failed allocation, pass through.
    XmlIndex refused;
    refused.failure = std::move(refusal.reason);
    return refused;
  }
}

}  // namespace reelhaul
