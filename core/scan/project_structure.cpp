#include "core/scan/project_structure.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <unordered_set>

#include "core/scan/font_names.h"
#include "core/scan/look_value.h"
#include "core/scan/object_ids.h"
#include "core/scan/xml_elements.h"
#include "core/scan/xml_text.h"
#include "core/util/base64.h"
#include "core/util/paths.h"

namespace reelhaul {
namespace {

using Clock = std::chrono::steady_clock;

// The importer of graphics made inside the project (Essential Graphics).
constexpr std::string_view GENERATED_IMPORTER = "42008e7a-de6f-4270-96de-7e287abb9b4b";
// A time that was never set.
constexpr std::int64_t UNSET_TIME = -101606400000000000;
// The effect whose parameters may name a look or LUT file.
constexpr std::string_view LUMETRI_MATCH_NAME = "AE.ADBE Lumetri";

struct Refused {
  std::string reason;
};

std::string_view text_of(const XmlElement& node) { return node.first_text(); }

std::optional<std::int64_t> number_of(const XmlElement& node) {
  std::string_view text = text_of(node);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n')) text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// The text of an element with its references resolved: the element reader leaves them, because
// the walk reads only a few texts (paths and names) of a document that is mostly escaped blobs.
std::string unescaped_text(const XmlElement& node) { return resolve_references(node.first_text()); }

std::string_view attribute_of(const XmlElement& node, std::string_view name) {
  return node.attribute(name).value_or(std::string_view());
}

bool is_true(const XmlElement& node) { return text_of(node) == std::string_view("true"); }

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The facts of one Media object.
struct MediaObject {
  std::vector<std::string> keys;  // every path it names, as media_file_key gives them
  XmlElement element;             // the Media object
  MediaKind kind = MediaKind::file;
  std::uint64_t frame_count = 0;
  std::vector<std::uint32_t> sequences;  // filled per root sequence, so rising and distinct
  bool played = false;
  SourceRange range;
  std::string clip_name;
  std::vector<std::uint32_t> originals;  // a proxy: the Media it is attached to
};

class Walker {
 public:
  Walker(const std::vector<XmlElement>& objects, std::string_view text, Clock::time_point deadline)
      : text_(text), deadline_(deadline), objects_(objects), ids_(objects) {
    index();
  }

  ProjectStructure run() {
    ProjectStructure out;
    out.sequences.reserve(sequences_.size());
    for (const XmlElement& sequence : sequences_) out.sequences.push_back(unescaped_text(sequence.child("Name")));
    direct_.resize(sequences_.size());
    nested_.resize(sequences_.size());
    direct_looks_.resize(sequences_.size());
    media_.reserve(all_media_.size());  // every Media the walk can meet
    media_index_.reserve(all_media_.size());
    read_looks();
    for (std::size_t i = 0; i < sequences_.size(); ++i) walk_sequence(i);
    // Media that no track item plays: imported only, but their kind is known all the same.
    for (const XmlElement& media : all_media_) media_id(media);
    link_proxies();
    // Every sequence uses what it plays and what the sequences it nests use, at any depth.
    std::vector<std::uint32_t> seen(sequences_.size(), UINT32_MAX);
    std::vector<std::uint32_t> media_seen(media_.size(), UINT32_MAX);
    for (std::uint32_t root = 0; root < sequences_.size(); ++root) {
      std::vector<std::uint32_t> stack = {root};
      seen[root] = root;
      while (!stack.empty()) {
        check_time();
        const std::uint32_t current = stack.back();
        stack.pop_back();
        for (const std::uint32_t media : direct_[current]) {
          if (media_seen[media] == root) continue;
          media_seen[media] = root;
          media_[media].sequences.push_back(root);
        }
        for (const std::uint32_t look : direct_looks_[current]) {
          std::vector<std::uint32_t>& sequences = looks_[look].sequences;
          if (sequences.empty() || sequences.back() != root) sequences.push_back(root);
        }
        for (const std::uint32_t inner : nested_[current]) {
          if (seen[inner] == root) continue;  // visited, or a cycle
          seen[inner] = root;
          stack.push_back(inner);
        }
      }
    }
    name_clips();
    out.nests = nests_;
    out.project_path = project_path_;
    // A proxy goes with its originals: the sequences that use them use it.
    for (MediaObject& media : media_) {
      if (media.kind != MediaKind::proxy) continue;
      for (const std::uint32_t original : media.originals) {
        std::vector<std::uint32_t> joined;
        std::set_union(media.sequences.begin(), media.sequences.end(), media_[original].sequences.begin(),
                       media_[original].sequences.end(), std::back_inserter(joined));
        media.sequences.swap(joined);
      }
    }
    // A Media that names two paths (one project collected before: the new place and the old)
    // gives its facts to both, so that either one the scan lists counts as used.
    for (MediaObject& media : media_) {
      const std::string proxy_of =
          media.kind == MediaKind::proxy && !media.originals.empty() ? first_path(media_[media.originals.front()]) : "";
      for (const std::string& key : media.keys) {
        MediaFileFacts& file = out.files[key];
        merge(file, media);
        if (file.kind == MediaKind::proxy && file.proxy_of.empty()) file.proxy_of = proxy_of;
      }
    }
    out.looks = std::move(looks_);
    out.fonts = std::move(fonts_);
    out.available = true;
    return out;
  }

 private:
  void index() {
    for (const XmlElement& child : objects_) {
      const std::string_view name = child.name();
      if (name == "Media") all_media_.push_back(child);
      if (name == "Project" && project_path_.empty()) {
        const XmlElement saved_at =
            child.child("Node").child("Properties").child("project.settings.lastknowngoodprojectpath");
        if (saved_at) project_path_ = unescaped_text(saved_at);
      }
      if (name == "ClipProjectItem") clip_items_.push_back(child);
      if (name == "MasterClip") master_clips_.push_back(child);
      if (child.child("MediaSource")) media_sources_.push_back(child);
      if (name == "ArbVideoComponentParam") read_value(child);
      if (name == "VideoFilterComponent" && text_of(child.child("MatchName")) == LUMETRI_MATCH_NAME) {
        lumetri_.push_back(child);
      }
      if (name == "Sequence") {
        sequence_index_.emplace(child.offset(), static_cast<std::uint32_t>(sequences_.size()));
        sequences_.push_back(child);
      }
    }
  }

  // The value of a parameter: its text, or the text of the element that has the same BinaryHash
  // (Premiere writes each value once). Fonts are read from every value as it is met.
  std::string_view value_text(const XmlElement& value) const {
    const std::string_view text = text_of(value);
    const std::string_view hash = attribute_of(value, "BinaryHash");
    if (!text.empty() || hash.empty()) return text;
    const auto shared = values_.find(hash);
    return shared == values_.end() ? std::string_view() : shared->second;
  }

  void read_value(const XmlElement& parameter) {
    const XmlElement value = parameter.child("StartKeyframeValue");
    const std::string_view text = text_of(value);
    if (text.empty()) return;
    const std::string_view hash = attribute_of(value, "BinaryHash");
    if (!hash.empty()) values_.emplace(hash, text);
    const std::optional<std::string> bytes = base64_decode(text);
    if (!bytes) return;
    for (std::string& font : font_names_of_value(*bytes)) {
      if (std::find(fonts_.begin(), fonts_.end(), font) == fonts_.end()) fonts_.push_back(std::move(font));
    }
  }

  // The looks each Lumetri effect names, once per path and value.
  void read_looks() {
    for (const XmlElement& effect : lumetri_) {
      std::vector<std::uint32_t>& found = effect_looks_[effect.offset()];
      for (const XmlElement& param_ref : effect.child("Component").child("Params").children("Param")) {
        check_time();
        const XmlElement value = resolve(param_ref).child("StartKeyframeValue");
        if (!value) continue;
        const std::string_view text = value_text(value);
        const std::optional<std::string> bytes = base64_decode(text);
        if (!bytes) continue;
        std::optional<std::string> path = look_path_of_value(*bytes);
        if (!path) continue;
        const std::string_view hash = attribute_of(value, "BinaryHash");
        std::string trimmed(text);
        trimmed.erase(0, trimmed.find_first_not_of(" \t\r\n"));
        trimmed.erase(trimmed.find_last_not_of(" \t\r\n") + 1);
        const auto same = std::find_if(looks_.begin(), looks_.end(), [&](const LookUse& look) {
          return look.path == *path && look.value.binary_hash == hash && look.value.base64 == trimmed;
        });
        std::uint32_t index = static_cast<std::uint32_t>(same - looks_.begin());
        if (same == looks_.end()) {
          const bool rewritable = look_value_is_rewritable(trimmed, hash) &&
                                  look_value_stands_as_written(text_, value.offset(), hash, trimmed);
          looks_.push_back({std::move(*path), {std::string(hash), std::move(trimmed), rewritable}, {}});
        }
        if (std::find(found.begin(), found.end(), index) == found.end()) found.push_back(index);
      }
    }
  }

  // A proxy is attached where a media source names it beside its original: a video proxy in
  // Content/ProxyMedia, an audio proxy through Content/AudioProxies/AudioProxyItem → AudioProxy.
  void link_proxies() {
    for (const XmlElement& source : media_sources_) {
      check_time();
      const XmlElement media_source = source.child("MediaSource");
      const XmlElement original = resolve(media_source.child("Media"));
      if (!original || original.name() != "Media") continue;
      const XmlElement content = media_source.child("Content");
      std::vector<XmlElement> proxies = {resolve(content.child("ProxyMedia"))};
      for (const XmlElement& item : content.child("AudioProxies").children("AudioProxyItem")) {
        proxies.push_back(resolve(resolve(item).child("ProxyMedia")));
      }
      for (const XmlElement& proxy : proxies) {
        if (!proxy || proxy == original || proxy.name() != "Media") continue;
        const std::uint32_t proxy_id = media_id(proxy);
        const std::uint32_t original_id = media_id(original);
        std::vector<std::uint32_t>& originals = media_[proxy_id].originals;
        if (std::find(originals.begin(), originals.end(), original_id) == originals.end()) {
          originals.push_back(original_id);
        }
      }
    }
  }

  // The object a reference element names (ObjectRef or ObjectURef); null when none.
  XmlElement resolve(const XmlElement& reference) const {
    if (!reference) return {};
    if (const std::optional<std::string_view> ref = reference.attribute("ObjectRef")) {
      const std::optional<std::uint64_t> number = object_number(*ref);
      const std::optional<std::uint32_t> found = number ? ids_.find(*number) : std::nullopt;
      return found ? objects_[*found] : XmlElement();
    }
    if (const std::optional<std::string_view> uref = reference.attribute("ObjectURef")) {
      const std::optional<std::uint32_t> found = ids_.find(*uref);
      return found ? objects_[*found] : XmlElement();
    }
    return {};
  }

  void check_time() {
    if ((++steps_ & 1023) == 0 && Clock::now() > deadline_) throw Refused{"time limit"};
  }

  void walk_sequence(std::size_t index) {
    for (const XmlElement& group_ref : sequences_[index].child("TrackGroups").children("TrackGroup")) {
      const XmlElement group = resolve(group_ref.child("Second"));
      for (const XmlElement& track_ref : group.child("TrackGroup").child("Tracks").children("Track")) {
        const XmlElement track = resolve(track_ref);
        // Transition items play no media; only the clip items are walked.
        for (const XmlElement& item_ref :
             track.child("ClipTrack").child("ClipItems").child("TrackItems").children("TrackItem")) {
          check_time();
          walk_track_item(index, resolve(item_ref));
        }
      }
    }
  }

  // A track item plays its subclip's own clip: its primary source and every secondary content
  // (the second route for audio). The subclip's master clip is not followed: it lists one clip
  // per stream of the file, streams that no track item plays.
  void walk_track_item(std::size_t sequence, const XmlElement& item) {
    if (!effect_looks_.empty()) walk_effects(sequence, item);
    const XmlElement subclip = resolve(item.child("ClipTrackItem").child("SubClip"));
    const XmlElement clip_object = resolve(subclip.child("Clip"));
    const XmlElement clip = clip_object.child("Clip");
    if (!clip) return;
    std::vector<XmlElement> sources;
    if (const XmlElement source = resolve(clip.child("Source"))) sources.push_back(source);
    for (const XmlElement& content_ref : clip_object.child("SecondaryContents").children("SecondaryContentItem")) {
      const XmlElement source = resolve(resolve(content_ref).child("Content"));
      if (source && std::find(sources.begin(), sources.end(), source) == sources.end()) sources.push_back(source);
    }
    // Versions from 33 on leave out an In of 0; the Out is always written when set.
    const std::optional<std::int64_t> in_point = clip.child("InPoint") ? number_of(clip.child("InPoint")) : 0;
    const std::optional<std::int64_t> out_point = number_of(clip.child("OutPoint"));
    const bool remapped = static_cast<bool>(clip.child("TimeRemapping"));
    for (const XmlElement& source : sources) {
      if (const XmlElement media_source = source.child("MediaSource")) {
        const XmlElement media = resolve(media_source.child("Media"));
        if (!media || media.name() != "Media") continue;
        const std::uint32_t id = media_id(media);
        direct_[sequence].push_back(id);
        MediaObject& facts = media_[id];
        SourceRange& range = facts.range;
        const bool bounded = in_point && out_point && *in_point != UNSET_TIME && *out_point != UNSET_TIME &&
                             *out_point >= *in_point && !remapped;
        if (!bounded) range.whole_file = true;
        if (bounded && (!facts.played || *in_point < range.in)) range.in = *in_point;
        if (bounded && (!facts.played || *out_point > range.out)) range.out = *out_point;
        facts.played = true;
      } else if (const XmlElement sequence_source = source.child("SequenceSource")) {
        const XmlElement inner = resolve(sequence_source.child("Sequence"));
        const auto found = sequence_index_.find(inner.offset());
        if (found == sequence_index_.end()) continue;
        nested_[sequence].push_back(found->second);
        ++nests_;
      }
    }
  }

  // Every Media a master clip's clips play gets the clip's name: the name the bin shows
  // (ClipProjectItem), else the master clip's own. The first clip to name a file keeps it.
  void name_clips() {
    const auto name_media = [this](const XmlElement& master, const std::string& name) {
      if (name.empty()) return;
      for (const XmlElement& clip_ref : master.child("Clips").children("Clip")) {
        check_time();
        const XmlElement source = resolve(resolve(clip_ref).child("Clip").child("Source"));
        const XmlElement media = resolve(source.child("MediaSource").child("Media"));
        if (!media || media.name() != "Media") continue;
        MediaObject& facts = media_[media_id(media)];
        if (facts.clip_name.empty()) facts.clip_name = name;
      }
    };
    for (const XmlElement& item : clip_items_) {
      name_media(resolve(item.child("MasterClip")), unescaped_text(item.child("ProjectItem").child("Name")));
    }
    for (const XmlElement& master : master_clips_) name_media(master, unescaped_text(master.child("Name")));
  }

  // The looks of the Lumetri effects on a track item.
  void walk_effects(std::size_t sequence, const XmlElement& item) {
    const XmlElement chain = resolve(item.child("ClipTrackItem").child("ComponentOwner").child("Components"));
    for (const XmlElement& component_ref : chain.child("ComponentChain").child("Components").children("Component")) {
      const auto found = effect_looks_.find(resolve(component_ref).offset());
      if (found == effect_looks_.end()) continue;
      std::vector<std::uint32_t>& direct = direct_looks_[sequence];
      for (const std::uint32_t look : found->second) {
        if (std::find(direct.begin(), direct.end(), look) == direct.end()) direct.push_back(look);
      }
    }
  }

  std::uint32_t media_id(const XmlElement& media) {
    const auto [found, fresh] = media_index_.try_emplace(media.offset(), static_cast<std::uint32_t>(media_.size()));
    if (fresh) media_.push_back(describe(media));
    return found->second;
  }

  MediaObject describe(const XmlElement& media_object) const {
    MediaObject facts;
    facts.element = media_object;
    const XmlChildList media(media_object);  // read once, looked up by a dozen names
    // FilePath and ActualMediaFilePath, each maybe written twice; RelativePath is relative to
    // wherever the project was once saved, so it names no file the scan lists.
    bool names_a_path = false;  // not empty, not a number (a graphic's FourCC)
    bool names_a_file = false;  // such a path with an extension
    for (const char* field : {"FilePath", "ActualMediaFilePath"}) {
      for (const XmlElement& element : media.children(field)) {
        const std::string path = unescaped_text(element);
        if (path.empty()) continue;
        std::string key = media_file_key(path);
        if (std::find(facts.keys.begin(), facts.keys.end(), key) != facts.keys.end()) continue;
        facts.keys.push_back(std::move(key));
        if (all_digits(path)) continue;
        names_a_path = true;
        if (!path_extension(path).empty()) names_a_file = true;
      }
    }
    const std::string_view importer = text_of(media.child("ImplementationID"));
    const bool no_file_identity = !media.child("FileKey") && !media.child("RelativePath");
    // A Media without FileKey and RelativePath counts as made in the project (a matte, bars)
    // only when no path of it names a file: not every project writes those two for its files.
    if (importer == GENERATED_IMPORTER || !names_a_path || (no_file_identity && !names_a_file)) {
      facts.kind = MediaKind::generated;
      return facts;
    }
    if (is_true(media.child("IsProxy"))) {
      facts.kind = MediaKind::proxy;
      return facts;
    }
    const XmlElement video = resolve(media.child("VideoStream"));
    if (is_true(video.child("IsNumberedStills"))) {
      facts.kind = MediaKind::image_sequence;
      const std::optional<std::int64_t> duration = number_of(video.child("Duration"));
      const std::optional<std::int64_t> frame = number_of(video.child("FrameRate"));
      if (duration && frame && *duration > 0 && *frame > 0) {
        facts.frame_count = static_cast<std::uint64_t>((*duration + *frame / 2) / *frame);
      }
    } else if (is_true(video.child("IsStill")) || is_true(media.child("Infinite"))) {
      facts.kind = MediaKind::still;
    }
    return facts;
  }

  // The first path a Media names, as written (for the records of its proxies); none for one made
  // in the project. Read when asked: only the originals of proxies are.
  static std::string first_path(const MediaObject& media) {
    std::string path;
    if (media.kind == MediaKind::generated) return path;
    for (const char* field : {"FilePath", "ActualMediaFilePath"}) {
      if (path.empty()) path = unescaped_text(media.element.child(field));
    }
    return path;
  }

  // Several Media objects of one file: used if any is, the widest range, the most specific kind
  // (a file that is a proxy of one Media and imported as itself is a file).
  static void merge(MediaFileFacts& file, MediaObject& media) {
    const auto rank = [](MediaKind kind) {
      switch (kind) {
        case MediaKind::image_sequence: return 5;
        case MediaKind::still: return 4;
        case MediaKind::file: return 3;
        case MediaKind::proxy: return 2;
        case MediaKind::generated: return 1;
        case MediaKind::unknown:
        case MediaKind::aep_footage: return 0;
        case MediaKind::look: return 0;
      }
      return 0;
    };
    if (rank(media.kind) > rank(file.kind)) file.kind = media.kind;
    if (file.clip_name.empty()) file.clip_name = media.clip_name;
    file.frame_count = std::max(file.frame_count, media.frame_count);
    if (media.played) {
      if (!file.played) {
        file.range = media.range;
      } else {
        file.range.in = std::min(file.range.in, media.range.in);
        file.range.out = std::max(file.range.out, media.range.out);
        file.range.whole_file = file.range.whole_file || media.range.whole_file;
      }
      file.played = true;
    }
    std::vector<std::uint32_t> joined;
    std::set_union(file.sequences.begin(), file.sequences.end(), media.sequences.begin(), media.sequences.end(),
                   std::back_inserter(joined));
    file.sequences.swap(joined);
  }

  std::string_view text_;  // the project's text
  Clock::time_point deadline_;
  std::uint64_t steps_ = 0;
  const std::vector<XmlElement>& objects_;  // under the root, in order
  ObjectIds ids_;                           // indices into objects_
  std::vector<XmlElement> sequences_;
  std::vector<XmlElement> all_media_;
  std::string project_path_;  // the project's settings: where it was last saved
  std::vector<XmlElement> clip_items_;
  std::vector<XmlElement> master_clips_;
  std::unordered_map<std::size_t, std::uint32_t> sequence_index_;  // by offset
  std::vector<std::vector<std::uint32_t>> direct_;                 // per sequence: the Media its items play
  std::vector<std::vector<std::uint32_t>> nested_;                 // per sequence: the sequences its items play
  std::vector<MediaObject> media_;
  std::unordered_map<std::size_t, std::uint32_t> media_index_;  // by offset
  std::size_t nests_ = 0;
  std::vector<XmlElement> media_sources_;                                     // root objects with a MediaSource
  std::unordered_map<std::string_view, std::string_view> values_;             // parameter values by BinaryHash
  std::vector<XmlElement> lumetri_;                                           // the Lumetri effects
  std::unordered_map<std::size_t, std::vector<std::uint32_t>> effect_looks_;  // a Lumetri effect's looks, by offset
  std::vector<std::vector<std::uint32_t>> direct_looks_;  // per sequence: the looks its items' effects name
  std::vector<LookUse> looks_;
  std::vector<std::string> fonts_;
};

}  // namespace

std::string media_file_key(std::string_view path) { return path_key(clean_path(path)); }

ProjectStructure read_project_structure(std::string_view xml_text, const StructureLimits& limits) {
  ProjectStructure refused;
  if (xml_text.size() > limits.max_text_bytes) {
    refused.failure = "text too large";
    return refused;
  }
  const Clock::time_point deadline = Clock::now() + limits.max_time;
  try {
    // Read where it stands: the walk reads only the objects under the root, a few of their
    // elements each, so one pass that checks the text and finds those objects is all it needs.
    const XmlIndex index = index_xml_elements(xml_text, limits.max_depth, deadline);
    if (!index.failure.empty()) {
      refused.failure = index.failure;
      return refused;
    }
    if (index.root.name() != "PremiereData") {
      refused.failure = "no project root";
      return refused;
    }
    if (index.children.size() >= UINT32_MAX) {
      refused.failure = "too many objects";
      return refused;
    }
    return Walker(index.children, xml_text, deadline).run();
  } catch (const Refused& refusal) {
    refused.failure = refusal.reason;
  } catch (const std::bad_alloc&) {
    refused.failure = "out of memory";
  }
  return refused;
}

void attach_structure(MediaRefList& refs, const ProjectStructure& structure) {
  if (!structure.available) return;
  const std::string project_key =
      structure.project_path.empty() ? std::string() : media_file_key(structure.project_path);
  for (MediaRef& ref : refs) {
    ref.earlier_project_path = !project_key.empty() && media_file_key(ref.path) == project_key;
    std::vector<std::string> used_by;
    const auto found = structure.files.find(media_file_key(ref.path));
    if (found != structure.files.end()) {
      const MediaFileFacts& facts = found->second;
      ref.kind = facts.kind;
      ref.frame_count = facts.frame_count;
      ref.clip_name = facts.clip_name;
      ref.proxy_of = facts.proxy_of;
      if (facts.played) {
        ref.source_range = facts.range;
        // A still's clips sit at arbitrary times of its virtual duration.
        if (facts.kind == MediaKind::still) ref.source_range->whole_file = true;
      }
      for (const std::uint32_t index : facts.sequences) {
        const std::string& name = structure.sequences[index];
        if (std::find(used_by.begin(), used_by.end(), name) == used_by.end()) used_by.push_back(name);
      }
    }
    ref.used_by = std::move(used_by);
  }
}

void add_look_refs(MediaRefList& refs, const ProjectStructure& structure) {
  if (!structure.available || structure.looks.empty()) return;
  std::unordered_map<std::string, std::size_t> by_key;
  for (std::size_t i = 0; i < refs.size(); ++i) by_key.emplace(media_file_key(refs[i].path), i);
  for (const LookUse& look : structure.looks) {
    const auto [found, fresh] = by_key.emplace(media_file_key(look.path), refs.size());
    if (fresh) {
      MediaRef& ref = refs.emplace_back();
      ref.raw = look.path;
      ref.path = look.path;
      ref.kind = MediaKind::look;
      ref.used_by.emplace();
    }
    MediaRef& ref = refs[found->second];
    ref.encoded.push_back(look.value);
    if (!ref.used_by) continue;
    for (const std::uint32_t index : look.sequences) {
      const std::string& name = structure.sequences[index];
      if (std::find(ref.used_by->begin(), ref.used_by->end(), name) == ref.used_by->end()) ref.used_by->push_back(name);
    }
  }
}

bool is_used(const MediaRef& ref, const std::vector<std::string>& sequences) {
  if (!ref.used_by) return true;
  if (sequences.empty()) return !ref.used_by->empty();
  return std::any_of(ref.used_by->begin(), ref.used_by->end(), [&](const std::string& name) {
    return std::find(sequences.begin(), sequences.end(), name) != sequences.end();
  });
}

}  // namespace reelhaul
