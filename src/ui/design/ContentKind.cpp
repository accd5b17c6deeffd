/*
 * Sorts a file into a kind by asking Qt's MIME database, first about the declared type, then about
 * the name. The file itself is not opened.
 */
#include "ui/design/ContentKind.hpp"

#include <QMimeDatabase>

namespace velto {
namespace {

bool isOrInherits(const QMimeType& type, const QString& prefix) {
  if (type.name().startsWith(prefix)) return true;
  for (const QString& ancestor : type.allAncestors()) {
    if (ancestor.startsWith(prefix)) return true;
  }
  return false;
}

ContentKind kindOf(const QMimeType& type) {
  if (isOrInherits(type, QStringLiteral("image/"))) return ContentKind::image;
  if (isOrInherits(type, QStringLiteral("video/"))) return ContentKind::movie;
  if (type.name() == QLatin1String("application/pdf") || type.inherits(QStringLiteral("application/pdf"))) {
    return ContentKind::pdf;
  }
  return ContentKind::other;
}

}  // namespace

ContentKind contentKindOf(const std::optional<QString>& mime, const QString& name) {
  static const QMimeDatabase database;
  if (mime && !mime->isEmpty()) {
    const QMimeType type = database.mimeTypeForName(mime->trimmed().toLower());
    // A declared type the database does not know falls through to the name instead of ending as
    // "other".
    if (type.isValid()) return kindOf(type);
  }
  const QMimeType type = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  // The database answers an unknown extension with its valid default type, hence the second test.
  if (!type.isValid() || type.isDefault()) return ContentKind::other;
  return kindOf(type);
}

}  // namespace velto
