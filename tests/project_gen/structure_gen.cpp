#include "tests/project_gen/structure_gen.h"

#include <cstdio>

#include "core/scan/xml_text.h"

namespace reelhaul::gen {
namespace {

constexpr const char* VIDEO_TYPE = "228cda18-3625-4d2d-951e-348879e4ed93";
constexpr const char* AUDIO_TYPE = "80b8e3d5-6dca-4195-aefb-cb5f407ab009";

class Writer {
 public:
  explicit Writer(const StructuredProject& project) : p_(project) {}

  std::string run() {
    // Every Media object first gets its identity, so that any object can name it.
    for (std::size_t m = 0; m < p_.media.size(); ++m) {
      std::vector<std::string> streams;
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

    for (std::size_t s = 0; s < p_.sequences.size(); ++s) sequence(s);
    for (std::size_t m = 0; m < p_.media.size(); ++m) media(m);
    for (std::size_t m = 0; m < p_.media.size(); ++m) {
      if (!p_.media[m].clip_name.empty()) bin_item(m);
    }
    out_ += "</PremiereData>\n";
    return std::move(out_);
  }

 private:
  std::string uid() {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012llx", static_cast<unsigned long long>(++next_uid_));
    return text;
  }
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
    out_ += "\t\t\t<TrackGroup Version=\"1\" Index=\"0\"><First>" + std::string(AUDIO_TYPE) +
            "</First><Second ObjectRef=\"" + n(audio_group) + "\"/></TrackGroup>\n";
    out_ += "\t\t\t<TrackGroup Version=\"1\" Index=\"1\"><First>" + std::string(VIDEO_TYPE) +
            "</First><Second ObjectRef=\"" + n(video_group) + "\"/></TrackGroup>\n";
    out_ += "\t\t</TrackGroups>\n\t\t<Name>" + xml_escape(seq.name) + "</Name>\n\t</Sequence>\n";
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

  std::uint64_t source(const GenItem& item, bool audio, std::size_t stream) {
    const std::uint64_t object = id();
    if (item.nest != NONE) {
      const char* tag = audio ? "AudioSequenceSource" : "VideoSequenceSource";
      out_ += std::string("\t<") + tag + " ObjectID=\"" + n(object) +
              "\" Version=\"3\">\n\t\t<SequenceSource Version=\"4\">\n\t\t\t<Sequence ObjectURef=\"" +
              sequence_uids_.at(item.nest) + "\"/>\n\t\t</SequenceSource>\n\t</" + tag + ">\n";
    } else {
      const char* tag = audio ? "AudioMediaSource" : "VideoMediaSource";
      out_ += std::string("\t<") + tag + " ObjectID=\"" + n(object) +
              "\" Version=\"2\">\n\t\t<MediaSource Version=\"3\">\n\t\t\t<Content Version=\"9\"/>\n"
              "\t\t\t<Media ObjectURef=\"" +
              media_uids_.at(item.media).at(stream) + "\"/>\n\t\t</MediaSource>\n\t</" + tag + ">\n";
    }
    return object;
  }

  void track_item(std::uint64_t object, const GenItem& item, bool audio) {
    const std::uint64_t subclip = id();
    const std::uint64_t clip = id();
    const std::uint64_t primary = source(item, audio, 0);
    std::uint64_t secondary = 0;
    std::uint64_t secondary_source = 0;
    if (audio && item.secondary_stream != NONE) {
      secondary_source = source(item, audio, item.secondary_stream);
      secondary = id();
      out_ += "\t<SecondaryContent ObjectID=\"" + n(secondary) + "\" Version=\"1\">\n\t\t<Content ObjectRef=\"" +
              n(secondary_source) + "\"/>\n\t\t<ChannelIndex>1</ChannelIndex>\n\t</SecondaryContent>\n";
    }
    const std::string master = item.media != NONE ? master_clip(item.media, audio) : std::string();
    const char* item_tag = audio ? "AudioClipTrackItem" : "VideoClipTrackItem";
    out_ +=
        std::string("\t<") + item_tag + " ObjectID=\"" + n(object) +
        "\" Version=\"8\">\n\t\t<ClipTrackItem Version=\"8\">\n\t\t\t<TrackItem Version=\"4\"><Start>0</Start><End>" +
        std::to_string(item.out - item.in) + "</End></TrackItem>\n\t\t\t<SubClip ObjectRef=\"" + n(subclip) +
        "\"/>\n\t\t</ClipTrackItem>\n\t</" + item_tag + ">\n";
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

  // A master clip with one clip per stream of the file, each with a source of its own: the
  // streams no track item plays are reached from here only.
  std::string master_clip(std::size_t media, bool audio, const std::string& name = {}) {
    const std::string master = uid();
    std::vector<std::uint64_t> clips;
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
    if (!name.empty()) out_ += "\t\t<Name>" + xml_escape(name) + "</Name>\n";
    out_ += "\t</MasterClip>\n";
    return master;
  }

  // The bin's item of a file: its name, and a master clip of the same name with one clip per stream.
  void bin_item(std::size_t media) {
    const std::string master = master_clip(media, false, p_.media[media].clip_name);
    out_ += "\t<ClipProjectItem ObjectUID=\"" + uid() +
            "\" ClassID=\"cb4e0ed7-aca1-4171-8525-e3658dec06dd\" Version=\"1\">\n\t\t<ProjectItem Version=\"1\">\n"
            "\t\t\t<Node Version=\"1\"><ID>" +
            n(id()) + "</ID></Node>\n\t\t\t<Name>" + xml_escape(p_.media[media].clip_name) +
            "</Name>\n\t\t</ProjectItem>\n\t\t<MasterClip ObjectURef=\"" + master + "\"/>\n\t</ClipProjectItem>\n";
  }

  void media(std::size_t index) {
    const GenMedia& m = p_.media[index];
    const std::string key = uid();
    for (std::size_t s = 0; s < media_uids_[index].size(); ++s) {
      const std::uint64_t video = id();
      out_ += "\t<Media ObjectUID=\"" + media_uids_[index][s] +
              "\" ClassID=\"7a5c103e-f3ac-4391-b6b4-7cc3d2f9a7ff\" Version=\"27\">\n";
      if (s == 0) out_ += "\t\t<VideoStream ObjectRef=\"" + n(video) + "\"/>\n";
      if (m.kind == GenKind::generated) {
        out_ +=
            "\t\t<FilePath>1196574294</FilePath>\n\t\t<ActualMediaFilePath>1196574294</ActualMediaFilePath>\n"
            "\t\t<ImplementationID>42008e7a-de6f-4270-96de-7e287abb9b4b</ImplementationID>\n"
            "\t\t<Title>Graphic</Title>\n";
      } else {
        const std::string& actual = m.actual_path.empty() ? m.path : m.actual_path;
        if (m.file_identity) out_ += "\t\t<RelativePath>../" + xml_escape(m.path) + "</RelativePath>\n";
        out_ += "\t\t<FilePath>" + xml_escape(m.path) + "</FilePath>\n\t\t<ActualMediaFilePath>" + xml_escape(actual) +
                "</ActualMediaFilePath>\n";
        if (m.file_identity) {
          out_ += "\t\t<ImplementationID>1fa18bfa-255c-44b1-ad73-56bcd99fceaf</ImplementationID>\n\t\t<FileKey>" + key +
                  "</FileKey>\n";
        }
      }
      if (m.kind == GenKind::still || m.kind == GenKind::image_sequence) out_ += "\t\t<Infinite>true</Infinite>\n";
      if (s > 0) out_ += "\t\t<StreamNumber>" + n(s) + "</StreamNumber>\n";
      out_ += "\t</Media>\n";
      if (s != 0) continue;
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
  std::uint64_t next_id_ = 10;
  std::uint64_t next_uid_ = 0;
  std::vector<std::vector<std::string>> media_uids_;
  std::vector<std::string> sequence_uids_;
};

}  // namespace

std::string structured_project_text(const StructuredProject& project) { return Writer(project).run(); }

}  // namespace reelhaul::gen
