#pragma once
#include <string>

#include "core/collect/collect.h"
#include "core/collect/copy_file.h"

namespace reelhaul {

// The report's text: UTF-8, every line ending in CR LF, the last one included.
std::string build_report(const std::string& prproj_path, const std::string& dest_root, const MediaRefList& refs,
                         const CollectResult& result);

// Writes the report as dest_root joined with REPORT_FILE_NAME, replacing an earlier one, and
// returns its path. Throws ReelhaulError naming the file and the cause.
std::string write_report(const std::string& prproj_path, const std::string& dest_root, const MediaRefList& refs,
                         const CollectResult& result, const CopyIo& io = system_copy_io());

}  // namespace reelhaul
