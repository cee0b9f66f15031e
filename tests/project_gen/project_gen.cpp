/*
 * Builds synthetic Premiere-like project XML from a seed, together with the list of file
 * references planted in it, and can gzip the text and write it to disk. make_plan first fixes
 * every reference and its order; generate_refs returns that plan as a list, while
 * generate_project_text hands the same plan to Writer, which spreads the references through filler
 * until the target size is reached. List and text agree only when both are asked for with the same
 * options, because each call makes the plan anew. Plan, text and filler pools draw from separate
 * random streams, so a change to the filler leaves the references alone. Within Writer the order
 * is fixed: header, body, then sequences, which refer to the media the body has recorded.
 */
#include "tests/project_gen/project_gen.h"

#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <random>
#include <utility>

#include "core/scan/gzip.h"
#include "core/scan/xml_text.h"
#include "core/util/errors.h"

namespace reelhaul::gen {
namespace {

using Rng = std::mt19937_64;

// Independent random streams: the list of references does not depend on the filler around it.
constexpr std::uint64_t PLAN_STREAM = 0x9E3779B97F4A7C15ULL;
constexpr std::uint64_t TEXT_STREAM = 0xC2B2AE3D27D4EB4FULL;
// Seeds the Writer's two filler pools and also generate_dotless_text. Building a pool takes no
// draws from the stream that lays out the text.
constexpr std::uint64_t POOL_STREAM = 0x165667B19E3779F9ULL;

constexpr std::size_t KIB = 1024;
constexpr std::size_t MIB = 1024 * 1024;

// A result in 0 to n - 1. For n == 0 it returns 0 without drawing, so the generator does not
// advance. The modulo favours low values very slightly, which does not matter for the small ranges
// used here.
std::uint64_t below(Rng& rng, std::uint64_t n) { return n == 0 ? 0 : rng() % n; }
// The top 53 bits scaled by 2^-53 give a double from 0 up to but not including 1. chance(rng, 0)
// is therefore never true and chance(rng, 1) always is.
double unit(Rng& rng) { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }
bool chance(Rng& rng, double p) { return unit(rng) < p; }
// Both ends are included, and lo must not exceed hi: between(rng, 3, 8) can give 3, 8 or anything
// between them.
std::uint64_t between(Rng& rng, std::uint64_t lo, std::uint64_t hi) { return lo + below(rng, hi - lo + 1); }

// N is deduced from the table, so adding an entry needs no other change, but it shifts what every
// later pick from that table yields for the same seed. Listing a value twice doubles its weight.
template <std::size_t N>
std::string_view pick(Rng& rng, const std::string_view (&items)[N]) {
  return items[below(rng, N)];
}

// ASCII only and independent of the locale. The bytes of a multi-byte UTF-8 character do not
// count, and make_history relies on that when it looks for an extension.
bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void append_num(std::string& out, std::uint64_t v) {
  // The largest 64-bit value has 20 digits, so 24 bytes always suffice and the error code of
  // to_chars needs no check.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_padded(std::string& out, std::uint64_t v, std::size_t width) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  const auto len = static_cast<std::size_t>(r.ptr - buf);
  // Pads but never cuts: with width 6, 7 becomes 000007 and 1234567 keeps its seven digits.
  if (len < width) out.append(width - len, '0');
  out.append(buf, len);
}

// Takes exactly two draws and writes 32 hex digits with dashes before digits 8, 12, 16 and 20,
// which gives the 8-4-4-4-12 shape. No version or variant bits are set; the value only has to look
// like a GUID and be unlikely to repeat.
void append_guid(std::string& out, Rng& rng) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::uint64_t a = rng();
  std::uint64_t b = rng();
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
    // A reference, so that the shift below uses up the word itself: a supplies the first 16
    // digits, b the other 16, each from its lowest four bits upwards.
    std::uint64_t& word = i < 16 ? a : b;
    out += HEX[word & 15];
    word >>= 4;
  }
}

// Covers one to three bytes, so cp must be below 0x10000; there is no four-byte form. U+30A1, for
// example, becomes E3 82 A1.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// ---------------------------------------------------------------------------------------------
// Names and places

constexpr std::string_view ASCII_STEMS[] = {"A001_C",         "clip",         "Interview ",     "GX01",
                                            "DJI_",           "B-Roll take ", "MVI_",           "Drone shot ",
                                            "Scene 12 take ", "VO line ",     "Editor's pick ", "Lower third ",
                                            "Music bed ",     "SFX whoosh ",  "Timelapse-"};
constexpr std::string_view ACCENTED_STEMS[] = {"Café scène ", "Müller Straße ", "Señal ",   "Ærø strand ",
                                               "Élan vital ", "Ação ",          "Øresund ", "Noël ",
                                               "Jalapeño ",   "Crème brûlée "};
// Already XML-escaped, like every name made from them. They go into the text as they stand, and
// escaping them again would turn &amp; into &amp;amp;.
constexpr std::string_view ENTITY_STEMS[] = {"Tom &amp; Jerry ", "Director&apos;s cut ", "R&amp;D test ",
                                             "Rock &amp; Roll ", "Q&amp;A session ",     "Client&apos;s logo "};
// " 2.5 mix" puts a dot inside the name, so an extension has to be looked for from the last dot,
// as media_block does.
constexpr std::string_view SUFFIXES[] = {"", "", "", "", " v2", " final", " 2.5 mix", " (1)", " [graded]", "_proxy"};
constexpr std::string_view VIDEO_EXTS[] = {"mov", "mp4", "MOV", "MP4", "mxf", "braw", "R3D", "m2ts", "MTS", "avi"};
constexpr std::string_view AUDIO_EXTS[] = {"wav", "mp3", "aif", "WAV", "m4a", "flac"};
constexpr std::string_view IMAGE_EXTS[] = {"png", "jpg", "psd", "tif", "JPG", "exr"};

constexpr std::string_view TOP_FOLDERS[] = {"Footage", "Media",       "Projects", "撮影素材",
                                            "Shoots",  "Client Work", "素材",     "Archive"};
constexpr std::string_view SUB_FOLDERS[] = {"Day 01",    "Day 02", "Day 03", "Audio",  "GFX",  "インタビュー",
                                            "Séquences", "B-Roll", "Music",  "Stills", "音楽", "Drone"};
constexpr std::string_view DRIVES[] = {"D:", "E:", "F:", "G:"};
constexpr std::string_view SERVERS[] = {"nas01", "FILESERVER", "192.168.1.20", "editshare"};
constexpr std::string_view SHARES[] = {"media", "Projects", "共有"};
constexpr std::string_view VOLUMES[] = {"G-DRIVE ev001", "Media SSD", "RAID", "撮影データ", "Untitled"};
constexpr std::string_view USERS[] = {"editor", "loveandsheep", "ryota", "aryam"};
constexpr std::string_view AUDIO_RATES[] = {" 48000", " 44100"};

// How the path of a media entry is spelled. Rooted is used for every media entry when a media root
// is given and is never drawn by pick_style, which chooses among the other six.
enum class Style { Drive, DoubledJson, Network, Volumes, Users, LongForm, Rooted };
enum class Kind { ProjectFile, Preset, History, Media, Cache };

// One reference of the plan. Style is set for media and caches only, name for media only, and tail
// only for some DoubledJson media. Writer must write raw unchanged wherever it mentions the entry,
// since raw is what generate_refs reports.
struct Entry {
  Kind kind = Kind::Media;
  Style style = Style::Drive;
  std::string raw;   // what the pattern finds
  std::string tail;  // JSON written right after raw inside the same element (no later dot)
  std::string name;  // file name as written in <Title>
};

