// What the About box says: the program, its version and where the README is.
#pragma once

#include <QString>

namespace ostravine {

// The README beside an installed program (share/doc/ostravine of its
// prefix), else the one of the source tree it was built from, else the
// installed place, where the package puts it.
QString ReadmeLocation(const QString& programFolder);

QString AboutText(const QString& caption, const QString& version, const QString& readme);

}  // namespace ostravine
