#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <string>

#include "core/RecentItem.hpp"
#include "runtime/Clock.hpp"

namespace velto {

// One recent activity as the recent lists draw it and act on it.
struct RecentEntry {
  using Kind = RecentItem::Kind;

  std::string id;
  QDateTime date;
  bool received = true;
  Kind kind = Kind::file;
  QString title;
  QString peerName;
  std::optional<QString> path;
  std::optional<QString> url;
  std::optional<QString> text;

  static RecentEntry of(const RecentItem& item);
  // The time that the rows' "… ago" is worked out against when they are drawn: the clock's date.
  static QDateTime now(const Clock& clock);
  // "doc", "photo", "text.alignleft" or "link".
  static QString symbol(Kind kind);
};

}  // namespace velto