// The order of entries is a contract: project file, preset and history come first when present,
// then the media, each cache directly behind its media file. Writer::find, body and media_block
// all depend on it.
struct Plan {
  std::string project_text;  // the project settings' own path
  std::string history;       // the WorkspaceDefinition line
  std::vector<Entry> entries;
};

bool mac_style(Style s) { return s == Style::Volumes || s == Style::Users; }

Style pick_style(Rng& rng, const PathStyleMix& mix) {
  // The weights are relative and need not add up to one; a negative one counts as zero. With drive
  // 3, network 1 and the rest 0, a draw of r = 3.2 falls to 0.2 after Drive, stays there for
  // DoubledJson and drops to -0.8 at Network, which is chosen.
  const std::pair<double, Style> weights[] = {{mix.drive, Style::Drive},     {mix.doubled_json, Style::DoubledJson},
                                              {mix.network, Style::Network}, {mix.volumes, Style::Volumes},
                                              {mix.users, Style::Users},     {mix.long_form, Style::LongForm}};
  double total = 0;
  for (const auto& [w, s] : weights) total += std::max(w, 0.0);
  if (total <= 0) return Style::Drive;
  double r = unit(rng) * total;
  for (const auto& [w, s] : weights) {
    r -= std::max(w, 0.0);
    // Strictly below zero, so that a style of weight 0 cannot be picked even when r is exactly 0.
    if (r < 0) return s;
  }
  // Reached only if rounding leaves r at zero or just above after the last weight.
  return Style::Drive;
}

void append_katakana(std::string& out, Rng& rng, std::size_t count) {
  // 0x56 values from U+30A1 on, so U+30A1 to U+30F6, each three bytes long in UTF-8.
  for (std::size_t i = 0; i < count; ++i) append_utf8(out, U'\u30A1' + static_cast<char32_t>(below(rng, 0x56)));
}

// Unique for the index, whatever the case: the index is written into every name.
std::string make_name(Rng& rng, const GenOptions& o, std::size_t index) {
  std::string name;
  const double r = unit(rng);
  // One draw is compared with stacked bands. With a non-ASCII fraction of 0.2 and an entity
  // fraction of 0.1, r = 0.15 gives a non-ASCII stem, 0.25 an entity stem and 0.6 a plain one. If
  // the two fractions reach 1 together, no plain stem is left.
  if (r < o.non_ascii_fraction) {
    if (chance(rng, 0.5)) {
      append_katakana(name, rng, between(rng, 3, 8));
      name += ' ';
    } else {
      name += pick(rng, ACCENTED_STEMS);
    }
  } else if (r < o.non_ascii_fraction + o.entity_fraction) {
    name += pick(rng, ENTITY_STEMS);
  } else {
    name += pick(rng, ASCII_STEMS);
  }
  append_padded(name, index, 6);
  name += pick(rng, SUFFIXES);
  name += '.';
  const double c = unit(rng);
  // Out of 100 names, about 60 get a video extension, 25 an audio one and 15 an image one.
  name += c < 0.6 ? pick(rng, VIDEO_EXTS) : c < 0.85 ? pick(rng, AUDIO_EXTS) : pick(rng, IMAGE_EXTS);
  return name;
}

// Writes a separator before every part, so root must not end in one: "D:" with "Footage" and
// "a.mov" gives D:\Footage\a.mov.
std::string join(std::string root, std::initializer_list<std::string_view> parts, std::string_view sep) {
  for (std::string_view p : parts) {
    root += sep;
    root += p;
  }
  return root;
}

struct Root {
  std::string text;  // XML-escaped, no separator at its end
  std::string sep;
};

Root make_root(const std::string& media_root) {
  Root root;
  // A single backslash anywhere in the root makes the whole path Windows-like; otherwise names are
  // joined with "/".
  root.sep = media_root.find('\\') != std::string::npos ? "\\" : "/";
  std::string trimmed = media_root;
  while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
  // Escaped once here because the names joined to it later are already in escaped form, so the
  // finished path must not be escaped again.
  root.text = xml_escape(trimmed);
  return root;
}

// Returns the path exactly as the XML will hold it, with name already escaped. Both folders are
// drawn before the switch, even for the styles that use only one of them.
std::string media_raw(Rng& rng, Style style, std::string_view name, const Root& root) {
  const std::string_view top = pick(rng, TOP_FOLDERS);
  const std::string_view sub = pick(rng, SUB_FOLDERS);
  switch (style) {
    case Style::Drive:
    case Style::DoubledJson: {
      // Inside a JSON string a backslash is written as two, so this style reads D:\\Footage\\Day
      // 01\\name where Drive has single separators.
      const std::string_view sep = style == Style::DoubledJson ? "\\\\" : "\\";
      if (chance(rng, 0.25)) return join("C:", {"Users", pick(rng, USERS), "Videos", sub, name}, sep);
      return join(std::string(pick(rng, DRIVES)), {top, sub, name}, sep);
    }
    case Style::Network: return join("\\\\" + std::string(pick(rng, SERVERS)), {pick(rng, SHARES), top, name}, "\\");
    case Style::LongForm: return join("\\\\?\\" + std::string(pick(rng, DRIVES)), {top, sub, name}, "\\");
    case Style::Volumes: return join("/Volumes/" + std::string(pick(rng, VOLUMES)), {top, sub, name}, "/");
    case Style::Users: return join("/Users/" + std::string(pick(rng, USERS)), {"Movies", top, name}, "/");
    case Style::Rooted: return join(root.text, {top, name}, root.sep);
  }
  return {};
}

// Names the cache after its media file, with the audio rate and a second extension behind the full
// name, as in "clip000004.wav 48000.pek". The media extension therefore stands in the middle of
// the path and must not be taken for its end.
std::string cache_raw(Rng& rng, Style media_style, std::string_view media_name, const Root& root) {
  const bool pek = chance(rng, 0.6);
  std::string file(media_name);
  file += pick(rng, AUDIO_RATES);
  file += pek ? ".pek" : ".cfa";
  const std::string user(pick(rng, USERS));
  if (media_style == Style::Rooted) return join(root.text, {"Media Cache Files", file}, root.sep);
  if (mac_style(media_style)) {
    return join("/Users/" + user, {"Library", "Application Support", "Adobe", "Common", "Media Cache Files", file},
                "/");
  }
  // Only Windows-style .pek files get a dated folder; .cfa files, and both kinds in the Mac
  // styles, lie in Media Cache Files.
  if (pek) {
    std::string date = "20";
    append_padded(date, between(rng, 17, 23), 2);
    date += '-';
    append_padded(date, between(rng, 1, 12), 2);
    date += '-';
    // Days stop at 28, so the date exists in every month.
    append_padded(date, between(rng, 1, 28), 2);
    return join("C:", {"Users", user, "AppData", "Roaming", "Adobe", "Common", "Peak Files", date, file}, "\\");
  }
  return join("C:", {"Users", user, "AppData", "Roaming", "Adobe", "Common", "Media Cache Files", file}, "\\");
}

// ---------------------------------------------------------------------------------------------
// The history line: an escaped XML property map on one line, as Premiere keeps its workspace.
// With a path, its media-browser list names folders in triple-escaped JSON with doubled
// separators; the pattern then reads from the first of them to the last "dot + letter or digit"
// of the line, one reference hundreds of kilobytes long.

