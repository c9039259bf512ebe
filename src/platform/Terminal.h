// Whether a standard stream goes to a terminal, where a person reads it as it comes.
#pragma once

namespace ostravine {

bool StandardErrorIsTerminal();

}  // namespace ostravine
