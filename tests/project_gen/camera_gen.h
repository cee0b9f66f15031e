#pragma once
#include <string>
#include <vector>

// A shoot as cameras and recorders leave it, for tests of folder levels, clip names and camera
// files: two days of one camera whose files share names, a RED take in three parts and one whose
// second part is gone, an XDCAM-like card with two clips, an AVCHD-like card, a Blackmagic RAW
// file with its sidecar, a file with its XMP, and a sound file. The bin names some clips.
namespace reelhaul::gen {

struct CameraShoot {
  std::vector<std::string> files;       // every file of the shoot, relative to its root, "/" between names
  std::vector<std::string> referenced;  // the files the project names, relative to the root
  std::string project_text;             // the project (plain XML), naming them under `mount`
};

// The shoot's files are written under `root`; the project names them under `mount` (the path at
// which `root` is seen, "/"-separated, e.g. "/Volumes/Shoot").
CameraShoot write_camera_shoot(const std::string& root, const std::string& mount);

}  // namespace reelhaul::gen
