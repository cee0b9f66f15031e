#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The elements of an XML text, read where they stand: no copy of the text and no tree of nodes.
// One pass checks that the whole text is well formed and finds the elements under its top
// element; an element's attributes, children and text are read from the text when asked for.
// Only what the project structure needs is offered; nothing is ever resolved or expanded (no
// DTD is read, references stay as written).
namespace reelhaul {

// One element of a text that index_xml_elements accepted, valid while that text is. An empty
// element (false) is what a lookup gives when it finds nothing; every lookup on it finds nothing.
class XmlElement {
 public:
  class Children;

  XmlElement() = default;

  explicit operator bool() const { return text_ != nullptr; }
  bool operator==(const XmlElement& other) const { return text_ == other.text_ && begin_ == other.begin_; }

  std::string_view name() const;
  // The value of the first attribute of that name, as written; nothing when the element has none.
  std::optional<std::string_view> attribute(std::string_view name) const;
  // The first child element of that name, and all of them in order.
  XmlElement child(std::string_view name) const;
  Children children(std::string_view name) const;
  // Every child element, in order.
  std::vector<XmlElement> child_elements() const;
  // The element's first text, as written: the first stretch of character data between its
  // children that is not white space alone, or the content of a CDATA section, whichever comes
  // first; empty when there is none.
  std::string_view first_text() const;
  // Where the element's name starts in the text (just after its "<"); an identity among the
  // elements of one text.
  std::size_t offset() const { return begin_ + 1; }

 private:
  friend class XmlIndexer;
  XmlElement(const char* text, std::size_t begin, std::size_t end, std::uint64_t child_names = ALL_NAMES)
      : text_(text), begin_(begin), end_(end), child_names_(child_names) {}

  // The first child element of that name whose tag starts at or after `from` (a position in the
  // content where a child may start).
  XmlElement find_child(std::size_t from, std::string_view name) const;
  std::size_t content_begin() const;
  bool may_have_child(std::string_view name) const;

  const char* text_ = nullptr;  // the whole text
  std::size_t begin_ = 0;       // its "<"
  std::size_t end_ = 0;         // just after its end tag (or its "/>")
  // A bit for the name of each of its children (xml_name_bit): a lookup of a name whose bit is
  // not set is answered without reading the element. The elements under the top one have theirs
  // from the checking pass; any other has every bit set.
  static constexpr std::uint64_t ALL_NAMES = ~std::uint64_t{0};
  std::uint64_t child_names_ = ALL_NAMES;
};

class XmlElement::Children {
 public:
  class iterator {
   public:
    const XmlElement& operator*() const { return current_; }
    const XmlElement* operator->() const { return &current_; }
    iterator& operator++() {
      current_ = parent_.find_child(current_.end_, name_);
      return *this;
    }
    bool operator==(const iterator& other) const { return current_ == other.current_; }

   private:
    friend class Children;
    iterator(const XmlElement& parent, std::string_view name, const XmlElement& current)
        : parent_(parent), name_(name), current_(current) {}
    XmlElement parent_;
    std::string_view name_;
    XmlElement current_;
  };

  iterator begin() const {
    return {parent_, name_,
            parent_.may_have_child(name_) ? parent_.find_child(parent_.content_begin(), name_) : XmlElement()};
  }
  iterator end() const { return {parent_, name_, XmlElement()}; }

 private:
  friend class XmlElement;
  Children(const XmlElement& parent, std::string_view name) : parent_(parent), name_(name) {}
  XmlElement parent_;
  std::string_view name_;
};

inline XmlElement::Children XmlElement::children(std::string_view name) const { return {*this, name}; }

// The child elements of one element, read from the text once: for an element whose children are
// looked up by many names.
class XmlChildList {
 public:
  explicit XmlChildList(const XmlElement& parent);
  XmlElement child(std::string_view name) const;
  std::vector<XmlElement> children(std::string_view name) const;

 private:
  std::vector<std::pair<std::string_view, XmlElement>> all_;  // by name
};

// The top element of a text and the elements directly under it.
struct XmlIndex {
  std::string failure;  // why the text was refused; empty when it was read
  XmlElement root;      // the first element of the text
  std::vector<XmlElement> children;
};

// Reads the text once and refuses it (with the reason) when it is not well formed: every start
// tag ended by its own end tag, attribute values quoted, comments, CDATA sections, processing
// instructions and a document type declaration before or after the top element closed. Character
// data outside the top element is passed over, and the text ends at its first U+0000 (which XML
// cannot hold), so that a file padded with zeros after its end still reads. Also refused: an
// element, or text in one, at depth `max_depth` or deeper (the top element is at depth 0), and a
// text not read by `deadline`.
XmlIndex index_xml_elements(std::string_view text, std::size_t max_depth,
                            std::chrono::steady_clock::time_point deadline);

}  // namespace reelhaul
