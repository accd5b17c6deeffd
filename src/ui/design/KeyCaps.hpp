#pragma once

#include <QString>
#include <QWidget>

#include <vector>

#include "kit/ShelfShortcut.hpp"

namespace velto {

// One key of a shortcut as its cap shows it: the short label and the key's name.
struct KeyCap {
  QString symbol;
  QString name;
  bool operator==(const KeyCap&) const = default;
};

// The caps of a shortcut's keys, in the key table's order.
std::vector<KeyCap> keyCapsOf(const ShelfShortcut& shortcut);

// A shortcut drawn as a row of key caps. Compact caps (the shelf's header) show the short label
// in muted text; full caps (the shortcut recorder) show the label and the name, with a lip
// along the bottom. Assistive technology hears the spoken form of the whole shortcut.
class KeyCaps : public QWidget {
  Q_OBJECT
 public:
  KeyCaps(std::vector<KeyCap> keys, const QString& spoken, bool compact, QWidget* parent = nullptr);
  KeyCaps(const ShelfShortcut& shortcut, bool compact, QWidget* parent = nullptr);

  void setKeys(std::vector<KeyCap> keys, const QString& spoken);
  const std::vector<KeyCap>& keys() const { return keys_; }
  bool compact() const { return compact_; }
  // What each cap reads, in order.
  QStringList capTexts() const;
  // Where each cap lies inside the widget.
  std::vector<QRectF> capRects() const;

  static QString capText(const KeyCap& key, bool compact);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont font() const;

  std::vector<KeyCap> keys_;
  bool compact_;
};

}  // namespace velto
