// Tooltips that wrap at a readable width.
#include "workbench/ToolTipText.h"

namespace ostravine {

QString ToolTipText(const QString& plain) {
    if (plain.size() <= ToolTipLineLength && !plain.contains(QLatin1Char('\n'))) return plain;
    QString rich = plain.toHtmlEscaped();
    rich.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return QStringLiteral("<qt>") + rich + QStringLiteral("</qt>");
}

}  // namespace ostravine
