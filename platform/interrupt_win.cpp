#include <windows.h>

#include <atomic>

#include "platform/interrupt.h"

namespace reelhaul {
namespace {

std::atomic<CancelFlag*> watched{nullptr};
std::atomic<int> received{0};

// Console control events arrive on a thread of their own; setting the flag is all that happens there.
BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (received.exchange(event == CTRL_C_EVENT ? 2 : 15) != 0) return FALSE;  // second time: default
  if (CancelFlag* flag = watched.load()) flag->set();
  return TRUE;
}

}  // namespace

void watch_interrupts(CancelFlag& flag) {
  watched.store(&flag);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void stop_watching_interrupts() {
  SetConsoleCtrlHandler(on_console_event, FALSE);
  watched.store(nullptr);
}

int interrupt_exit_status() {
  const int signal_number = received.load();
  return signal_number == 0 ? 0 : 128 + signal_number;
}

}  // namespace reelhaul
