#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace velto {

class VeText;
class VeTextButton;

// The title over a group, in small muted capitals, with an optional action on the right
// (shown only when both its title and its function are given). Exactly 32 high.
class VeSectionLabel : public QWidget {
  Q_OBJECT
 public:
  VeSectionLabel(const QString& title, std::optional<QString> actionTitle, std::function<void()> action,
                 QWidget* parent = nullptr);

  VeText* titleText() const { return title_; }
  // None when the label has no action.
  VeTextButton* actionButton() const { return action_; }

 private:
  VeText* title_;
  VeTextButton* action_ = nullptr;
};

}  // namespace velto
