#pragma once
#include "core/util/cancel_flag.h"

namespace reelhaul {

// While a collection runs, an interrupt from the console (Ctrl-C, SIGINT) or a termination request
// (SIGTERM) stops it through `flag`, as the window's stop button does, instead of killing the
// process in the middle of a file. A second interrupt ends the process at once.
void watch_interrupts(CancelFlag& flag);
void stop_watching_interrupts();

// The exit status the interrupt asks for (128 + signal number: 130 for SIGINT, 143 for SIGTERM),
// or 0 when none arrived.
int interrupt_exit_status();

}  // namespace reelhaul
