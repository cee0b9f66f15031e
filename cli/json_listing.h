#pragma once
#include <string>
#include <vector>

#include "core/proxy_choice.h"
#include "core/scan/project.h"

namespace reelhaul {

// The scan listing as one JSON document (UTF-8, ending in a line feed), a stable interface for
// other programs:
//   {"project": path, "sequences": [names],
//    "references": [{"raw", "path", "status": "ok"|"missing"|"excluded", "size": bytes|null,
//                    "category", "kind": "file"|"still"|"image_sequence"|"generated"|"unknown",
//                    "used_by": [names]|null, "frames": count|null, "portable_name"}, ...]}
// References are in listing order. A present reference that the run would leave out as unused
// (with `used_only`) has status "excluded"; "size" of a present image sequence is the total of its
// frames found, "frames" the frame count the project states. used_by is null when the structure
// could not be read. "portable_name" is the name a collection gives the file on a destination
// whose rules are the strictest (core/collect/portable_name.h): its own where that accepts it.
std::string listing_json(const std::string& project, const ScanResult& scan, bool used_only,
                         const std::vector<std::string>& sequences, ProxyChoice proxies = ProxyChoice::all);

// A string as a JSON string literal, quotes included.
std::string json_string(std::string_view text);

}  // namespace reelhaul
