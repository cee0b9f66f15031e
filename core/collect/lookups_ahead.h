#pragma once
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "core/fs/disk.h"

namespace reelhaul {

// The look-ups a collection's plan is going to make, made beforehand on several threads at once
// and handed out as the plan asks for them: a plan asks one name after another, and on a rerun
// into a complete destination each file costs two look-ups (its source's identity and its
// destination name's entry), which then make most of the plan's time. Each look-up made ahead
// answers one question, the first for its path and kind; every other question goes to the disk
// behind, as do all other members.
class LookupsAhead final : public Disk {
 public:
  explicit LookupsAhead(Disk& disk) : disk_(disk) {}

  // Wanted before look_up, which makes them.
  void want_identity(std::string path) { wanted_.push_back({std::move(path), false}); }
  void want_entry(std::string path) { wanted_.push_back({std::move(path), true}); }

  // Makes every look-up wanted, spread over up to `threads` threads when there are many of them
  // (one for every 256).
  void look_up(std::size_t threads);

  FileStat stat(std::string_view path, Links links) override { return disk_.stat(path, links); }
  std::uint64_t file_size(std::string_view path, std::error_code& error) override {
    return disk_.file_size(path, error);
  }
  FileIdentity identity(std::string_view path, std::error_code& error) override;
  FileStat entry(std::string_view path, FileIdentity& identity) override;
  bool list_folder(const std::string& folder, EntryVisitor visit) override { return disk_.list_folder(folder, visit); }
  std::error_code read_file(std::string_view path, std::string& bytes) override { return disk_.read_file(path, bytes); }

 private:
  struct Wanted {
    std::string path;
    bool entry = false;  // else the identity
  };
  struct Found {
    FileStat stat;  // of an entry; an identity's failure in its error
    FileIdentity identity;
  };
  // The look-up made ahead for `path`, taken out; null when there is none (left).
  const Found* take(std::string_view path, bool entry);

  Disk& disk_;
  std::vector<Wanted> wanted_;
  std::vector<Found> found_;                                      // by the index of wanted_
  std::unordered_map<std::string_view, std::size_t> identities_;  // paths of wanted_, the first of each
  std::unordered_map<std::string_view, std::size_t> entries_;
  std::mutex mutex_;  // a Disk may be asked from several threads
};

}  // namespace reelhaul
