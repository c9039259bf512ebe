// The window's font: "MS Sans Serif" 8 pt, or the installed family nearest to its widths.
#include "workbench/FormFont.h"

#include <QFontDatabase>

namespace ostravine {

const QStringList& FormFontFamilies() {
    static const QStringList families{QStringLiteral("MS Sans Serif"), QStringLiteral("FreeSans"),
                                      QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                      QStringLiteral("Nimbus Sans")};
    return families;
}

QString ChooseFormFontFamily(const std::function<bool(const QString&)>& installed) {
    for (const QString& family : FormFontFamilies()) {
        if (installed(family)) {
            return family;
        }
    }
    return {};
}

QFont FormFont() {
    // hasFamily knows only real families: a name that fontconfig would
    // quietly substitute with a wider face does not count as installed.
    const QString family = ChooseFormFontFamily([](const QString& name) { return QFontDatabase::hasFamily(name); });
    QFont font;
    if (family.isEmpty()) {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setStyleHint(QFont::SansSerif);
    } else {
        font = QFont(family);
    }
    font.setPointSize(8);
    return font;
}

}  // namespace ostravine
