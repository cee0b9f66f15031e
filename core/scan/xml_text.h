#pragma once
#include <string>
#include <string_view>

// Text in and out of XML, for every reader and writer of the program: references resolved,
// text escaped, and the one replace-all they share.
namespace reelhaul {

// Every `from`, left to right without overlap, becomes `to`; what a replacement inserts is not
// searched again. An empty `from` changes nothing. Built anew in one pass when there is a hit:
// replacing in place would move the rest of the text at each hit, quadratic work on a long
// text with thousands of them (an escaped history line).
void replace_all(std::string& text, std::string_view from, std::string_view to);

// Two resolutions, because their readers see the text differently.
//
// resolve_named_entities: a media path as the text scan found it. The pattern takes a stretch of
// the raw text from anywhere, escaped blobs included, so one level is undone and no more: the
// five named entities (&lt; &gt; &apos; &quot; &amp;), as five passes in that order give them
// ("&amp;lt;" is "&lt;"). Character references stay as written, as the listing's paths and the
// keys that tell references apart have always kept them.
//
// resolve_references: an element's text in the structure reader, which has the parser leave
// references as they stand (it reads only a few texts of a document that is mostly escaped
// blobs). It resolves them as the parser would have: the five named entities and character
// references (&#233; &#xE9;), one level. A reference it cannot read (unknown name, no ';' within
// ten characters, a code point that is 0, a surrogate or past U+10FFFF) stays as written.
std::string resolve_named_entities(std::string_view raw);
std::string resolve_references(std::string_view text);

// True when `text` is well-formed UTF-8 made only of characters that XML 1.0 can carry: no
// control characters other than tab, line feed and carriage return, no U+FFFE or U+FFFF.
// File names may hold such characters; an XML file cannot, not even as character references.
bool xml_can_carry(std::string_view text);

// Two escapings, because their texts go to different places.
//
// xml_escape: text of a file written from scratch (the ASC MHL manifests and chain), for element
// content or a double-quoted attribute value: &, <, > and " escaped, and tab, line feed and
// carriage return written as character references so that a parser's white-space and line-end
// normalisation gives them back unchanged. Expects text that xml_can_carry.
//
// xml_escape_markup: a path written into the project's own text in place of another (the
// relinked copy). Only &, > and < are escaped (the result of escaping "&" first, then ">", then
// "<"); quotes, apostrophes and white space stay as they are, so the copy's bytes change only
// where paths do.
std::string xml_escape(std::string_view text);
std::string xml_escape_markup(std::string_view text);

}  // namespace reelhaul
