#pragma once

#include <QString>
#include <QStringList>

namespace lumivo {

// Registers every TrueType font of the folder with the application (the bundle's
// assets/fonts holds Poppins) and makes Poppins the application's font when it loaded.
// Returns the families that were registered.
QStringList registerAppFonts(const QString& folder);

} // namespace lumivo
