#pragma once

#include <QAccessible>

class QWidget;

namespace velto {

// Painted widgets tell assistive technology what they are: a heading, static text, a
// progress bar. Qt's generic interface for a plain QWidget says only "client".
void setAccessibleRole(QWidget* widget, QAccessible::Role role);
// Decoration that assistive technology should skip (glyphs, icon tiles).
void hideFromAccessibility(QWidget* widget);
// The value an assistive reader announces for a widget that shows one ("42 percent").
void setAccessibleValue(QWidget* widget, const QString& value);

}  // namespace velto
