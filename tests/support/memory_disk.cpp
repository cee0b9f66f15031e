/*
 * Keeps a whole file tree in one sorted map from a path's compared form to its entry, and answers
 * disk queries from it. The functions that set up the tree build keys straight from the path's
 * parts, while the queries go through resolve, which walks the path part by part, follows links
 * and reports set failures. Since keys are sorted, what lies below a folder is one unbroken run of
 * the map, which listing and removal rely on. One mutex guards the map, and a listing releases it
 * before it calls its visitor.
 */
#include "support/memory_disk.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "core/util/case_map.h"
#include "core/util/paths.h"

namespace reelhaul::testing {
namespace {

// How many symbolic links one look-up follows before it gives up, as a POSIX system does.
constexpr int MAX_LINKS_FOLLOWED = 40;

// Empty parts are dropped, so "/a//b/" gives "a" and "b", and "/" gives none. The loop runs one
// step past the end to take the last part. The views point into `path`, which must outlive them.
std::vector<std::string_view> components_of(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || is_local_separator(path[i])) {
      if (i > begin) parts.push_back(path.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  return parts;
}

bool means_missing(const std::error_code& error) {
  return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

}  // namespace

// Only the key is folded; the entry's own name keeps its spelling for listings.
std::string MemoryDisk::key_of(std::string_view name) const {
  return names_ == Names::case_insensitive ? lower_simple(name) : std::string(name);
}

// Parts are taken as written: no link, "." or ".." is resolved here, and a link or file in the
// middle of the path throws.
MemoryDisk::Node& MemoryDisk::add(std::string_view path, FileKind kind) {
  const std::vector<std::string_view> parts = components_of(path);
  if (parts.empty()) throw std::logic_error("MemoryDisk: no name in \"" + std::string(path) + "\"");
  const std::lock_guard lock(mutex_);
  std::string key;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    key += '/';
    key += key_of(parts[i]);
    // Creates the folder if it is new, since a default Node is a folder. One that exists keeps the
    // spelling it first got.
    Node& folder = nodes_[key];
    if (folder.name.empty()) folder.name = std::string(parts[i]);
    if (folder.kind != FileKind::folder) throw std::logic_error("MemoryDisk: not a folder: " + std::string(path));
  }
  key += '/';
  key += key_of(parts.back());
  Node& node = nodes_[key];
  // Adding a path again starts afresh: old bytes, link target and set failure go, and the new id
  // makes it a different file to identity().
  node = Node{};
  node.kind = kind;
  node.name = std::string(parts.back());
  node.id = next_id_++;
  return node;
}

void MemoryDisk::add_file(std::string_view path, std::uint64_t size, std::int64_t modified_ns) {
  Node& node = add(path, FileKind::regular);
  node.size = size;
  node.modified_ns = modified_ns;
}

void MemoryDisk::add_file_bytes(std::string_view path, std::string bytes) {
  Node& node = add(path, FileKind::regular);
  node.size = bytes.size();
  node.has_bytes = true;
  node.bytes = std::move(bytes);
}

void MemoryDisk::add_folder(std::string_view path) { add(path, FileKind::folder); }

void MemoryDisk::add_link(std::string_view path, std::string target) {
  add(path, FileKind::symlink).target = std::move(target);
}

void MemoryDisk::add_other(std::string_view path) { add(path, FileKind::other); }

// The entry must have been added before; the root has no entry of its own, so it cannot be made to
// fail.
void MemoryDisk::fail(std::string_view path, std::errc cause) {
  std::string key;
  for (const std::string_view part : components_of(path)) key += '/' + key_of(part);
  const std::lock_guard lock(mutex_);
  const auto found = nodes_.find(key);
  if (found == nodes_.end()) throw std::logic_error("MemoryDisk: nothing at " + std::string(path));
  found->second.fails = std::make_error_code(cause);
}

void MemoryDisk::remove(std::string_view path) {
  std::string key;
  for (const std::string_view part : components_of(path)) key += '/' + key_of(part);
  const std::lock_guard lock(mutex_);
  nodes_.erase(key);
  // The slash matters: "/a.mov" sorts between "/a" and "/a/", so a search from "/a" by prefix
  // would take in that neighbour. For the root this is "/", which clears the whole disk.
  const std::string below = key + '/';
  auto it = nodes_.lower_bound(below);
  while (it != nodes_.end() && it->first.starts_with(below)) it = nodes_.erase(it);
}

// The caller must hold mutex_ and keep it while it uses the node, which points into nodes_. The
// key returned is that of the entry reached after links, not of the path asked for.
MemoryDisk::Found MemoryDisk::resolve(std::string_view path, bool follow_last, int links_followed) const {
  static const Node root;  // a folder
  if (path.empty()) return {nullptr, {}, std::make_error_code(std::errc::no_such_file_or_directory)};
  const std::vector<std::string_view> parts = components_of(path);
  std::string key;
  const Node* node = &root;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part == ".") continue;
    if (part == "..") {
      // Drops the last part, "/a/b" becoming "/a"; at the root, ".." stays there.
      if (!key.empty()) key.erase(key.rfind('/'));
      node = key.empty() ? &root : &nodes_.at(key);
      continue;
    }
    if (node->kind != FileKind::folder) return {nullptr, key, std::make_error_code(std::errc::not_a_directory)};
    key += '/';
    key += key_of(part);
    const auto found = nodes_.find(key);
    if (found == nodes_.end()) return {nullptr, key, std::make_error_code(std::errc::no_such_file_or_directory)};
    node = &found->second;
    // Checked at each step and before a link is followed, so a failing folder also fails
    // everything below it.
    if (node->fails) return {nullptr, key, node->fails};
    if (node->kind == FileKind::symlink && (i + 1 < parts.size() || follow_last)) {
      // Ends links that lead back to themselves: 40 are followed and the 41st gives the error.
      if (links_followed == MAX_LINKS_FOLLOWED) {
        return {nullptr, key, std::make_error_code(std::errc::too_many_symbolic_link_levels)};
      }
      // The walk starts again from the root with the target in place of the link: with /l leading
      // to /real, "/l/x" becomes "/real/x".
      std::string rest = node->target;
      for (std::size_t j = i + 1; j < parts.size(); ++j) {
        rest += '/';
        rest += parts[j];
      }
      return resolve(rest, follow_last, links_followed + 1);
    }
  }
  return {node, key, {}};
}

