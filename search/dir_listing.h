#pragma once
#include <string>
#include <string_view>

namespace reelhaul {

// What a folder listing says about one entry.
enum class EntryKind : unsigned char {
  folder,  // a real folder: not a symbolic link, not a junction or other reparse point
  other,   // a file, a symbolic link of any kind, a junction, a device, ...
};

// A non-owning reference to a callable bool(std::string_view name, EntryKind kind).
class EntryVisitor {
 public:
  template <class F>
  EntryVisitor(F& visit)  // NOLINT: meant to convert implicitly from a lambda
      : object_(&visit), call_([](void* object, std::string_view name, EntryKind kind) {
          return (*static_cast<F*>(object))(name, kind);
        }) {}
  bool operator()(std::string_view name, EntryKind kind) const { return call_(object_, name, kind); }

 private:
  void* object_;
  bool (*call_)(void*, std::string_view, EntryKind);
};

// Lists `folder` in the order the file system gives, "." and ".." left out, calling
// `visit(name, kind)` for each entry until it returns false. The kind comes from the listing
// itself; only where the file system does not tell it is the entry asked (without following a
// link), and an entry that cannot be asked is passed over. Returns false when the folder cannot
// be opened (missing, not a folder, no access, not ready). A failure partway ends the listing
// quietly. Exceptions from `visit` pass through; the folder is closed either way.
bool list_folder(const std::string& folder, EntryVisitor visit);

}  // namespace reelhaul
