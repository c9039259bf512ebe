// The window's font: "MS Sans Serif" 8 pt, or the installed family nearest to its widths.
#pragma once

#include <functional>

#include <QFont>
#include <QString>
#include <QStringList>

namespace ostravine {

// In order of preference. The layout's fixed sizes and the report's tab
// stops were made for the first; the others follow by how closely their
// widths match it (FreeSans within about 2 pixels on the window's labels,
// the Arial-metric families within about 3).
const QStringList& FormFontFamilies();

// The first family of FormFontFamilies that is installed, or an empty text.
QString ChooseFormFontFamily(const std::function<bool(const QString&)>& installed);

// 8 points in the chosen family; without any of them the desktop's sans-serif.
QFont FormFont();

}  // namespace ostravine
