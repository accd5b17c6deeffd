#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <string>

namespace velto {

// One recent activity as the recent lists draw it and act on it.
struct RecentEntry {
  enum class Kind { file, photo, text, url };

  std::string id;
  QDateTime date;
  bool received = true;
  Kind kind = Kind::file;
  QString title;
  QString peerName;
  std::optional<QString> path;
  std::optional<QString> url;
  std::optional<QString> text;

  // "doc", "photo", "text.alignleft" or "link".
  static QString symbol(Kind kind);
};

}  // namespace velto
