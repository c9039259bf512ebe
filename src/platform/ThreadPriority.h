// The priority of the calling thread, raised for the all-candidate benchmark.
#pragma once

namespace ostravine {

enum class PriorityRaise { Raised, NotPermitted };

// Raises the calling thread to the highest priority of its class and never
// lowers it: a thread already there or higher is left alone. A refusal for
// lack of privilege returns NotPermitted and changes nothing; any other
// failure raises MessageError("SetThreadPriority to THREAD_PRIORITY_HIGHEST failed").
PriorityRaise RaiseThreadPriorityToHighest();

// Whether the calling thread runs at the highest priority of its class or higher.
bool ThreadPriorityIsHighest();

}  // namespace ostravine
