/*
 * Writes the XML text of a small Premiere Pro project from a description of its media, sequences,
 * looks and fonts. One Writer builds the whole text by appending to a single string: run() first
 * hands every media stream and sequence its UID, then writes sequences with their tracks, clips
 * and sources, then the media, the bin items and an optional text layer. Objects refer to each
 * other by numbers and UIDs drawn from two counters, so a reference may come before the object it
 * names. The font and look helpers make the binary values that are embedded as base64, and the
 * look helpers can also be called without a Writer.
 */
#include "tests/project_gen/structure_gen.h"

#include <algorithm>
#include <cstdio>

#include "core/scan/xml_text.h"
#include "core/util/base64.h"
#include "core/util/utf16.h"

namespace reelhaul::gen {
namespace {

// Each track group carries one of these GUIDs in its First element, which is what tells a video
// group from an audio group apart from the tag of the object it points to.
constexpr const char* VIDEO_TYPE = "228cda18-3625-4d2d-951e-348879e4ed93";
constexpr const char* AUDIO_TYPE = "80b8e3d5-6dca-4195-aefb-cb5f407ab009";

// The bytes of a look parameter: the path in UTF-16LE and a two-byte terminator, so a path of 6
// ASCII characters gives 14 bytes. The conversion result is dereferenced without a check, so the
// path must be valid UTF-8.
std::string look_value(const std::string& path) {
  std::string value = *utf8_to_utf16le(path);
  value.append(2, '\0');
  return value;
}

// Fills from the right, four bits at a time, so short values are padded with zeros and bits above
// the asked digits are dropped: hex(26, 8) is "0000001a".
std::string hex(std::uint64_t value, int digits) {
  std::string out(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = "0123456789abcdef"[value & 15];
  return out;
}

// A value of the binary text form: 8 bytes of header, the magic, then a FlatBuffers buffer whose
// root table's field 0 is a table whose field 1 is a vector of strings (the fonts).
std::string binary_font_value(const std::vector<std::string>& fonts) {
  std::string fb;
  // FlatBuffers numbers are little-endian, so the bytes are pushed lowest first rather than copied
  // from memory.
  const auto u32 = [&fb](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) fb += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const auto u16 = [&fb](std::uint16_t v) {
    fb += static_cast<char>(v & 0xFF);
    fb += static_cast<char>(v >> 8);
  };
  // 0: root offset; 4: vtable of both tables (size 8, table 8, field 0 at 4, field 1 at 4);
  // 12: root table; 20: style table; 28: vector; then the strings.
  u32(12);
  // One vtable can serve both tables because each is 8 bytes long, a vtable offset followed by one
  // field at offset 4. Its last two entries cover field 0, which the root uses, and field 1, which
  // the style table uses.
  u16(8);
  u16(8);
  u16(4);
  u16(4);
  // A table stores the distance back to its vtable, table position minus vtable position, while
  // the fields below store the distance forward from their own position.
  u32(12 - 4);   // root table at 12: vtable at 4
  u32(20 - 16);  // field 0 (at 16) -> style table at 20
  u32(20 - 4);   // style table: vtable at 4
  u32(28 - 24);  // field 1 (at 24) -> vector at 28
  u32(static_cast<std::uint32_t>(fonts.size()));
  // The string area starts after the count at 28 and one 4-byte offset per font. With "Arial" and
  // "Lato" that is 40: the first offset, at 32, is 8; the first string takes 4 + 5 + 1 bytes, so
  // the second starts at 50 and its offset, at 36, is 14.
  std::size_t string_at = 32 + 4 * fonts.size();
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    // fb.size() is the position of the offset about to be written, since the argument is computed
    // before any byte is added. The offset is relative to that position.
    u32(static_cast<std::uint32_t>(string_at - fb.size()));
    string_at += 4 + fonts[i].size() + 1;
  }
  for (const std::string& font : fonts) {
    // The stored length leaves out the terminating zero, but the step of string_at above counts
    // it. The two loops must agree on this layout or later offsets miss their strings.
    u32(static_cast<std::uint32_t>(font.size()));
    fb += font;
    fb += '\0';
  }
  std::string value = "\x44\x33\x22\x11" + fb;
  // The header is the length of all that follows it, magic included, as four little-endian bytes,
  // then four zero bytes.
  std::string header;
  for (int i = 0; i < 4; ++i) header += static_cast<char>((value.size() >> (8 * i)) & 0xFF);
  header.append(4, '\0');
  return header + value;
}

// The same font list as JSON in UTF-16LE, behind an 8-byte header but with no magic, which is how
// the two forms differ at their start. Names go in unescaped, so they must hold no quote or
// backslash.
std::string json_font_value(const std::vector<std::string>& fonts) {
  std::string json = "{\"mTextParam\":{\"mStyleSheet\":{\"mFontName\":{\"mParamValues\":[";
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    // Each font is a pair of a number and a name, the number rising by ten: fonts A and B give
    // [0,"A"],[10,"B"].
    json += (i > 0 ? ",[" : "[") + std::to_string(i * 10) + ",\"" + fonts[i] + "\"]";
  }
  json += "]},\"mFontSize\":{\"mParamValues\":[[0,80]]}}}}";
  std::string text = *utf8_to_utf16le(json);
  std::string header;
  // The length is in bytes of UTF-16, twice the number of characters for plain ASCII JSON.
  for (int i = 0; i < 4; ++i) header += static_cast<char>((text.size() >> (8 * i)) & 0xFF);
  header.append(4, '\0');
  return header + text;
}

// Breaks base64 into lines of 76 characters. The last line gets a newline too: 100 characters
// become 76 and 24, each followed by one; empty text stays empty.
std::string wrapped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 76) out += text.substr(i, 76) + "\n";
  return out;
}

