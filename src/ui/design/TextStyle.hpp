#pragma once

#include <QFont>

namespace velto {

// The text styles the views name, each a fixed pixel size of one UI family (Inter, else
// DejaVu Sans), so that layouts and screenshots do not depend on the desktop's font settings.
enum class TextStyle { title2, headline, body, callout, subheadline, footnote, caption, caption2 };

int pixelSize(TextStyle style);
// The style at its own weight (semibold for headline, regular for the others) unless one is given.
QFont textFont(TextStyle style);
QFont textFont(TextStyle style, QFont::Weight weight);
// The UI family at any pixel size: symbols and the few sizes the views fix in points.
QFont systemFont(qreal pixels, QFont::Weight weight = QFont::Normal);

struct VeMetrics {
  // The font of row titles: the body style.
  static QFont rowFont();
};

}  // namespace velto
