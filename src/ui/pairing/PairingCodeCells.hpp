#pragma once

#include <QStringList>
#include <QWidget>

namespace velto {

// The pairing code, one rounded cell per character; four dashes while the code is not known.
class PairingCodeCells : public QWidget {
  Q_OBJECT
 public:
  explicit PairingCodeCells(QWidget* parent = nullptr);

  void setCode(const QString& code);
  QStringList cells() const { return cells_; }

  // One cell per user-perceived character of the code; "––––" (four en dashes) when empty.
  static QStringList cellsOf(const QString& code);
  // "Code 1 2 3 4", or "Code not ready" while the code is empty.
  static QString accessibleLabel(const QString& code);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QStringList cells_;
};

}  // namespace velto
