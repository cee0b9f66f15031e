/*
 * Turns SIGINT and SIGTERM into a set cancel flag and keeps the signal's number for the exit
 * status.
 */
#include <csignal>

#include <atomic>

#include "platform/interrupt.h"

namespace reelhaul {
namespace {

std::atomic<CancelFlag*> watched{nullptr};
std::atomic<int> received{0};
struct sigaction previous_int;
struct sigaction previous_term;

extern "C" void on_interrupt(int signal_number) {
  received.store(signal_number);
  if (CancelFlag* flag = watched.load()) flag->set();
}

}  // namespace

void watch_interrupts(CancelFlag& flag) {
  // The handler may interrupt any thread at any point, so an atomic that took a lock could
  // deadlock there.
  static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
  // Stored before the handlers go in, so that the first signal already finds the flag.
  watched.store(&flag);
  struct sigaction action = {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;  // a second interrupt takes the default action
  sigaction(SIGINT, &action, &previous_int);
  sigaction(SIGTERM, &action, &previous_term);
}

void stop_watching_interrupts() {
  sigaction(SIGINT, &previous_int, nullptr);
  sigaction(SIGTERM, &previous_term, nullptr);
  watched.store(nullptr);
}

// Still answers after watching has stopped, because nothing clears the number.
int interrupt_exit_status() {
  const int signal_number = received.load();
  return signal_number == 0 ? 0 : 128 + signal_number;
}

}  // namespace reelhaul
