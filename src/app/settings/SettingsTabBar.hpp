#pragma once

#include <QStringList>
#include <QTabBar>

namespace velto {

// The settings window's tabs: each a symbol above its label, the selected one in the accent
// colour on a soft rounded background. Painted with the design's tokens, so it follows the
// colour scheme like the pages under it.
class SettingsTabBar : public QTabBar {
  Q_OBJECT
 public:
  explicit SettingsTabBar(QWidget* parent = nullptr);

  void addTab(const QString& symbol, const QString& label);

 protected:
  QSize tabSizeHint(int index) const override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QStringList symbols_;
};

}  // namespace velto