// Good for one run() only: the counters and the UID lists are never reset, and the finished text
// is moved out. It keeps a reference to the project, which must outlive it.
class Writer {
 public:
  explicit Writer(const StructuredProject& project) : p_(project) {}

  std::string run() {
    // Every Media object first gets its identity, so that any object can name it.
    for (std::size_t m = 0; m < p_.media.size(); ++m) {
      std::vector<std::string> streams;
      // A file with no audio streams still gets one UID, so entry 0 exists for every file and can
      // stand for its picture; a file with three gets three.
      for (std::size_t s = 0; s < std::max<std::size_t>(p_.media[m].audio_streams, 1); ++s) streams.push_back(uid());
      media_uids_.push_back(streams);
    }
    for (std::size_t s = 0; s < p_.sequences.size(); ++s) sequence_uids_.push_back(uid());

    out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<PremiereData Version=\"3\">\n\t<Project ObjectRef=\"1\"/>\n";
    out_ += "\t<Project ObjectID=\"1\" ClassID=\"62ad66dd-0dcd-42da-a660-6d8fbde94876\" Version=\"" +
            std::to_string(p_.version) + "\">\n\t\t<Node Version=\"1\">\n\t\t\t<Properties Version=\"1\">\n";
    // A view state with objects of its own, whose IDs restart at 1 and point at nothing real;
    // and an escaped document holding a path-like element: both are text to the walk.
    out_ += "\t\t\t\t<ProjectViewState.List><ProjectViewState ObjectID=\"11\"><Sequence ObjectURef=\"" +
            (sequence_uids_.empty() ? std::string("none") : sequence_uids_.front()) +
            "\"/></ProjectViewState></ProjectViewState.List>\n";
    out_ +=
        "\t\t\t\t<MZ.Prefs.Export.LastExportedPreset>&lt;PremiereData&gt;&lt;Media ObjectUID=\"x\"&gt;"
        "&lt;FilePath&gt;/Exports/preset-media.mov&lt;/FilePath&gt;&lt;/Media&gt;&lt;/PremiereData&gt;"
        "</MZ.Prefs.Export.LastExportedPreset>\n";
    out_ += "\t\t\t</Properties>\n\t\t</Node>\n\t</Project>\n";

    // The order of these calls decides which numbers objects get, but not whether references
    // resolve, since the UIDs shared between these sections were drawn above.
    for (std::size_t s = 0; s < p_.sequences.size(); ++s) sequence(s);
    for (std::size_t m = 0; m < p_.media.size(); ++m) media(m);
    for (std::size_t m = 0; m < p_.media.size(); ++m) {
      // A file with no clip name gets no bin item, so only track items or a proxy link can lead to
      // its Media.
      if (!p_.media[m].clip_name.empty()) bin_item(m);
    }
    if (!p_.fonts.empty()) text_layer();
    out_ += "</PremiereData>\n";
    return std::move(out_);
  }