constexpr std::string_view PANEL_KEYS[] = {"Monitor-",   "FrameViewFlags", "TopLevelFrame-", "PanelGroup-", "DockSize-",
                                           "FrameRect-", "TabOrder-",      "HasStatBar",     "SerCfgMax"};

// The markup is escaped and its line breaks are written as &#10;, so however many pairs are added
// the history stays on one physical line. Each pair also contains "prop.pair", a dot followed by a
// letter, which matters for where the match in make_history ends.
void append_int_pair(std::string& h, Rng& rng) {
  h += "&lt;prop.pair&gt;&#10;&lt;key&gt;";
  h += pick(rng, PANEL_KEYS);
  append_num(h, below(rng, 40));
  h += "&lt;/key&gt;&#10;&lt;int type='signed' size='32'&gt;";
  append_num(h, below(rng, 4000));
  h += "&lt;/int&gt;&#10;&lt;/prop.pair&gt;&#10;";
}

struct History {
  std::string text;
  std::string raw;  // empty when the line holds no path
};

// Fills the line in three parts: integer pairs up to a third of bytes, the media-browser list up
// to two thirds, then pairs again up to bytes. Each loop finishes the piece it has begun, so the
// result runs somewhat over bytes. Without a path the list holds one entry and raw stays empty.
History make_history(Rng& rng, std::size_t bytes, bool with_path) {
  History h;
  std::string& t = h.text;
  t.reserve(bytes + 4 * KIB);
  t += "&lt;?xml version='1.0'?&gt;&#10;&lt;prop.map version='4'&gt;&#10;&lt;prop.list&gt;&#10;";
  while (t.size() < bytes / 3) append_int_pair(t, rng);
  t += "&lt;prop.pair&gt;&#10;&lt;key&gt;MZ.MediaBrowser.State&lt;/key&gt;&#10;&lt;string&gt;"
       "&amp;lt;?xml version=&amp;apos;1.0&amp;apos;?&amp;gt;&amp;#10;&amp;lt;prop.map "
       "version=&amp;apos;4&amp;apos;&amp;gt;&amp;#10;&amp;lt;prop.list&amp;gt;&amp;#10;"
       "&amp;lt;prop.pair&amp;gt;&amp;#10;&amp;lt;key&amp;gt;"
       "CurrentMediaBrowserDirectoryContainedNameList&amp;lt;/key&amp;gt;&amp;#10;"
       "&amp;lt;string&amp;gt;[";
  // One quote after three rounds of escaping: &quot;, then &amp;quot;, then &amp;amp;quot;.
  constexpr std::string_view Q = "&amp;amp;quot;";
  // One entry {"mName":"NAME","mPath":"PATH"}, its quotes escaped three times; returns where PATH starts.
  const auto entry = [&t, Q](std::string_view name, std::string_view path) {
    for (const std::string_view piece :
         {std::string_view("{"), Q, std::string_view("mName"), Q, std::string_view(":"), Q, name, Q,
          std::string_view(","), Q, std::string_view("mPath"), Q, std::string_view(":"), Q}) {
      t += piece;
    }
    // An offset rather than a pointer, since t may move in memory as it grows.
    const std::size_t start = t.size();
    t += path;
    t += Q;
    t += "}";
    return start;
  };
  std::size_t path_start = std::string::npos;
  if (with_path) {
    // Four backslashes, "?", two backslashes: the server part may not begin with a backslash,
    // so the match opens at the last two of the four.
    path_start = entry("D: (Data)", "\\\\\\\\?\\\\D:\\\\") + 2;
    while (t.size() < 2 * bytes / 3) {
      const std::string_view top = pick(rng, TOP_FOLDERS);
      const std::string_view sub = pick(rng, SUB_FOLDERS);
      t += ",";
      entry(sub, join(std::string(pick(rng, DRIVES)), {top, sub}, "\\\\"));
    }
  } else {
    entry("Local Drives", "volumes:");
  }
  t += "]&amp;lt;/string&amp;gt;&amp;#10;&amp;lt;/prop.pair&amp;gt;&amp;#10;&amp;lt;/prop.list&amp;gt;"
       "&amp;#10;&amp;lt;/prop.map&amp;gt;&amp;#10;&lt;/string&gt;&#10;&lt;/prop.pair&gt;&#10;";
  while (t.size() < bytes) append_int_pair(t, rng);
  t += "&lt;/prop.list&gt;&#10;&lt;/prop.map&gt;&#10;";

  if (with_path) {
    // The greedy body ends at the line's last dot that a letter or digit follows, and the
    // extension takes at most 12 of them.
    std::size_t dot = t.size();
    // Walks back from the end to find that dot. In this line it is the one in the closing
    // "/prop.map", so the extension is "map" and the reference takes in nearly everything from the
    // first folder to the end of the line. Changing the closing markup changes the expected raw.
    for (std::size_t i = t.size() - 1; i > path_start; --i) {
      if (t[i] == '.' && i + 1 < t.size() && is_alnum(t[i + 1])) {
        dot = i;
        break;
      }
    }
    std::size_t end = dot + 1;
    while (end < t.size() && end - dot - 1 < 12 && is_alnum(t[end])) ++end;
    h.raw = t.substr(path_start, end - path_start);
  }
  return h;
}

// ---------------------------------------------------------------------------------------------
// The plan: every reference, in the order the text first names them.

