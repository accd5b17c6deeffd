#pragma once

#include <QDateTime>
#include <QWidget>

#include "core/RecentItem.hpp"

namespace velto {

class SymbolTile;
class VeText;

// One recent item: an icon tile, the title (cut at the end when long), the meta line (cut
// at the end), the caller's action view at the trailing end, and optionally a divider under it.
class RecentLine : public QWidget {
  Q_OBJECT
 public:
  RecentLine(const QString& symbol, const QString& title, const QString& meta, bool divider, QWidget* action,
             QWidget* parent = nullptr);

  // Shows a recent item with its time told relative to `now`.
  RecentLine(const RecentItem& item, const QDateTime& now, bool divider, QWidget* action, QWidget* parent = nullptr);

  void setContent(const QString& symbol, const QString& title, const QString& meta);
  void setItem(const RecentItem& item, const QDateTime& now);
  VeText* titleText() const { return title_; }
  VeText* metaText() const { return meta_; }
  QWidget* action() const { return action_; }

  // "From " or "To ", the peer's name, " · " and how long ago `date` is from `now`.
  static QString meta(bool received, const QString& peerName, const QDateTime& date, const QDateTime& now);
  static QString meta(const RecentItem& item, const QDateTime& now);
  // "doc", "photo", "text.alignleft" or "link".
  static QString icon(RecentItem::Kind kind);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SymbolTile* icon_;
  VeText* title_;
  VeText* meta_;
  QWidget* action_;
  bool divider_;
};

}  // namespace velto
