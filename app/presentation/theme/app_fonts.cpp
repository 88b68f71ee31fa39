/*
 * Loads font files from a folder into the application's font database. If the family named by
 * AppTheme::fontFamilyName is among them, it becomes the application's default font.
 */
#include "presentation/theme/app_fonts.h"

#include "core/diagnostics/diagnostics.h"
#include "presentation/theme/app_theme.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace lumivo {

QStringList registerAppFonts(const QString& folder) {
    QStringList families;
    const QDir dir(folder);
    // Sorting by name fixes the registration order. Subdirectories are skipped.
    const QStringList files =
        dir.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
        // A file that fails to load is logged and skipped, and the remaining files still load.
        if (id < 0) {
            logDiagnostic("Font could not be loaded: " + dir.filePath(file).toStdString());
            continue;
        }
        // One file may define several families, and several files may share one family, such as
        // regular and bold. Each family is listed once.
        for (const QString& family : QFontDatabase::applicationFontFamilies(id))
            if (!families.contains(family))
                families << family;
    }
    const QString poppins = QString::fromLatin1(AppTheme::fontFamilyName);
    // The default font changes only when that family actually registered; otherwise the toolkit's
    // font stays.
    if (families.contains(poppins)) {
        QFont font = QGuiApplication::font();
        font.setFamilies({poppins});
        QGuiApplication::setFont(font);
    }
    return families;
}

} // namespace lumivo