Plan make_plan(const GenOptions& o) {
  // Depends on the options alone. generate_refs and generate_project_text each call this function,
  // and their results match only as long as nothing else feeds into it.
  Rng rng(o.seed ^ PLAN_STREAM);
  Plan plan;
  // Counts down over every kind of entry, so project file, preset, history, media and caches
  // together make up distinct_refs. With a budget of 1 and no project path given, the project file
  // is the only entry.
  std::size_t budget = o.distinct_refs;
  const bool rooted = !o.media_root.empty();
  const Root root = rooted ? make_root(o.media_root) : Root{};

  if (!o.project_path.empty()) {
    // A project path from the caller is written into the header but gets no entry: it uses none of
    // the budget and does not appear in generate_refs.
    plan.project_text = xml_escape(o.project_path);
  } else if (budget > 0) {
    Entry e;
    e.kind = Kind::ProjectFile;
    e.raw = rooted ? join(root.text, {"Bench.prproj"}, root.sep)
                   : "\\\\?\\C:\\Users\\editor\\Documents\\Adobe\\Premiere Pro\\22.0\\Bench.prproj";
    plan.project_text = e.raw;
    plan.entries.push_back(std::move(e));
    --budget;
  }
  if (budget > 0) {
    Entry e;
    e.kind = Kind::Preset;
    e.raw = rooted ? join(root.text, {"Presets", "Copy With MD5 Verification.epr"}, root.sep)
                   : "\\\\?\\D:\\pp2017\\Adobe\\Adobe Premiere Pro CC 2017\\Settings\\IngestPresets"
                     "\\Copy\\Copy With MD5 Verification.epr";
    plan.entries.push_back(std::move(e));
    --budget;
  }
  if (o.history_line) {
    // A 32nd of the target, held between 16 KiB and 512 KiB: a target of 8 MiB gives a line of
    // about 256 KiB.
    const std::size_t bytes = std::clamp<std::uint64_t>(o.target_bytes / 32, 16 * KIB, 512 * KIB);
    // The folders in the history use fixed drive letters and could not lie under a media root, so
    // with a root the line is still written but names no path.
    const bool with_path = !rooted && budget > 0;
    History h = make_history(rng, bytes, with_path);
    plan.history = std::move(h.text);
    if (with_path) {
      Entry e;
      e.kind = Kind::History;
      e.raw = std::move(h.raw);
      plan.entries.push_back(std::move(e));
      --budget;
    }
  }

  const double fraction = std::clamp(o.cache_fraction, 0.0, 1.0);
  // At most half of the budget, so there is never more than one cache per media file. A budget of
  // 10 with a fraction of 0.3 gives 3 caches and 7 media. If the budget is 0 the loop below does
  // not run, and its division by media is never reached.
  const std::size_t caches =
      std::min(budget / 2, static_cast<std::size_t>(std::llround(static_cast<double>(budget) * fraction)));
  const std::size_t media = budget - caches;
  plan.entries.reserve(plan.entries.size() + budget);
  for (std::size_t i = 0; i < media; ++i) {
    Entry e;
    e.kind = Kind::Media;
    e.style = rooted ? Style::Rooted : pick_style(rng, o.styles);
    e.name = make_name(rng, o, i);
    e.raw = media_raw(rng, e.style, e.name, root);
    if (e.style == Style::DoubledJson) {
      // JSON after the path: a later "29.97" is swallowed into the match, an integer is not.
      if (chance(rng, 0.25)) {
        e.raw += "&quot;,&quot;frameRate&quot;:29.97";
      } else {
        e.tail = "&quot;,&quot;streams&quot;:";
        append_num(e.tail, between(rng, 1, 4));
      }
    }
    // Copied before the entry is moved into the plan, because the cache is named after the same
    // file and follows its style.
    const Style style = e.style;
    const std::string name = e.name;
    plan.entries.push_back(std::move(e));
    // Caches spread evenly over the media: exactly `caches` of them.
    if ((i + 1) * caches / media > i * caches / media) {
      // With 3 caches over 7 media, (i + 1) * 3 / 7 steps up at i = 2, 4 and 6, so a cache follows
      // each of those three files. Pushing it directly after its media entry is what lets
      // media_block find it.
      Entry c;
      c.kind = Kind::Cache;
      c.style = style;
      c.raw = cache_raw(rng, style, name, root);
      plan.entries.push_back(std::move(c));
    }
  }
  return plan;
}

// ---------------------------------------------------------------------------------------------
// Filler pools: random slices keep the text from being one repeated template.

constexpr std::string_view B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 as Premiere writes it: long runs of "A" (zero bytes) between random stretches.
std::string make_base64_pool(Rng& rng, std::size_t bytes) {
  std::string pool;
  pool.reserve(bytes + 1024);
  while (pool.size() < bytes) {
    const std::size_t random_len = between(rng, 4, 40);
    for (std::size_t i = 0; i < random_len; ++i) pool += B64[rng() & 63];
    pool.append(between(rng, 0, 1600), 'A');
  }
  // The last run usually overshoots, so the pool is cut to the exact size; base64 is plain ASCII
  // and can be cut anywhere.
  pool.resize(bytes);
  // No accidental Mac path start in the filler.
  for (std::string_view bad : {std::string_view("/Users/"), std::string_view("/Volumes/")}) {
    // Both words consist of base64 characters and can turn up by chance. Overwriting the leading
    // slash breaks the match, and since neither word contains an "A", the change cannot create a
    // new one. The search then goes on from the same position.
    for (std::size_t at = pool.find(bad); at != std::string::npos; at = pool.find(bad, at)) pool[at] = 'A';
  }
  return pool;
}

// Fragments that open a match but never end one: no dot anywhere, no character that stops a path.
constexpr std::string_view DOTLESS_FRAGMENTS[] = {"C:\\",
                                                  "C:\\Users\\editor",
                                                  "D:\\Footage\\Day 03\\",
                                                  "E:\\Media\\",
                                                  "C:\\\\Users\\\\editor\\\\",
                                                  "\\\\nas01\\media\\Show",
                                                  "/Users/editor/Movies/",
                                                  "/Volumes/Media SSD/",
                                                  "C:\\Program Files\\Adobe",
                                                  "F:\\撮影素材\\",
                                                  "G:\\Séquences\\",
                                                  "x:\\",
                                                  "C:\\C:\\C:\\"};
constexpr std::string_view DOTLESS_SEPARATORS[] = {" ", "; ", ",", " | ", "&amp;", ""};

std::string make_dotless_pool(Rng& rng, std::size_t bytes) {
  std::string pool;
  pool.reserve(bytes + 256);
  // Ends after a whole fragment and separator and is not cut to size, which would risk splitting
  // one of the Japanese or accented characters.
  while (pool.size() < bytes) {
    pool += pick(rng, DOTLESS_FRAGMENTS);
    pool += pick(rng, DOTLESS_SEPARATORS);
  }
  return pool;
}

// Bytes after the first in a multi-byte UTF-8 character have the form 10xxxxxx.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A slice of about `len` bytes that neither starts nor ends inside a UTF-8 sequence.
std::string_view slice(const std::string& pool, Rng& rng, std::size_t len) {
  // Limited to half the pool so that the start has room to vary. Start and end then move forward
  // to the next character boundary, and the slice can come out a few bytes longer or shorter than
  // asked. It is a view into the pool, valid only while the pool stays unchanged.
  len = std::min(len, pool.size() / 2);
  std::size_t begin = below(rng, pool.size() - len);
  while (begin < pool.size() && is_continuation(pool[begin])) ++begin;
  std::size_t end = std::min(pool.size(), begin + len);
  while (end < pool.size() && is_continuation(pool[end])) ++end;
  return std::string_view(pool).substr(begin, end - begin);
}

// ---------------------------------------------------------------------------------------------
// The text

class Writer {
 public:
  // Keeps references to the options and the plan, so both must outlive the Writer. The base64 pool
  // is built before the dotless one from the same generator; swapping them would change both for a
  // given seed.
  Writer(const GenOptions& o, const Plan& plan) : options_(o), plan_(plan), rng_(o.seed ^ TEXT_STREAM) {
    Rng pool_rng(o.seed ^ POOL_STREAM);
    base64_ = make_base64_pool(pool_rng, MIB);
    dotless_ = make_dotless_pool(pool_rng, MIB);
  }

  // Good for one call, since it moves the text out. The target size covers header and body; the
  // sequences and the closing tag come on top of it.
  std::string run() {
    out_.reserve(options_.target_bytes + options_.target_bytes / 16 + 2 * MIB);
    header();
    body();
    if (options_.structure) sequences();
    out_ += "</PremiereData>\n";
    return std::move(out_);
  }

 private:
  void s(std::string_view text) { out_.append(text); }
  void n(std::uint64_t v) { append_num(out_, v); }
  void guid() { append_guid(out_, rng_); }
  // Hands out each ObjectID once. An element that refers to one written later takes the number
  // early and passes it on.
  std::uint64_t id() { return next_object_++; }

