/*
 * Gives painted widgets a role, a hidden state and a value for assistive technology. The setters
 * store these as dynamic properties on the widget, and the interface made by the factory reads
 * them back, so the widget classes need no accessibility code of their own.
 */
#include "ui/design/Accessibility.hpp"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace velto {
namespace {

constexpr char roleProperty[] = "veltoAccessibleRole";
constexpr char hiddenProperty[] = "veltoAccessibleHidden";
constexpr char valueProperty[] = "veltoAccessibleValue";

class PaintedWidgetInterface : public QAccessibleWidget {
 public:
  PaintedWidgetInterface(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

  // Read at each call: the role may change after the interface was made (a text that becomes
  // a heading).
  QAccessible::Role role() const override {
    const QVariant role = widget()->property(roleProperty);
    return role.isValid() ? QAccessible::Role(role.toInt()) : QAccessibleWidget::role();
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    if (widget()->property(hiddenProperty).toBool()) state.invisible = true;
    return state;
  }
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return widget()->property(valueProperty).toString();
    return QAccessibleWidget::text(kind);
  }
};

// Returning nullptr lets Qt go on to its other factories, so unmarked widgets keep their usual
// interface. A role or a hidden mark selects this one; a value alone does not. Qt caches the
// interface it gets, so the mark has to be set before the widget is first queried.
QAccessibleInterface* factory(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget) return nullptr;
  const QVariant role = widget->property(roleProperty);
  if (!role.isValid() && !widget->property(hiddenProperty).isValid()) return nullptr;
  return new PaintedWidgetInterface(widget, role.isValid() ? QAccessible::Role(role.toInt()) : QAccessible::Client);
}

void installFactory() {
  // The initialiser of a local static runs once, so every setter can call this without registering
  // the factory again.
  static const bool installed = [] {
    QAccessible::installFactory(factory);
    return true;
  }();
  (void)installed;
}

}  // namespace

void setAccessibleRole(QWidget* widget, QAccessible::Role role) {
  installFactory();
  widget->setProperty(roleProperty, int(role));
}

void hideFromAccessibility(QWidget* widget) {
  installFactory();
  widget->setProperty(hiddenProperty, true);
}

void setAccessibleValue(QWidget* widget, const QString& value) {
  installFactory();
  widget->setProperty(valueProperty, value);
}

}  // namespace velto
