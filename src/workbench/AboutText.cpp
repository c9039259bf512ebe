// What the About box says: the program, its version and where the README is.
#include "workbench/AboutText.h"

#include <QDir>
#include <QFileInfo>

namespace ostravine {

// Looks for the README in two places and builds the About box's text around the path found.
QString ReadmeLocation(const QString& programFolder) {
    // cleanPath folds any ".." by text alone, without looking at the disk, so the path also reads
    // well when no file is there.
    const QString installed =
        QDir::cleanPath(programFolder + QLatin1Char('/') + QStringLiteral(OSTRAVINE_README_FROM_WINDOW));
    if (QFileInfo::exists(installed)) return installed;
    const QString source = QStringLiteral(OSTRAVINE_SOURCE_README);
    if (QFileInfo::exists(source)) return source;
    return installed;
}

QString AboutText(const QString& caption, const QString& version, const QString& readme) {
    // One arg call fills the three places together, so a "%1" inside the caption or a path stays
    // as it is.
    return QStringLiteral(
               "Ostravine, version %1\n%2\n\nThe README, which says how to use the window, the command line and "
               "candidate files of your own:\n%3\n\nThe manual page: man ostravine")
        .arg(version, caption, readme);
}

}  // namespace ostravine