  void header() {
    s("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<PremiereData Version=\"3\">\n"
      "\t<Project ObjectRef=\"1\"/>\n"
      "\t<Project ObjectID=\"1\" ClassID=\"62ad66dd-0dcd-42da-a660-6d8fbde94876\" Version=\"40\">\n"
      "\t\t<Node Version=\"1\">\n\t\t\t<Properties Version=\"1\">\n"
      "\t\t\t\t<MZ.BuildVersion.Created>22.0x59 - Windows</MZ.BuildVersion.Created>\n"
      "\t\t\t\t<project.settings.lastknowngoodprojectpath>");
    s(plan_.project_text);
    s("</project.settings.lastknowngoodprojectpath>\n"
      "\t\t\t\t<MZ.WorkspaceName>Editing</MZ.WorkspaceName>\n"
      "\t\t\t</Properties>\n\t\t</Node>\n"
      "\t\t<RootProjectItem ObjectURef=\"");
    guid();
    s("\"/>\n\t\t<ProjectSettings ObjectRef=\"2\"/>\n\t</Project>\n");
    // Puts some unrelated objects between the project's own path and the preset path.
    for (int i = 0; i < 40; ++i) filler();
    s("\t<IngestSettings ObjectID=\"10\" ClassID=\"5f3d8a2e-7c61-4d1b-9b5e-2a8b6c2f0e11\" Version=\"1\">\n"
      "\t\t<Enabled>false</Enabled>\n\t\t<Action>copy</Action>\n\t\t<PresetPath>");
    // Without a preset in the plan the element is still written, with nothing in it.
    if (const Entry* preset = find(Kind::Preset)) s(preset->raw);
    s("</PresetPath>\n\t\t<CopyDestination>SameAsProject</CopyDestination>\n"
      "\t\t<ProxyDestination>SameAsProject</ProxyDestination>\n\t</IngestSettings>\n");
    if (!plan_.history.empty()) {
      s("\t<WorkspaceSettings ObjectID=\"11\" ClassID=\"c4372273-e1aa-4683-98aa-a2ceadf3066c\" "
        "Version=\"1\">\n\t\t<WorkspaceName>Editing</WorkspaceName>\n\t\t<WorkspaceDefinition>");
      s(plan_.history);
      s("</WorkspaceDefinition>\n\t</WorkspaceSettings>\n");
    }
  }

  const Entry* find(Kind kind) const {
    for (const Entry& e : plan_.entries) {
      if (e.kind == kind) return &e;
      // Whatever can be looked up here stands before the first media entry, so the search can stop
      // there instead of walking through the whole plan.
      if (e.kind == Kind::Media) break;
    }
    return nullptr;
  }

  // Each turn of the loop writes one block and chooses it by how far the text has come: a first
  // mention that is due, then a repeat that is due, then dotless text while its share lags behind,
  // and otherwise filler. Since the turns go by bytes already written, blocks of very different
  // size still end up evenly spread.
  void body() {
    const auto& entries = plan_.entries;
    std::size_t next = 0;
    while (next < entries.size() && entries[next].kind != Kind::Media) ++next;
    const std::size_t media_total =
        static_cast<std::size_t>(std::count_if(entries.begin() + static_cast<std::ptrdiff_t>(next), entries.end(),
                                               [](const Entry& e) { return e.kind == Kind::Media; }));
    // Repeats are a multiple of the media and caches only: 2.0 with 7 media and 3 caches gives 20
    // further mentions, and none if there are no media.
    const std::uint64_t repeats_total = static_cast<std::uint64_t>(
        std::llround(std::max(options_.repeats, 0.0) * static_cast<double>(entries.size() - next)));
    const std::uint64_t start = out_.size();
    // The max keeps the unsigned subtraction from wrapping when the header alone is already longer
    // than the target; the span is then 0 and the loop is skipped.
    const std::uint64_t span = std::max<std::uint64_t>(options_.target_bytes, start) - start;
    // First mentions spread over the first 90 % of the body, further mentions over all of it.
    const std::uint64_t media_span = span / 10 * 9;
    const double dotless = std::clamp(options_.dotless_fraction, 0.0, 1.0);
    std::size_t media_done = 0;
    std::uint64_t repeats_done = 0;
    std::uint64_t dotless_done = 0;

    while (out_.size() - start < span) {
      const std::uint64_t pos = out_.size() - start;
      // File k is due at k * media_span / media_total. With 3 files over 900,000 bytes that means
      // 0, 300,000 and 600,000, so the first file is written at once and repeats soon have
      // something to draw from.
      if (media_done < media_total && pos >= media_done * media_span / media_total) {
        next = media_block(next);
        ++media_done;
      } else if (!mentioned_.empty() && repeats_done < repeats_total && pos >= repeats_done * span / repeats_total) {
        // Drawn only from references already named, so a repeat never comes ahead of its first
        // mention. Files named early have more chances to be repeated.
        repeat(entries[mentioned_[below(rng_, mentioned_.size())]]);
        ++repeats_done;
      } else if (static_cast<double>(dotless_done) < dotless * static_cast<double>(pos)) {
        const std::uint64_t before = out_.size();
        dotless_line();
        // Counts the bytes really written. One line can be 64 KiB long and overshoot the share,
        // after which no more follow until the text has caught up.
        dotless_done += out_.size() - before;
      } else {
        filler();
      }
    }
    // A target too small for the references still names every one of them.
    while (media_done < media_total) {
      next = media_block(next);
      ++media_done;
    }
    // mentioned_ cannot be empty here: repeats_total is above 0 only if the plan has media, and
    // all of them have been written by now.
    for (; repeats_done < repeats_total; ++repeats_done) {
      repeat(entries[mentioned_[below(rng_, mentioned_.size())]]);
    }
  }

