// The wait of a program with nothing to do: it sleeps in the window system's event dispatcher
// until one of the given descriptors can be read, the window system has an event, a timer of
// the window's fires (the caret's blink among them), or the limit has passed.
#pragma once

#include <vector>

namespace qtdesk {

// limitMs below 0: no limit. Events that arrive are dispatched; the caller's next pump
// delivers what they mean to the program.
void waitForWork(const std::vector<int>& descriptors, int limitMs);

}  // namespace qtdesk
