#pragma once

#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace velto {

// The children of a composite view, one per key. Reconciling keeps the widget of every key
// that stays, so its hover, focus and running animations survive a model change; widgets of
// keys that left are hidden and deleted once control returns to the event loop (one of them
// may be the sender of the signal that caused the change).
template <class Key, class Widget>
class KeyedChildren {
 public:
  // Returns the children in the order of `keys`, making the missing ones with `make(key)`.
  template <class Make>
  std::vector<Widget*> reconcile(const std::vector<Key>& keys, Make&& make) {
    std::map<Key, QPointer<Widget>> kept;
    std::vector<Widget*> ordered;
    ordered.reserve(keys.size());
    for (const Key& key : keys) {
      if (kept.count(key)) continue;  // a repeated key keeps its first place
      auto found = children_.find(key);
      Widget* widget = found != children_.end() ? found->second.data() : nullptr;
      if (found != children_.end()) children_.erase(found);
      if (!widget) widget = make(key);
      kept.emplace(key, widget);
      ordered.push_back(widget);
    }
    for (auto& [key, widget] : children_) {
      if (!widget) continue;
      widget->hide();
      widget->deleteLater();
    }
    children_ = std::move(kept);
    return ordered;
  }

  // The same for a list of items keyed by `keyOf(item)`: an item whose key came earlier in
  // the list is left out, and at most `limit` items are shown. Returns each child with the
  // item it shows.
  template <class Item, class KeyOf, class Make>
  std::vector<std::pair<Widget*, const Item*>> reconcileItems(const std::vector<Item>& items, KeyOf&& keyOf, Make&& make,
                                                              std::size_t limit = SIZE_MAX) {
    std::vector<Key> keys;
    std::vector<const Item*> shown;
    for (const Item& item : items) {
      if (shown.size() == limit) break;
      Key key = keyOf(item);
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
      keys.push_back(std::move(key));
      shown.push_back(&item);
    }
    const std::vector<Widget*> widgets = reconcile(keys, std::forward<Make>(make));
    std::vector<std::pair<Widget*, const Item*>> result;
    for (std::size_t i = 0; i < widgets.size(); ++i) result.emplace_back(widgets[i], shown[i]);
    return result;
  }

  Widget* find(const Key& key) const {
    auto found = children_.find(key);
    return found == children_.end() ? nullptr : found->second.data();
  }
  std::size_t size() const { return children_.size(); }

 private:
  std::map<Key, QPointer<Widget>> children_;
};

}  // namespace velto
