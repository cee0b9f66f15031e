#include "core/scan/run_parts.h"

#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace reelhaul {

void run_parts(std::size_t parts, const std::function<void(std::size_t)>& work) {
  std::vector<std::exception_ptr> failures(parts);
  {
    std::vector<std::jthread> helpers;
    for (std::size_t part = 0; part < parts; ++part) {
      const auto run = [&, part] {
        try {
          work(part);
        } catch (...) {
          failures[part] = std::current_exception();
        }
      };
      if (part + 1 == parts) {
        run();
        continue;
      }
      try {
        helpers.emplace_back(run);
      } catch (const std::system_error&) {
        run();
      }
    }
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace reelhaul
