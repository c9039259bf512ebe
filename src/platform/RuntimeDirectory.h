// The per-user folder for run-time files that desktop libraries ask for.
#pragma once

#include <string>

namespace ostravine {

// A start without a login session (a container, a cron job, a plain ssh
// command) has no XDG_RUNTIME_DIR, and the window library then warns on
// every start before it falls back to "<temp>/runtime-<user>". This makes
// that same private folder (mode 0700) where it is missing and names it in
// XDG_RUNTIME_DIR. A name there that is not a directory of this user with
// mode 0700 (a symbolic link included) is left alone and the variable stays
// unset, so the library's own warning still tells of it. A TMPDIR or
// XDG_RUNTIME_DIR that names no folder is removed first, so that the
// library never makes folders of its own at the root.
// Gives the folder XDG_RUNTIME_DIR names afterwards, or an empty text.
std::string ProvideRuntimeDirectory();

}  // namespace ostravine