 private:
  // Named by ObjectUID and referred to by ObjectURef, while the numbers of id() go with ObjectID
  // and ObjectRef. The text is 24 fixed characters and 12 hex digits, and counting makes the
  // output the same on every run.
  std::string uid() {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012llx", static_cast<unsigned long long>(++next_uid_));
    return text;
  }
  // Never returns 0, which lets track_item use 0 for "no secondary content".
  std::uint64_t id() { return ++next_id_; }
  std::string n(std::uint64_t v) const { return std::to_string(v); }

  void sequence(std::size_t index) {
    const GenSequence& seq = p_.sequences[index];
    const std::uint64_t video_group = id();
    const std::uint64_t audio_group = id();
    const std::string video_track = uid();
    const std::string audio_track = uid();
    out_ += "\t<Sequence ObjectUID=\"" + sequence_uids_[index] +
            "\" ClassID=\"6a15d903-8739-11d5-af2d-9b7855ad8974\" Version=\"11\">\n\t\t<TrackGroups Version=\"1\">\n";
    // The audio group is listed first and the video group second, so a reader that goes by
    // position instead of by the type GUID mixes them up.
    out_ += "\t\t\t<TrackGroup Version=\"1\" Index=\"0\"><First>" + std::string(AUDIO_TYPE) +
            "</First><Second ObjectRef=\"" + n(audio_group) + "\"/></TrackGroup>\n";
    out_ += "\t\t\t<TrackGroup Version=\"1\" Index=\"1\"><First>" + std::string(VIDEO_TYPE) +
            "</First><Second ObjectRef=\"" + n(video_group) + "\"/></TrackGroup>\n";
    out_ += "\t\t</TrackGroups>\n\t\t<Name>" + xml_escape(seq.name) + "</Name>\n\t</Sequence>\n";
    // The groups and tracks are top-level objects, so they are written after the Sequence element
    // is closed, using the numbers and UIDs already named in it.
    track_group("VideoTrackGroup", video_group, video_track);
    track_group("AudioTrackGroup", audio_group, audio_track);
    track("VideoClipTrack", video_track, seq.video, false);
    track("AudioClipTrack", audio_track, seq.audio, true);
  }

  void track_group(const char* tag, std::uint64_t object, const std::string& track) {
    out_ += std::string("\t<") + tag + " ObjectID=\"" + n(object) +
            "\" Version=\"9\">\n\t\t<TrackGroup Version=\"1\">\n\t\t\t<Tracks Version=\"1\">\n"
            "\t\t\t\t<Track Index=\"0\" ObjectURef=\"" +
            track + "\"/>\n\t\t\t</Tracks>\n\t\t</TrackGroup>\n\t</" + tag + ">\n";
  }