FileStat MemoryDisk::stat(std::string_view path, Links links) {
  ++lookups_;
  const std::lock_guard lock(mutex_);
  const Found found = resolve(path, links == Links::follow);
  // Only an absent entry or a non-folder in the middle of the path counts as missing; a cause such
  // as permission_denied gives unknown, with the error kept.
  if (found.error) return {means_missing(found.error) ? FileKind::missing : FileKind::unknown, found.error};
  return {found.node->kind, {}};
}

std::uint64_t MemoryDisk::file_size(std::string_view path, std::error_code& error) {
  ++lookups_;
  const std::lock_guard lock(mutex_);
  const Found found = resolve(path, true);
  error = found.error;
  if (error) return 0;
  if (found.node->kind == FileKind::regular) return found.node->size;
  error =
      std::make_error_code(found.node->kind == FileKind::folder ? std::errc::is_a_directory : std::errc::not_supported);
  return 0;
}

FileIdentity MemoryDisk::identity(std::string_view path, std::error_code& error) {
  FileIdentity identity;
  // Called before the lock is taken, because file_size locks the same mutex, which is not
  // recursive. It also rejects folders and other kinds, so only regular files get an identity, and
  // it counts as one look-up.
  identity.size = file_size(path, error);
  if (error) return {};
  const std::lock_guard lock(mutex_);
  const Found found = resolve(path, true);
  error = found.error;
  if (error) return {};
  const Node& node = *found.node;
  identity.device = 1;
  identity.file_id = node.id;
  identity.modified_ns = node.modified_ns;
  identity.changed_ns = node.modified_ns;
  return identity;
}

bool MemoryDisk::list_folder(const std::string& folder, EntryVisitor visit) {
  // The entries are taken first, so that `visit` may change the disk (what a listing already read
  // stays in it).
  std::vector<std::pair<std::string, EntryKind>> entries;
  {
    const std::lock_guard lock(mutex_);
    const Found found = resolve(folder, true);
    if (found.error || found.node->kind != FileKind::folder) return false;
    const std::string below = found.key + '/';
    for (auto it = nodes_.lower_bound(below); it != nodes_.end() && it->first.starts_with(below); ++it) {
      // The run below a folder holds its deeper entries too: below "/a/", the key "/a/b/c" has a
      // further slash and is skipped.
      if (it->first.find('/', below.size()) != std::string::npos) continue;
      entries.emplace_back(it->second.name, it->second.kind == FileKind::folder ? EntryKind::folder : EntryKind::other);
    }
  }
  for (const auto& [name, kind] : entries) {
    // A visitor that stops early does not make the listing a failure; false is returned only when
    // the folder could not be listed.
    if (!visit(name, kind)) break;
  }
  return true;
}

std::error_code MemoryDisk::read_file(std::string_view path, std::string& bytes) {
  const std::lock_guard lock(mutex_);
  const Found found = resolve(path, true);
  if (found.error) return found.error;
  if (found.node->kind == FileKind::folder) return std::make_error_code(std::errc::is_a_directory);
  // A file added by size alone reads as that many zero bytes, so its length still agrees with
  // file_size.
  bytes = found.node->has_bytes ? found.node->bytes : std::string(found.node->size, '\0');
  return {};
}

}  // namespace reelhaul::testing
