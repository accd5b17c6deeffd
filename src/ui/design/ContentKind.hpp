#pragma once

#include <QString>

#include <optional>

namespace velto {

// What a file holds, as far as the views pick an icon by it.
enum class ContentKind { image, movie, pdf, other };

// From the MIME type when one is given and known, else from the name's extension.
ContentKind contentKindOf(const std::optional<QString>& mime, const QString& name);

}  // namespace velto
