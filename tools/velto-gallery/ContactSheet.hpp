#pragma once

#include <QImage>
#include <QString>

#include "Scenes.hpp"
#include "ui/design/Theme.hpp"

namespace velto::gallery {

// Fixed settings for pictures that do not depend on the machine: Fusion, animations off.
void prepareApplication();
// The widget of one cell, laid out at its width and drawn on the theme's background.
QImage renderCell(const Cell& cell, ColorScheme scheme);
// A sheet: every cell in light, then in dark, each with its state written under it.
QImage renderSheet(const Sheet& sheet);
// A file name part for a state: lower case, words joined by "-".
QString slug(const QString& text);

}  // namespace velto::gallery
