#pragma once

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <utility>

namespace velto {

// One choice among a few options, shown side by side on a rounded track; the selected one
// sits on a raised surface. The selection is the caller's value: a value that no option has
// selects nothing. Option values must differ from each other.
class VeSegmented : public QWidget {
  Q_OBJECT
 public:
  using Option = std::pair<QString, QVariant>;
  VeSegmented(const QList<Option>& options, const QVariant& selection, QWidget* parent = nullptr);

  QVariant selection() const { return selection_; }
  // Shows `value` as the selection without emitting selectionChanged().
  void setSelection(const QVariant& value);
  QList<QAbstractButton*> segments() const;

 signals:
  // The user picked an option.
  void selectionChanged(const QVariant& value);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QList<Option> options_;
  QVariant selection_;
};

}  // namespace velto
