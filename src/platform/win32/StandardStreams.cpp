// Standard streams on Windows, where a reader that goes away raises no signal.
#include "platform/StandardStreams.h"

namespace ostravine {

void PrepareStandardStreams() {}

}  // namespace ostravine
