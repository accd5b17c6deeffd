#pragma once

#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

class QVBoxLayout;

namespace velto {

// What the prompt panel is asked to show; the ids are those of the first pending prompt of
// each kind.
struct PromptPanelState {
  std::optional<std::string> pairPrompt;
  std::size_t pairPromptCount = 0;
  std::optional<std::string> outgoingPairing;
  std::optional<std::string> offerPrompt;
  std::size_t offerPromptCount = 0;
  bool showingNearby = false;
  bool showingSend = false;

  bool hasContent() const;
};

// The one content the panel shows, by priority: an incoming pairing, the outgoing pairing, an
// offer, the nearby list, the send panel. `key` is the prompt's or pairing's id, so another
// prompt gets a fresh view.
struct PromptPanelChoice {
  enum class Content { none, incomingPairing, outgoingPairing, offer, nearby, send };
  Content content = Content::none;
  std::string key;

  static PromptPanelChoice of(const PromptPanelState& state);
  bool operator==(const PromptPanelChoice&) const = default;
};

// The panel's content: exactly the chosen view, 380 wide and as high as it wants (the nearby
// list 420). When the number of pending pairing or offer prompts changes it calls
// `countsChanged`, so the panel can hide itself once the last prompt is answered anywhere.
class PromptPanelView : public QWidget {
  Q_OBJECT
 public:
  using MakeContent = std::function<QWidget*(const PromptPanelChoice& choice)>;
  static constexpr int fixedWidth = 380;
  static constexpr int nearbyHeight = 420;

  explicit PromptPanelView(MakeContent make, QWidget* parent = nullptr);

  void setState(const PromptPanelState& state);
  const PromptPanelChoice& choice() const { return choice_; }
  QWidget* content() const { return content_; }

  std::function<void()> countsChanged;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MakeContent make_;
  QVBoxLayout* layout_;
  PromptPanelChoice choice_;
  QPointer<QWidget> content_;
  std::optional<std::pair<std::size_t, std::size_t>> counts_;
};

}  // namespace velto
