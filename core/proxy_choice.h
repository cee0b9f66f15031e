#pragma once
#include "core/media_ref.h"

namespace reelhaul {

// Which of a project's files a collection takes, as to proxies (Media with IsProxy attached to an
// original; the structure tells them).
enum class ProxyChoice : unsigned char {
  all,   // originals and proxies alike
  none,  // everything but the proxies
  only,  // only the proxies
};

// True when the choice takes the record.
inline bool proxy_choice_takes(ProxyChoice choice, const MediaRef& ref) {
  switch (choice) {
    case ProxyChoice::all: return true;
    case ProxyChoice::none: return ref.kind != MediaKind::proxy;
    case ProxyChoice::only: return ref.kind == MediaKind::proxy;
  }
  return true;
}

}  // namespace reelhaul
