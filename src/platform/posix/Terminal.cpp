/*
 * Tells whether standard error goes to a terminal.
 */
#include "platform/Terminal.h"

#include <unistd.h>

namespace ostravine {

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace ostravine
