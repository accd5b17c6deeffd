#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace velto {

class VeSectionLabel;
class VeText;

// A titled group of rows: an optional section label, the rows on a rounded surface, and an
// optional footer under it. With `fill` the surface takes all the height offered and keeps
// its rows at the top.
class VeGroup : public QWidget {
  Q_OBJECT
 public:
  VeGroup(std::optional<QString> title, std::optional<QString> actionTitle, std::function<void()> action,
          std::optional<QString> footer, bool fill, int horizontalPadding, int verticalPadding,
          QWidget* parent = nullptr);

  // Where the rows go: a vertical stack with no spacing.
  QVBoxLayout* content() const { return content_; }
  void addRow(QWidget* row);
  VeSectionLabel* label() const { return label_; }
  QWidget* surface() const { return surface_; }
  VeText* footer() const { return footer_; }

 private:
  VeSectionLabel* label_ = nullptr;
  QWidget* surface_;
  QVBoxLayout* content_;
  VeText* footer_ = nullptr;
};

}  // namespace velto