  void track(const char* tag, const std::string& uid_text, const std::vector<GenItem>& items, bool audio) {
    std::vector<std::uint64_t> ids;
    // All item numbers are drawn before the track is written, because the track lists them while
    // the items themselves follow it.
    for (std::size_t i = 0; i < items.size(); ++i) ids.push_back(id());
    out_ += std::string("\t<") + tag + " ObjectUID=\"" + uid_text +
            "\" Version=\"1\">\n\t\t<ClipTrack Version=\"2\">\n\t\t\t<Track Version=\"3\"><Index>0</Index></Track>\n"
            "\t\t\t<ClipItems Version=\"3\">\n\t\t\t\t<TrackItems Version=\"1\">\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
      out_ += "\t\t\t\t\t<TrackItem Index=\"" + n(i) + "\" ObjectRef=\"" + n(ids[i]) + "\"/>\n";
    }
    out_ +=
        "\t\t\t\t</TrackItems>\n\t\t\t</ClipItems>\n\t\t\t<TransitionItems Version=\"3\"/>\n\t\t</ClipTrack>\n\t</" +
        std::string(tag) + ">\n";
    for (std::size_t i = 0; i < items.size(); ++i) track_item(ids[i], items[i], audio);
  }

  // Writes the source object an item plays and returns its number for the clip to refer to. It
  // appends to the text at once, so callers must call it between elements, not while one is open.
  std::uint64_t source(const GenItem& item, bool audio, std::size_t stream) {
    const std::uint64_t object = id();
    // A nested sequence wins over a media index, and the stream number then plays no part.
    if (item.nest != NONE) {
      const char* tag = audio ? "AudioSequenceSource" : "VideoSequenceSource";
      out_ += std::string("\t<") + tag + " ObjectID=\"" + n(object) +
              "\" Version=\"3\">\n\t\t<SequenceSource Version=\"4\">\n\t\t\t<Sequence ObjectURef=\"" +
              sequence_uids_.at(item.nest) + "\"/>\n\t\t</SequenceSource>\n\t</" + tag + ">\n";
    } else {
      const char* tag = audio ? "AudioMediaSource" : "VideoMediaSource";
      std::string content = "\t\t\t<Content Version=\"9\"/>\n";
      // Looks for a file that names this one as its original; if several do, the last one wins.
      // Audio sources skip the search and keep the empty Content. It runs over all media for each
      // video source, so its cost grows with their product.
      for (std::size_t m = 0; m < p_.media.size() && !audio; ++m) {
        if (p_.media[m].proxy_of != item.media) continue;
        content = "\t\t\t<Content Version=\"10\">\n\t\t\t\t<ProxyMedia ObjectURef=\"" + media_uids_[m][0] +
                  "\"/>\n\t\t\t</Content>\n";
      }
      out_ += std::string("\t<") + tag + " ObjectID=\"" + n(object) +
              "\" Version=\"2\">\n\t\t<MediaSource Version=\"3\">\n" + content + "\t\t\t<Media ObjectURef=\"" +
              media_uids_.at(item.media).at(stream) + "\"/>\n\t\t</MediaSource>\n\t</" + tag + ">\n";
    }
    return object;
  }

  // Writes the chain from track item to subclip to clip to source. The numbers are drawn first
  // because the track item names the subclip and the subclip names the clip before either is
  // written.
  void track_item(std::uint64_t object, const GenItem& item, bool audio) {
    const std::uint64_t subclip = id();
    const std::uint64_t clip = id();
    const std::uint64_t primary = source(item, audio, 0);
    std::uint64_t secondary = 0;
    std::uint64_t secondary_source = 0;
    // Audio items can play a second stream of the same file. It needs its own source, since a
    // media source points at the Media of one stream.
    if (audio && item.secondary_stream != NONE) {
      secondary_source = source(item, audio, item.secondary_stream);
      secondary = id();
      out_ += "\t<SecondaryContent ObjectID=\"" + n(secondary) + "\" Version=\"1\">\n\t\t<Content ObjectRef=\"" +
              n(secondary_source) + "\"/>\n\t\t<ChannelIndex>1</ChannelIndex>\n\t</SecondaryContent>\n";
    }
    // Each media item gets a new master clip, not shared with other items or with the bin. A
    // nested sequence has none, and its subclip then leaves the MasterClip element out.
    const std::string master = item.media != NONE ? master_clip(item.media, audio) : std::string();
    const char* item_tag = audio ? "AudioClipTrackItem" : "VideoClipTrackItem";
    std::string owner;
    // Looks on an audio item are ignored. The effect chain is written here, ahead of the track
    // item that refers to it.
    if (!audio && !item.looks.empty()) {
      owner = "\t\t\t<ComponentOwner Version=\"1\">\n\t\t\t\t<Components ObjectRef=\"" + n(lumetri_chain(item.looks)) +
              "\"/>\n\t\t\t</ComponentOwner>\n";
    }
    // Each item starts at 0 and ends at its played length: In 100 and Out 350 give End 250. The In
    // and Out themselves go on the clip below.
    out_ += std::string("\t<") + item_tag + " ObjectID=\"" + n(object) +
            "\" Version=\"8\">\n\t\t<ClipTrackItem Version=\"8\">\n" + owner +
            "\t\t\t<TrackItem Version=\"4\"><Start>0</Start><End>" + std::to_string(item.out - item.in) +
            "</End></TrackItem>\n\t\t\t<SubClip ObjectRef=\"" + n(subclip) + "\"/>\n\t\t</ClipTrackItem>\n\t</" +
            item_tag + ">\n";
    out_ += "\t<SubClip ObjectID=\"" + n(subclip) + "\" Version=\"5\">\n\t\t<Clip ObjectRef=\"" + n(clip) + "\"/>\n";
    if (!master.empty()) out_ += "\t\t<MasterClip ObjectURef=\"" + master + "\"/>\n";
    out_ += "\t\t<Name>item</Name>\n\t</SubClip>\n";
    const char* clip_tag = audio ? "AudioClip" : "VideoClip";
    out_ += std::string("\t<") + clip_tag + " ObjectID=\"" + n(clip) +
            "\" Version=\"8\">\n\t\t<Clip Version=\"18\">\n" + "\t\t\t<Source ObjectRef=\"" + n(primary) + "\"/>\n";
    // Versions from 33 on leave an In of 0 out.
    if (item.in != 0 || p_.version < 33) out_ += "\t\t\t<InPoint>" + std::to_string(item.in) + "</InPoint>\n";
    out_ += "\t\t\t<OutPoint>" + std::to_string(item.out) + "</OutPoint>\n";
    if (item.time_remapped) out_ += "\t\t\t<TimeRemapping ObjectRef=\"" + n(id()) + "\"/>\n";
    out_ += "\t\t</Clip>\n";
    if (secondary != 0) {
      out_ += "\t\t<SecondaryContents Version=\"1\">\n\t\t\t<SecondaryContentItem Index=\"0\" ObjectRef=\"" +
              n(secondary) + "\"/>\n\t\t</SecondaryContents>\n";
    }
    out_ += std::string("\t</") + clip_tag + ">\n";
  }

  // A component chain holding one Lumetri effect whose parameters name the looks.
  std::uint64_t lumetri_chain(const std::vector<GenLook>& looks) {
    const std::uint64_t chain = id();
    const std::uint64_t effect = id();
    // One parameter per look, in the order of the looks, so the Param index further down equals
    // the index of the look.
    std::vector<std::uint64_t> params;
    for (const GenLook& look : looks) {
      const std::uint64_t param = id();
      params.push_back(param);
      // A look already written anywhere in this project is stored by its hash alone. If two items
      // use the same path, the first parameter carries the value and the second is an empty
      // element with the same BinaryHash, so a reader has to look the value up. An empty path is
      // never treated as a repeat.
      const bool again = !look.path.empty() &&
                         std::find(looks_written_.begin(), looks_written_.end(), look.path) != looks_written_.end();
      // An empty path: a parameter whose value names no file (a Lumetri effect with no look).
      const std::string base64 = look.path.empty() ? base64_encode(std::string(8, '\1')) : look_value_base64(look.path);
      out_ += "\t<ArbVideoComponentParam ObjectID=\"" + n(param) +
              "\" ClassID=\"313e54d4-6903-49ad-b0bf-8262cdd10f4e\" Version=\"2\">\n\t\t<Name> </Name>\n"
              "\t\t<StartKeyframeValue Encoding=\"base64\" BinaryHash=\"" +
              look_binary_hash(look.path) + "\"";
      // The value is either one unbroken line or lines of 76 characters. Both have white space
      // before the closing tag, so a decoder must skip it.
      out_ += again ? "/>\n" : ">" + (look.plain_layout ? base64 : wrapped(base64)) + "\n\t\t</StartKeyframeValue>\n";
      out_ += "\t</ArbVideoComponentParam>\n";
      looks_written_.push_back(look.path);
    }
    out_ += "\t<VideoFilterComponent ObjectID=\"" + n(effect) +
            "\" Version=\"8\">\n\t\t<Component Version=\"6\">\n\t\t\t<Params Version=\"1\">\n";
    for (std::size_t i = 0; i < params.size(); ++i) {
      out_ += "\t\t\t\t<Param Index=\"" + n(i) + "\" ObjectRef=\"" + n(params[i]) + "\"/>\n";
    }
    out_ +=
        "\t\t\t</Params>\n\t\t\t<DisplayName>Lumetri Color</DisplayName>\n\t\t</Component>\n"
        "\t\t<MatchName>AE.ADBE Lumetri</MatchName>\n\t</VideoFilterComponent>\n";
    out_ += "\t<VideoComponentChain ObjectID=\"" + n(chain) +
            "\" Version=\"3\">\n\t\t<ComponentChain Version=\"3\">\n\t\t\t<Components Version=\"1\">\n"
            "\t\t\t\t<Component Index=\"0\" ObjectRef=\"" +
            n(effect) + "\"/>\n\t\t\t</Components>\n\t\t</ComponentChain>\n\t</VideoComponentChain>\n";
    return chain;
  }

  // An Essential Graphics text layer's effect, its Source Text naming the project's fonts.
  void text_layer() {
    // The effect is not part of a component chain and no track item refers to it; it leads to its
    // Source Text parameter through Params.
    const std::uint64_t param = id();
    const std::uint64_t effect = id();
    const std::string value = font_value(p_.fonts, p_.binary_fonts);
    // Only the last eight digits of this hash vary, with the value's length plus 12, as in
    // look_binary_hash: 100 bytes give 00000070.
    out_ += "\t<ArbVideoComponentParam ObjectID=\"" + n(param) +
            "\" Version=\"2\">\n\t\t<Name>Source Text</Name>\n\t\t<StartKeyframeValue Encoding=\"base64\" "
            "BinaryHash=\"0badf00d-0000-0000-0000-0000" +
            hex(value.size() + 12, 8) + "\">" + base64_encode(value) +
            "\n\t\t</StartKeyframeValue>\n\t</ArbVideoComponentParam>\n";
    out_ += "\t<VideoFilterComponent ObjectID=\"" + n(effect) +
            "\" Version=\"8\">\n\t\t<Component Version=\"6\">\n\t\t\t<Params Version=\"1\">\n"
            "\t\t\t\t<Param Index=\"0\" ObjectRef=\"" +
            n(param) +
            "\"/>\n\t\t\t</Params>\n\t\t</Component>\n\t\t<MatchName>AE.ADBE Text</MatchName>\n"
            "\t</VideoFilterComponent>\n";
  }

  // A master clip with one clip per stream of the file, each with a source of its own: the
  // streams no track item plays are reached from here only.
  std::string master_clip(std::size_t media, bool audio, const std::string& name = {}) {
    const std::string master = uid();
    std::vector<std::uint64_t> clips;
    // Every stream gets a source and a clip here, while a track item has at most two. They are
    // written before the MasterClip element, which lists their numbers in stream order.
    for (std::size_t s = 0; s < media_uids_[media].size(); ++s) {
      GenItem whole;
      whole.media = media;
      const std::uint64_t src = source(whole, audio, s);
      const std::uint64_t clip = id();
      const char* clip_tag = audio ? "AudioClip" : "VideoClip";
      out_ += std::string("\t<") + clip_tag + " ObjectID=\"" + n(clip) +
              "\" Version=\"8\">\n\t\t<Clip Version=\"18\">" + "<Source ObjectRef=\"" + n(src) + "\"/></Clip>\n\t</" +
              clip_tag + ">\n";
      clips.push_back(clip);
    }
    out_ += "\t<MasterClip ObjectUID=\"" + master + "\" Version=\"1\">\n\t\t<Clips Version=\"1\">\n";
    for (std::size_t c = 0; c < clips.size(); ++c) {
      out_ += "\t\t\t<Clip Index=\"" + n(c) + "\" ObjectRef=\"" + n(clips[c]) + "\"/>\n";
    }
    out_ += "\t\t</Clips>\n";
    // Only bin_item passes a name; the master clips of track items stay unnamed.
    if (!name.empty()) out_ += "\t\t<Name>" + xml_escape(name) + "</Name>\n";
    out_ += "\t</MasterClip>\n";
    return master;
  }

  // The bin's item of a file: its name, and a master clip of the same name with one clip per stream.
  void bin_item(std::size_t media) {
    // The master clip is complete in the text before the bin item that refers to it is started.
    const std::string master = master_clip(media, false, p_.media[media].clip_name);
    out_ += "\t<ClipProjectItem ObjectUID=\"" + uid() +
            "\" ClassID=\"cb4e0ed7-aca1-4171-8525-e3658dec06dd\" Version=\"1\">\n\t\t<ProjectItem Version=\"1\">\n"
            "\t\t\t<Node Version=\"1\"><ID>" +
            n(id()) + "</ID></Node>\n\t\t\t<Name>" + xml_escape(p_.media[media].clip_name) +
            "</Name>\n\t\t</ProjectItem>\n\t\t<MasterClip ObjectURef=\"" + master + "\"/>\n\t</ClipProjectItem>\n";
  }

  // Writes one Media object per stream, with the same paths in each, and a single VideoStream that
  // belongs to stream 0. A file with three audio streams thus repeats its path in three Media
  // objects, told apart by StreamNumber, which stream 0 leaves out.
  void media(std::size_t index) {
    const GenMedia& m = p_.media[index];
    // Drawn once per file, so all its streams share one FileKey and can be recognised as the same
    // file. It is written only when the file has an identity.
    const std::string key = uid();
    for (std::size_t s = 0; s < media_uids_[index].size(); ++s) {
      // Drawn for later streams as well, where it is not used, so object numbers can have gaps.
      const std::uint64_t video = id();
      out_ += "\t<Media ObjectUID=\"" + media_uids_[index][s] +
              "\" ClassID=\"7a5c103e-f3ac-4391-b6b4-7cc3d2f9a7ff\" Version=\"27\">\n";
      if (s == 0) out_ += "\t\t<VideoStream ObjectRef=\"" + n(video) + "\"/>\n";
      // A generated graphic has no file: both path elements hold a bare number, so the presence of
      // FilePath alone does not mean there is a file on disk.
      if (m.kind == GenKind::generated) {
        out_ +=
            "\t\t<FilePath>1196574294</FilePath>\n\t\t<ActualMediaFilePath>1196574294</ActualMediaFilePath>\n"
            "\t\t<ImplementationID>42008e7a-de6f-4270-96de-7e287abb9b4b</ImplementationID>\n"
            "\t\t<Title>Graphic</Title>\n";
      } else {
        // With no separate actual path, both elements hold the same path.
        const std::string& actual = m.actual_path.empty() ? m.path : m.actual_path;
        if (m.file_identity) out_ += "\t\t<RelativePath>../" + xml_escape(m.path) + "</RelativePath>\n";
        out_ += "\t\t<FilePath>" + xml_escape(m.path) + "</FilePath>\n\t\t<ActualMediaFilePath>" + xml_escape(actual) +
                "</ActualMediaFilePath>\n";
        if (m.file_identity) {
          out_ += "\t\t<ImplementationID>1fa18bfa-255c-44b1-ad73-56bcd99fceaf</ImplementationID>\n\t\t<FileKey>" + key +
                  "</FileKey>\n";
        }
      }
      // Set for a single still and for numbered stills alike; the VideoStream below tells them
      // apart.
      if (m.kind == GenKind::still || m.kind == GenKind::image_sequence) out_ += "\t\t<Infinite>true</Infinite>\n";
      if (m.proxy_of != NONE) out_ += "\t\t<IsProxy>true</IsProxy>\n";
      if (s > 0) out_ += "\t\t<StreamNumber>" + n(s) + "</StreamNumber>\n";
      out_ += "\t</Media>\n";
      if (s != 0) continue;
      // The length of one frame in ticks at 30 frames per second. A numbered sequence lasts its
      // frame count times this, so 90 frames are 3 seconds; a still gets 12 hours and other media
      // a fixed 10 minutes.
      constexpr std::int64_t FRAME = TICKS_PER_SECOND / 30;
      out_ += "\t<VideoStream ObjectID=\"" + n(video) + "\" Version=\"14\">\n\t\t<FrameRate>" + std::to_string(FRAME) +
              "</FrameRate>\n";
      if (m.kind == GenKind::still) {
        out_ +=
            "\t\t<IsStill>true</IsStill>\n\t\t<Duration>" + std::to_string(43200 * TICKS_PER_SECOND) + "</Duration>\n";
      } else if (m.kind == GenKind::image_sequence) {
        out_ += "\t\t<IsNumberedStills>true</IsNumberedStills>\n\t\t<Duration>" +
                std::to_string(static_cast<std::int64_t>(m.frames) * FRAME) + "</Duration>\n";
      } else {
        out_ += "\t\t<Duration>" + std::to_string(600 * TICKS_PER_SECOND) + "</Duration>\n";
      }
      out_ += "\t</VideoStream>\n";
    }
  }

  const StructuredProject& p_;
  std::string out_;
  // Starts above 1, the number the Project object uses. The first number handed out is 11, which
  // the view state in run() also uses, so a reader that takes the view state for real objects
  // finds that number twice.
  std::uint64_t next_id_ = 10;
  std::uint64_t next_uid_ = 0;
  // Indexed by media file, then by stream. Filled before any object is written and not changed
  // after, as is sequence_uids_.
  std::vector<std::vector<std::string>> media_uids_;
  std::vector<std::string> sequence_uids_;
  // Paths of the looks written so far, across all items; repeats are added again, which does no
  // harm to the search.
  std::vector<std::string> looks_written_;
};

}  // namespace