  // The first mention of a media file (and of its cache, right after it).
  std::size_t media_block(std::size_t index) {
    // Writes the project item, the Media element, its audio stream with the cache path if there is
    // one, and its video stream. Returns the index behind everything it used, which is one or two
    // entries further on, so the caller is at the next media entry.
    const Entry& m = plan_.entries[index];
    // Taken before anything is written because the Media element points to both streams, which
    // come after it.
    const std::uint64_t audio = id();
    const std::uint64_t video = id();
    s("\t<ClipProjectItem ObjectUID=\"");
    guid();
    s("\" ClassID=\"cb4e0ed7-aca1-4171-8525-e3658dec06dd\" Version=\"1\">\n"
      "\t\t<ProjectItem Version=\"1\">\n\t\t\t<Node Version=\"1\">\n\t\t\t\t<Properties Version=\"1\">\n"
      "\t\t\t\t\t<Column.PropertyText.Label>BE.Prefs.LabelColors.");
    n(below(rng_, 16));
    s("</Column.PropertyText.Label>\n\t\t\t\t</Properties>\n\t\t\t</Node>\n\t\t\t<Name>");
    s(m.name);
    s("</Name>\n\t\t</ProjectItem>\n\t\t<MasterClip ObjectURef=\"");
    guid();
    s("\"/>\n\t</ClipProjectItem>\n\t<Media ObjectUID=\"");
    const std::size_t uid_start = out_.size();
    guid();
    // Copies the GUID just written from the end of the text. sequences() refers to the media
    // through this list, by position.
    media_uids_.push_back(out_.substr(uid_start));
    s("\" ClassID=\"7a5c103e-f3ac-4391-b6b4-7cc3d2f9a7ff\" Version=\"27\">\n\t\t<AudioStream ObjectRef=\"");
    n(audio);
    s("\"/>\n\t\t<VideoStream ObjectRef=\"");
    n(video);
    s("\"/>\n\t\t<ModificationState Encoding=\"base64\" BinaryHash=\"");
    guid();
    s("\">");
    s(slice(base64_, rng_, 96));
    s("\n\t\t</ModificationState>\n");
    // A path with doubled separators belongs in a JSON string, so it appears only in
    // ImporterPrefsJSON; the other styles are written to FilePath and ActualMediaFilePath.
    const bool plain = m.style != Style::DoubledJson;
    if (m.style == Style::Drive) {
      // The full path follows a chain of parent steps, so here the reference begins in the middle
      // of the element's text and not at its start.
      s("\t\t<RelativePath>..\\..\\..\\..\\..\\..\\");
      s(m.raw);
      s("</RelativePath>\n");
    } else if (mac_style(m.style)) {
      s("\t\t<RelativePath>../../../..");
      s(m.raw);
      s("</RelativePath>\n");
    }
    if (plain) {
      s("\t\t<FilePath>");
      s(m.raw);
      s("</FilePath>\n");
    } else {
      s("\t\t<ImporterPrefsJSON>{&quot;mediaPath&quot;:&quot;");
      s(m.raw);
      s(m.tail);
      s("}</ImporterPrefsJSON>\n");
    }
    s("\t\t<ImplementationID>1fa18bfa-255c-44b1-ad73-56bcd99fceaf</ImplementationID>\n\t\t<Title>");
    s(m.name);
    s("</Title>\n\t\t<FileKey>");
    guid();
    s("</FileKey>\n");
    if (plain) {
      s("\t\t<ActualMediaFilePath>");
      s(m.raw);
      s("</ActualMediaFilePath>\n");
    }
    s("\t\t<ContentAndMetadataState>");
    guid();
    s("</ContentAndMetadataState>\n\t\t<ConformedAudioRate>5760000</ConformedAudioRate>\n\t</Media>\n");
    mentioned_.push_back(static_cast<std::uint32_t>(index));
    // From here index points behind the media entry, where its cache stands if it has one.
    ++index;

    s("\t<AudioStream ObjectID=\"");
    n(audio);
    s("\" ClassID=\"0b5cf52f-2b85-4863-890b-8844b64ecfe9\" Version=\"7\">\n"
      "\t\t<FrameRate>5760000</FrameRate>\n");
    if (index < plan_.entries.size() && plan_.entries[index].kind == Kind::Cache) {
      const Entry& c = plan_.entries[index];
      s("\t\t<ConformedAudioPath>");
      // The same path goes into both elements, so one cache entry already occurs twice at its
      // first mention.
      s(c.raw);
      s("</ConformedAudioPath>\n\t\t<PeakFilePath>");
      s(c.raw);
      s("</PeakFilePath>\n");
      mentioned_.push_back(static_cast<std::uint32_t>(index));
      ++index;
    }
    s("\t\t<SampleType>7</SampleType>\n\t\t<Duration>");
    n(254016000000 * below(rng_, 100000));
    s("</Duration>\n\t\t<AudioChannelLayout>[{\"channellabel\":100},{\"channellabel\":101}]"
      "</AudioChannelLayout>\n\t</AudioStream>\n");
    // The last dot counts: "clip000007 2.5 mix.tif" gives tif. Every generated name has an
    // extension, so rfind finds one.
    const std::string ext = m.name.substr(m.name.rfind('.') + 1);
    // The chance is drawn last, only with structure on and a matching extension. Turning structure
    // on can therefore alter the random text that follows, though not the plan.
    const bool numbered = options_.structure && (ext == "png" || ext == "exr" || ext == "tif") && chance(rng_, 0.3);
    video_stream(video, numbered);
    return index;
  }

  // A later mention of a reference already named.
  void repeat(const Entry& e) {
    if (e.kind == Kind::Cache) {
      s("\t<AudioStream ObjectID=\"");
      n(id());
      s("\" ClassID=\"0b5cf52f-2b85-4863-890b-8844b64ecfe9\" Version=\"7\">\n\t\t<PeakFilePath>");
      s(e.raw);
      s("</PeakFilePath>\n\t\t<SampleType>7</SampleType>\n\t</AudioStream>\n");
    } else if (e.style == Style::DoubledJson) {
      s("\t\t<MZ.Sequence.MediaInfo>{&quot;path&quot;:&quot;");
      s(e.raw);
      s(e.tail);
      // Only integers may follow the path here. A later dot with a letter or digit behind it would
      // stretch the match beyond e.raw, and the text would hold a reference that the plan does not
      // list.
      s(",&quot;inPoint&quot;:0,&quot;outPoint&quot;:");
      n(rng_() % 10000000000000);
      s("}</MZ.Sequence.MediaInfo>\n");
    } else if (chance(rng_, 0.5)) {
      s("\t<ClipLoggingInfo ObjectID=\"");
      n(id());
      s("\" ClassID=\"77ab7a01-3f4b-4d1c-8d2e-9c4b2f1b5a60\" Version=\"10\">\n\t\t<ClipName>");
      s(e.name);
      s("</ClipName>\n\t\t<MediaFilePath>");
      s(e.raw);
      s("</MediaFilePath>\n\t\t<TimecodeFormat>200</TimecodeFormat>\n\t</ClipLoggingInfo>\n");
    } else {
      s("\t<MasterClipRef ObjectRef=\"");
      n(id());
      s("\" FilePath=\"");
      s(e.raw);
      s("\" Name=\"");
      s(e.name);
      s("\"/>\n");
    }
  }

  void dotless_line() {
    s("\t\t<MZ.Sequence.EditNotes>");
    // One line of 16 to 64 KiB full of path beginnings and without a single dot, so a scanner can
    // open many matches in it and complete none.
    s(slice(dotless_, rng_, between(rng_, 16 * KIB, 64 * KIB)));
    s("</MZ.Sequence.EditNotes>\n");
  }

  void video_stream(std::uint64_t object, bool numbered_stills = false) {
    s("\t<VideoStream ObjectID=\"");
    n(object);
    s("\" ClassID=\"a36e4719-3ec6-4a0c-ab11-8b4aab377aa5\" Version=\"19\">\n"
      "\t\t<SelectedColorSpace>{}</SelectedColorSpace>\n\t\t<OverriddenColorSpace>{}</OverriddenColorSpace>\n"
      "\t\t<InputLUTSpecified>false</InputLUTSpecified>\n"
      "\t\t<InputLUTID>00000000-0000-0000-0000-000000000000</InputLUTID>\n"
      "\t\t<IgnoreAlpha>true</IgnoreAlpha>\n");
    if (numbered_stills) s("\t\t<IsNumberedStills>true</IsNumberedStills>\n");
    s("\t\t<FrameRate>");
    n(chance(rng_, 0.5) ? 8475667200 : 4237833600);
    s("</FrameRate>\n\t\t<FrameRect>0,0,");
    n(chance(rng_, 0.7) ? 1920 : 3840);
    s(",");
    n(chance(rng_, 0.7) ? 1080 : 2160);
    s("</FrameRect>\n\t\t<Duration>");
    n(254016000000 * below(rng_, 100000));
    s("</Duration>\n\t\t<AlphaType>3</AlphaType>\n\t\t<CodecType>");
    n(chance(rng_, 0.7) ? 1635148593 : 1752589105);
    s("</CodecType>\n\t\t<FieldTypeIsUncertain>true</FieldTypeIsUncertain>\n\t</VideoStream>\n");
  }

