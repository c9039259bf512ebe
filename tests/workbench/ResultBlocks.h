// What the tests read back from the result files and the report.
#pragma once

#include <string>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include "ShippedCandidates.h"
#include "platform/ProgramFile.h"

namespace resultblocks {

inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline QStringList Fields(const std::string& line) { return QString::fromStdString(line).split(QLatin1Char('\t')); }

// The block's lines, each of which must end in CR LF.
inline QStringList CrLfLines(const QByteArray& block) {
    if (!block.endsWith("\r\n")) {
        return {QStringLiteral("<no final CR LF>")};
    }
    QStringList lines = QString::fromUtf8(block.chopped(2)).split(QStringLiteral("\r\n"));
    for (const QString& line : lines) {
        if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n'))) {
            return {QStringLiteral("<stray line end>")};
        }
    }
    return lines;
}

// programFileName: the running program's file unless another is named.
inline QString Header1Pattern(const char* word, const std::string& programFileName = ostravine::ProgramFileName()) {
    return QStringLiteral(
               "^\\[\\S.* \\S.*\\] Running \"%1\" %2 version \\d+\\.\\d+\\.\\d+ "
               "with compiler settings: \"R- Q- O\\+\"\\.$")
        .arg(QRegularExpression::escape(QString::fromStdString(programFileName)), QLatin1String(word));
}
inline const QString Header2Pattern = QStringLiteral("^OS: \"[^\"]+\"\\. CPU :\"[^\"]+ / [^\"]+\"\\.$");

// Name and precision of every candidate, in the order the all-candidate runs take them.
inline QStringList AllCandidates() {
    QStringList labels;
    for (const std::string& label : ostravine::shipped::InRunOrder(" ")) labels << QString::fromStdString(label);
    return labels;
}

// A block's lines for a run over every candidate: two header lines, one
// line per candidate and the empty line.
inline constexpr int AllCandidatesBlock = 2 + static_cast<int>(ostravine::shipped::AllCount) + 1;

// Benchmark lines stand grouped Extended, Double, Single, each group by run time.
inline bool GroupedAndSorted(const std::vector<std::string>& lines) {
    const QStringList order{"Extended", "Double", "Single"};
    int group = 0, last = -1;
    for (const std::string& line : lines) {
        const QStringList fields = Fields(line);
        const int g = static_cast<int>(order.indexOf(fields.value(1)));
        if (fields.size() != 6 || g < group) {
            return false;
        }
        if (g > group) {
            group = g;
            last = -1;
        }
        const int runtime = fields[5].toInt();
        if (runtime < last) {
            return false;
        }
        last = runtime;
    }
    return true;
}

}  // namespace resultblocks
