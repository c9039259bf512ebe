// Tooltips that wrap at a readable width.
#pragma once

#include <QString>

namespace ostravine {

// Qt draws a plain tooltip on one line, however long, and wraps only rich
// text, at about 80 average characters. A text longer than that, or of
// several lines, becomes rich text of the same characters and line breaks;
// a shorter one is returned as it is.
QString ToolTipText(const QString& plain);

inline constexpr int ToolTipLineLength = 80;

}  // namespace ostravine