std::string font_value(const std::vector<std::string>& fonts, bool binary) {
  return binary ? binary_font_value(fonts) : json_font_value(fonts);
}

// The base64 is unbroken here; lumetri_chain adds the line breaks when a look asks for them.
std::string look_value_base64(const std::string& path) { return base64_encode(look_value(path)); }

// A hash of the path's own (Premiere's cannot be reproduced), then the value's length plus 12.
std::string look_binary_hash(const std::string& path) {
  // Each byte is mixed in by an exclusive or and a multiplication that wraps at 64 bits. The cast
  // keeps bytes of non-ASCII names from being sign-extended.
  std::uint64_t h = 1469598103934665603ULL;
  for (const char c : path) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  // The 16 and 8 digits fill the first 24 of the 32 places of a GUID-shaped text; the length fills
  // the last 8. A path of 6 ASCII characters has a 14-byte value, and 14 + 12 = 26 ends the hash
  // in 0000001a.
  const std::string digits = hex(h, 16) + hex(h >> 17, 8);
  return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" + digits.substr(16, 4) +
         "-" + digits.substr(20, 4) + hex(look_value(path).size() + 12, 8);
}

// The Writer lives only for this expression, so its reference to the project stays valid for the
// whole run.
std::string structured_project_text(const StructuredProject& project) { return Writer(project).run(); }

}  // namespace reelhaul::gen