  void filler() {
    // Numbers 3 and 4, and likewise 5 and 6, share a case, so keyframe parameters and base64
    // effects each make up a quarter of the filler and the other four kinds an eighth.
    switch (below(rng_, 8)) {
      case 0:
        s("\t<ClipChannelSerializer ObjectID=\"");
        n(id());
        s("\" ClassID=\"5c89aa7a-89a6-4483-becd-f2b1def42316\" Version=\"1\">\n"
          "\t\t<SourceClipIndex>0</SourceClipIndex>\n\t\t<mSourceChannelIndex>");
        n(below(rng_, 2));
        s("</mSourceChannelIndex>\n\t</ClipChannelSerializer>\n");
        break;
      case 1: video_stream(id()); break;
      case 2:
        s("\t<VideoClipTrackItem ObjectID=\"");
        n(id());
        s("\" ClassID=\"368b0406-29c1-4fb4-a0c4-c1ca9ded8be3\" Version=\"8\">\n"
          "\t\t<ClipTrackItem Version=\"8\">\n\t\t\t<ComponentOwner Version=\"1\">\n"
          "\t\t\t\t<Components ObjectRef=\"");
        n(id());
        s("\"/>\n\t\t\t</ComponentOwner>\n\t\t\t<TrackItem Version=\"4\">\n\t\t\t\t<Start>");
        n(254016000000 * below(rng_, 5000));
        s("</Start>\n\t\t\t\t<End>");
        n(254016000000 * below(rng_, 5000));
        s("</End>\n\t\t\t</TrackItem>\n\t\t\t<SubClip ObjectRef=\"");
        n(id());
        s("\"/>\n\t\t</ClipTrackItem>\n\t\t<FrameRect>0,0,1920,1080</FrameRect>\n"
          "\t\t<PixelAspectRatio>1,1</PixelAspectRatio>\n\t</VideoClipTrackItem>\n");
        break;
      case 3:
      case 4: {
        s("\t<VideoComponentParam ObjectID=\"");
        n(id());
        s("\" ClassID=\"fe47129e-6c94-4fc0-95d5-c056ac0d5e2c\" Version=\"10\">\n"
          "\t\t<StartKeyframe>-91445760000000000,");
        n(below(rng_, 5) * 25);
        s(".5,0,0,0,0,0,0</StartKeyframe>\n\t\t<Keyframes>");
        const std::uint64_t keys = between(rng_, 2, 40);
        for (std::uint64_t k = 0; k < keys; ++k) {
          n(254016000000 * below(rng_, 2000));
          s(",");
          n(below(rng_, 9) * 25);
          s(chance(rng_, 0.5) ? ".0,0,0,0,0,0,0;" : ".5,0,0,0,0,0,0;");
        }
        s("</Keyframes>\n\t\t<Name>");
        s(chance(rng_, 0.5) ? "Scale" : "Opacity");
        s("</Name>\n\t\t<ParameterID>");
        n(below(rng_, 12));
        s("</ParameterID>\n\t</VideoComponentParam>\n");
        break;
      }
      case 5:
      case 6:
        s("\t<VideoFilterComponent ObjectID=\"");
        n(id());
        s("\" ClassID=\"d10da199-beea-4dd2-b941-ed3a78ac4334\" Version=\"9\">\n"
          "\t\t<OpaqueData Encoding=\"base64\" BinaryHash=\"");
        guid();
        s("\">");
        s(slice(base64_, rng_, between(rng_, 200, 6000)));
        s("\n\t\t</OpaqueData>\n\t\t<MatchName>AE.ADBE Motion</MatchName>\n\t</VideoFilterComponent>\n");
        break;
      default: {
        s("\t\t<MZ.Sequence.PreviewProperties>&lt;?xml version='1.0'?&gt;&#10;&lt;prop.map version='4'&gt;&#10;");
        const std::uint64_t pairs = between(rng_, 4, 60);
        for (std::uint64_t k = 0; k < pairs; ++k) append_int_pair(out_, rng_);
        s("&lt;/prop.map&gt;&#10;</MZ.Sequence.PreviewProperties>\n");
        break;
      }
    }
  }

  // Sequences whose track items play media of the text (see GenOptions::structure).
  void sequences() {
    // One sequence for every 200 media files, rounded down, and at least one: 450 files give two.
    // Even without any media one sequence is written, with empty tracks.
    const std::size_t count = std::max<std::size_t>(1, media_uids_.size() / 200);
    std::vector<std::string> sequence_uids;
    for (std::size_t i = 0; i < count; ++i) {
      std::string uid;
      // guid() can only write to out_, so an empty string is swapped in for it and swapped back
      // afterwards. The GUID ends up in uid and the long text is neither copied nor changed.
      uid.swap(out_);
      guid();
      uid.swap(out_);
      sequence_uids.push_back(std::move(uid));
    }
    std::vector<std::vector<std::size_t>> plays(count);
    for (std::size_t m = 0; m < media_uids_.size(); ++m) {
      // About 70 % of the media are played, each in exactly one sequence; the others stay in the
      // project without being used by any.
      if (chance(rng_, 0.7)) plays[below(rng_, count)].push_back(m);
    }
    for (std::size_t q = 0; q < count; ++q) {
      const std::uint64_t video_group = id();
      const std::uint64_t audio_group = id();
      s("\t<Sequence ObjectUID=\"");
      s(sequence_uids[q]);
      s("\" ClassID=\"6a15d903-8739-11d5-af2d-9b7855ad8974\" Version=\"11\">\n\t\t<TrackGroups Version=\"1\">\n"
        "\t\t\t<TrackGroup Version=\"1\" Index=\"0\"><First>80b8e3d5-6dca-4195-aefb-cb5f407ab009</First><Second "
        "ObjectRef=\"");
      n(audio_group);
      s("\"/></TrackGroup>\n\t\t\t<TrackGroup Version=\"1\" "
        "Index=\"1\"><First>228cda18-3625-4d2d-951e-348879e4ed93</First>"
        "<Second ObjectRef=\"");
      n(video_group);
      s("\"/></TrackGroup>\n\t\t</TrackGroups>\n\t\t<Name>Sequence ");
      n(q + 1);
      s("</Name>\n\t</Sequence>\n");
      // Half the clips on the video track, half on the audio track; every sequence but the first
      // nests the one before it.
      std::vector<std::size_t> video_items, audio_items;
      for (std::size_t i = 0; i < plays[q].size(); ++i) (i % 2 == 0 ? video_items : audio_items).push_back(plays[q][i]);
      // Points into sequence_uids, which must not grow any more at this stage, since growing could
      // move its strings.
      track(video_group, "Video", video_items, q > 0 ? &sequence_uids[q - 1] : nullptr);
      track(audio_group, "Audio", audio_items, nullptr);
    }
  }

