// Sets up the crash log as the program does (its own folder first, then LOCALAPPDATA), prints the
// log's path, starts two threads that wait forever, and then faults as the argument asks:
//   crash_probe.exe none | null | abort | overflow | worker-null
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/crash_log.h"

namespace {

volatile bool g_stop_recursion = false;

int overflow_stack(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (g_stop_recursion) return 0;
  return overflow_stack(depth + 1) + frame[0];
}

void null_write() {
  volatile int* volatile target = nullptr;
  *target = 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string fault = argc > 1 ? argv[1] : "none";
  const std::filesystem::path log = reelhaul::setup_crash_log();
  const std::u8string text = log.u8string();
  std::printf("log=%s\n", reinterpret_cast<const char*>(text.c_str()));
  std::fflush(stdout);
  if (fault == "none") return 0;

  std::atomic<int> waiting{0};
  std::atomic<bool> go{false};
  for (int i = 0; i < 2; ++i) {
    std::thread([&, i] {
      ++waiting;
      while (!go) Sleep(1);
      if (i == 0 && fault == "worker-null") null_write();
      for (;;) Sleep(1000);
    }).detach();
  }
  while (waiting < 2) Sleep(1);
  go = true;
  if (fault == "null") null_write();
  if (fault == "abort") std::abort();
  if (fault == "overflow") overflow_stack(0);
  Sleep(60000);
  return 3;
}
