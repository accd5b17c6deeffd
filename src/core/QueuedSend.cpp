/*
 * Labels a queued drop by its item count, or a lone item by its variant's alternative.
 */
#include "core/QueuedSend.hpp"

#include <variant>

#include "kit/Text.hpp"

namespace velto {

std::string QueuedSend::title() const {
  if (items.size() != 1) return std::to_string(items.size()) + " items";
  const OutgoingItem& item = items.front();
  if (const auto* file = std::get_if<OutgoingItem::File>(&item.value)) return file->name;
  if (const auto* text = std::get_if<OutgoingItem::Text>(&item.value))
    return "\u201C" + Text::prefixCharacters(text->text, 40) + "\u201D";
  // Any alternative not tested above must be a Link, else std::get throws.
  return std::get<OutgoingItem::Link>(item.value).url;
}

}  // namespace velto
