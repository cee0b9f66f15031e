/*
 * Lays out a set of camera folders on disk and makes a project that refers to part of them. The
 * files are written below one root, while the project names them below another, so a test can
 * present the same shoot under a different path. What the project leaves out, such as later clip
 * segments and sidecars, is there for code that looks around a referenced file. The result holds
 * all files, the referenced ones and the project text.
 */
#include "tests/project_gen/camera_gen.h"

#include <filesystem>

#include "core/util/errors.h"
#include "core/util/paths.h"
#include "tests/project_gen/project_gen.h"
#include "tests/project_gen/structure_gen.h"

namespace reelhaul::gen {

CameraShoot write_camera_shoot(const std::string& root, const std::string& mount) {
  CameraShoot shoot;
  // Two files are called A001.mov in different folders, and the A002_C004 clip goes from _001 to
  // _003 with no _002 between them.
  shoot.files = {"Day 1/CamA/A001.mov",
                 "Day 1/CamA/A001.xmp",
                 "Day 2/CamA/A001.mov",
                 "RED/A002_C003_0304XY.RDC/A002_C003_0304XY_001.R3D",
                 "RED/A002_C003_0304XY.RDC/A002_C003_0304XY_002.R3D",
                 "RED/A002_C003_0304XY.RDC/A002_C003_0304XY_003.R3D",
                 "RED/A002_C003_0304XY.RDC/A002_C003_0304XY.RMD",
                 "RED/A002_C004_0304ZZ.RDC/A002_C004_0304ZZ_001.R3D",
                 "RED/A002_C004_0304ZZ.RDC/A002_C004_0304ZZ_003.R3D",
                 "XDCAM/CARD01/MEDIAPRO.XML",
                 "XDCAM/CARD01/Clip/C0001.MXF",
                 "XDCAM/CARD01/Clip/C0001M01.XML",
                 "XDCAM/CARD01/Clip/C0002.MXF",
                 "XDCAM/CARD01/Clip/C0002M01.XML",
                 "XDCAM/CARD01/Sub/C0001S03.MXF",
                 "AVCHD/CAM2/PRIVATE/AVCHD/BDMV/index.bdmv",
                 "AVCHD/CAM2/PRIVATE/AVCHD/BDMV/MovieObject.bdmv",
                 "AVCHD/CAM2/PRIVATE/AVCHD/BDMV/PLAYLIST/00000.MPL",
                 "AVCHD/CAM2/PRIVATE/AVCHD/BDMV/CLIPINF/00000.CPI",
                 "AVCHD/CAM2/PRIVATE/AVCHD/BDMV/CLIPINF/00001.CPI",
                 "AVCHD/CAM2/PRIVATE/AVCHD/BDMV/STREAM/00000.MTS",
                 "AVCHD/CAM2/PRIVATE/AVCHD/BDMV/STREAM/00001.MTS",
                 "BRAW/B001_0101.braw",
                 "BRAW/B001_0101.sidecar",
                 "Sound/Music.wav"};
  for (const std::string& file : shoot.files) {
    const std::string path = root + "/" + file;
    std::error_code error;
    // The parent folders must exist before the file is written. Folders left by an earlier file
    // are no error here.
    std::filesystem::create_directories(to_fs_path(path).parent_path(), error);
    if (error) throw ReelhaulError(path + ": " + error.message());
    // The path is part of the content, so the two A001.mov files have the same size but different
    // bytes.
    write_file(path, "bytes of " + file);
  }
  // The names the bin gives, in the order of `referenced` (empty: none).
  const std::vector<std::pair<std::string, std::string>> clips = {
      {"Day 1/CamA/A001.mov", "Interview"},
      {"Day 2/CamA/A001.mov", "Wide"},
      {"RED/A002_C003_0304XY.RDC/A002_C003_0304XY_001.R3D", "Take 3"},
      {"RED/A002_C004_0304ZZ.RDC/A002_C004_0304ZZ_001.R3D", "Take 3"},
      {"XDCAM/CARD01/Clip/C0001.MXF", "C0001.MXF"},
      {"XDCAM/CARD01/Clip/C0002.MXF", ""},
      {"AVCHD/CAM2/PRIVATE/AVCHD/BDMV/STREAM/00000.MTS", ""},
      {"BRAW/B001_0101.braw", "Wide"},
      {"Sound/Music.wav", "BGM/main"},
  };
  StructuredProject project;
  // Each file named here must also be in the list above, as nothing checks that a referenced file
  // was written. Both lists grow together, so an index means the same clip in `referenced` and in
  // the project's media.
  for (const auto& [file, clip] : clips) {
    shoot.referenced.push_back(file);
    // Uses the mount, not the root: this is the path the project shows.
    GenMedia media{mount + "/" + file};
    media.clip_name = clip;
    project.media.push_back(media);
  }
  GenSequence main{"Main", {}, {}};
  // An item points to its media by index. The last of the nine goes on the audio side and the rest
  // on video, so Music.wav has to stay last in the table.
  for (std::size_t i = 0; i < project.media.size(); ++i) {
    GenItem item;
    item.media = i;
    (i + 1 == project.media.size() ? main.audio : main.video).push_back(item);
  }
  // Copies the sequence, so its items must be complete by now, and the text below is made only
  // after that.
  project.sequences = {main};
  shoot.project_text = structured_project_text(project);
  return shoot;
}

}  // namespace reelhaul::gen