  // Writes a track group, its single track and then, for every item, the chain a reader has to
  // follow: track item, subclip, clip, source, and from there to the media file or the nested
  // sequence.
  void track(std::uint64_t group, std::string_view kind, const std::vector<std::size_t>& media,
             const std::string* nested) {
    std::string track_uid;
    track_uid.swap(out_);
    guid();
    track_uid.swap(out_);
    s("\t<");
    s(kind);
    s("TrackGroup ObjectID=\"");
    n(group);
    s("\" Version=\"9\">\n\t\t<TrackGroup Version=\"1\">\n\t\t\t<Tracks Version=\"1\">\n\t\t\t\t<Track Index=\"0\" "
      "ObjectURef=\"");
    s(track_uid);
    s("\"/>\n\t\t\t</Tracks>\n\t\t</TrackGroup>\n\t</");
    s(kind);
    s("TrackGroup>\n");
    const std::size_t items = media.size() + (nested != nullptr ? 1 : 0);
    // The track lists its items before they are written, so their numbers must be known ahead. If
    // first_item is 500, item 0 takes 500 to 503 and item 1 takes 504 to 507, in the order item,
    // subclip, clip, source. Raising next_object_ right away keeps id() out of this block.
    const std::uint64_t first_item = next_object_;
    next_object_ += items * 4;  // per item: the item, its subclip, its clip and its source
    s("\t<");
    s(kind);
    s("ClipTrack ObjectUID=\"");
    s(track_uid);
    s("\" Version=\"1\">\n\t\t<ClipTrack Version=\"2\">\n\t\t\t<ClipItems Version=\"3\">\n\t\t\t\t<TrackItems "
      "Version=\"1\">\n");
    for (std::size_t i = 0; i < items; ++i) {
      s("\t\t\t\t\t<TrackItem Index=\"");
      n(i);
      s("\" ObjectRef=\"");
      n(first_item + 4 * i);
      s("\"/>\n");
    }
    s("\t\t\t\t</TrackItems>\n\t\t\t</ClipItems>\n\t\t</ClipTrack>\n\t</");
    s(kind);
    s("ClipTrack>\n");
    for (std::size_t i = 0; i < items; ++i) {
      const std::uint64_t object = first_item + 4 * i;
      // The nested sequence comes last. Its index equals media.size(), so it must not be used to
      // look into media; without a nested sequence the loop ends before it.
      const bool nest = i == media.size();
      s("\t<");
      s(kind);
      s("ClipTrackItem ObjectID=\"");
      n(object);
      s("\" Version=\"8\">\n\t\t<ClipTrackItem Version=\"8\">\n\t\t\t<TrackItem Version=\"4\"><Start>");
      // Items lie end to end on the track, each one step long, whatever length its clip has.
      n(254016000000 * i);
      s("</Start><End>");
      n(254016000000 * (i + 1));
      s("</End></TrackItem>\n\t\t\t<SubClip ObjectRef=\"");
      n(object + 1);
      s("\"/>\n\t\t</ClipTrackItem>\n\t</");
      s(kind);
      s("ClipTrackItem>\n\t<SubClip ObjectID=\"");
      n(object + 1);
      s("\" Version=\"5\">\n\t\t<Clip ObjectRef=\"");
      n(object + 2);
      s("\"/>\n\t\t<Name>clip</Name>\n\t</SubClip>\n\t<");
      s(kind);
      s("Clip ObjectID=\"");
      n(object + 2);
      s("\" Version=\"8\">\n\t\t<Clip Version=\"18\">\n\t\t\t<Source ObjectRef=\"");
      n(object + 3);
      s("\"/>\n\t\t\t<InPoint>");
      const std::uint64_t in = 254016000000 * below(rng_, 600);
      n(in);
      s("</InPoint>\n\t\t\t<OutPoint>");
      // Always at least one step after the in point, so no clip is empty.
      n(in + 254016000000 * between(rng_, 1, 30));
      s("</OutPoint>\n\t\t</Clip>\n\t</");
      s(kind);
      s("Clip>\n\t<");
      s(kind);
      s(nest ? "SequenceSource ObjectID=\"" : "MediaSource ObjectID=\"");
      n(object + 3);
      if (nest) {
        s("\" Version=\"3\">\n\t\t<SequenceSource Version=\"4\">\n\t\t\t<Sequence ObjectURef=\"");
        s(*nested);
        s("\"/>\n\t\t</SequenceSource>\n\t</");
        s(kind);
        s("SequenceSource>\n");
      } else {
        s("\" Version=\"2\">\n\t\t<MediaSource Version=\"3\">\n\t\t\t<Media ObjectURef=\"");
        s(media_uids_[media[i]]);
        s("\"/>\n\t\t</MediaSource>\n\t</");
        s(kind);
        s("MediaSource>\n");
      }
    }
  }

  const GenOptions& options_;
  const Plan& plan_;
  Rng rng_;
  // Both pools are filled in the constructor and not touched again, because slice() hands out
  // views into them.
  std::string base64_;
  std::string dotless_;
  // Also serves as the clock: body() reads its size to decide what is due next.
  std::string out_;
  // Starts above the fixed numbers written in the header, the highest of which is 11.
  std::uint64_t next_object_ = 100;
  std::vector<std::uint32_t> mentioned_;  // media and caches already named
  std::vector<std::string> media_uids_;   // the Media objects written, in order
};

}  // namespace

std::vector<GenRef> generate_refs(const GenOptions& options) {
  Plan plan = make_plan(options);
  std::vector<GenRef> refs;
  refs.reserve(plan.entries.size());
  for (Entry& e : plan.entries) {
    // Worked out before raw is moved into the result. raw keeps the spelling of the text, such as
    // "Tom &amp; Jerry", while path has the entity resolved to "Tom & Jerry".
    std::string path = resolve_named_entities(e.raw);
    refs.push_back(GenRef{std::move(e.raw), std::move(path)});
  }
  return refs;
}

std::string generate_project_text(const GenOptions& options) {
  // Must live until run() returns, since the Writer only refers to it.
  const Plan plan = make_plan(options);
  return Writer(options, plan).run();
}

// Returns the path of every reference in plan order, so the project file, preset, history and
// caches are included along with the media.
std::vector<std::string> media_paths(const GenOptions& options) {
  std::vector<std::string> paths;
  for (GenRef& r : generate_refs(options)) paths.push_back(std::move(r.path));
  return paths;
}

std::string generate_dotless_text(std::uint64_t bytes, std::uint64_t seed) {
  Rng rng(seed ^ POOL_STREAM);
  const std::string pool = make_dotless_pool(rng, 4 * MIB);
  std::string text;
  text.reserve(bytes + 2 * MIB);
  // Adds whole slices of 64 KiB to 1 MiB, each on its own line, so the text can exceed bytes by up
  // to about one slice. For bytes == 0 it is empty.
  while (text.size() < bytes) {
    text += slice(pool, rng, between(rng, 64 * KIB, MIB));
    text += '\n';
  }
  return text;
}

std::string compress_project(std::string_view text, int level) {
  // Level 9 and above goes through the program's own gzip_compress; lower levels use libdeflate
  // directly, with anything below 1 raised to 1.
  if (level >= 9) return gzip_compress(text);
  std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
      libdeflate_alloc_compressor(std::clamp(level, 1, 9)), libdeflate_free_compressor);
  if (!compressor) throw ReelhaulError("gzip: cannot allocate a compressor");
  // The bound is the largest size the result can have for this input, so the buffer is big enough;
  // it is cut to the real size at the end.
  std::string out(libdeflate_gzip_compress_bound(compressor.get(), text.size()), '\0');
  const std::size_t size = libdeflate_gzip_compress(compressor.get(), text.data(), text.size(), out.data(), out.size());
  if (size == 0) throw ReelhaulError("gzip: compression failed");
  out.resize(size);
  return out;
}

// Replaces an existing file. If writing fails partway, the exception leaves an incomplete file
// behind, closed by the unique_ptr.
void write_file(const std::string& path, std::string_view bytes) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) throw_system_error(path, errno);
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) throw_system_error(path, errno);
  // Buffered bytes may reach the disk only on closing, so a full disk can show up here for the
  // first time. release() hands the file over first, so that the unique_ptr does not close it a
  // second time.
  if (std::fclose(file.release()) != 0) throw_system_error(path, errno);
}

}  // namespace reelhaul::gen
