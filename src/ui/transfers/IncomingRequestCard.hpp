#pragma once

#include <QWidget>

#include <optional>
#include <string>

#include "server/OfferPrompt.hpp"
#include "ui/design/KeyedChildren.hpp"
#include "ui/design/controls/VeCard.hpp"

namespace velto {

class DeviceGlyph;
class OfferItemRow;
class VeBorderedButton;
class VePrimaryButton;
class VeText;

// An offer that waits for the user: who sends, how many items and how large, the first four
// items, and the answers Decline, Accept and, for a sender that is not paired, Accept & add
// device. Each press reports one decision; the container decides what it does. The sender's
// name and the items' summaries are previews (`Text::preview`): laying out a megabyte-long
// link would stall the window.
class IncomingRequestCard : public VeCard {
  Q_OBJECT
 public:
  static constexpr std::size_t shownItems = 4;

  explicit IncomingRequestCard(SharedOfferPrompt prompt, QWidget* parent = nullptr);
  explicit IncomingRequestCard(const OfferPrompt& prompt, QWidget* parent = nullptr);

  // Keeps the prompt that it is given, not a copy.
  void setPrompt(SharedOfferPrompt prompt);
  void setPrompt(const OfferPrompt& prompt);
  const OfferPrompt& prompt() const { return *prompt_; }
  const SharedOfferPrompt& sharedPrompt() const { return prompt_; }

  // "wants to send 1 item", "wants to send 3 items", with " · " and the total size when at
  // least one item is a file.
  static QString subtitle(const OfferPrompt& prompt);
  // "text.alignleft", "link", "photo", "film" or "doc".
  static QString itemSymbol(const OfferItem& item);
  // "and N more" for the items past the first four; none for four or fewer.
  static std::optional<QString> moreLine(std::size_t itemCount);

  VeText* nameText() const { return name_; }
  VeText* subtitleText() const { return subtitle_; }
  QWidget* unknownLabel() const { return unknown_; }
  std::vector<OfferItemRow*> itemRows() const { return rows_; }
  VeText* moreText() const { return more_; }
  VeBorderedButton* declineButton() const { return decline_; }
  VePrimaryButton* acceptButton() const { return accept_; }
  VeBorderedButton* acceptAndAddButton() const { return acceptAndAdd_; }

 signals:
  void decided(OfferDecision decision);

 private:
  SharedOfferPrompt prompt_;
  DeviceGlyph* glyph_;
  VeText* name_;
  VeText* subtitle_;
  QWidget* unknown_;
  QVBoxLayout* items_;
  KeyedChildren<std::string, OfferItemRow> rowsByID_;
  std::vector<OfferItemRow*> rows_;
  VeText* more_;
  VeBorderedButton* decline_;
  VePrimaryButton* accept_;
  VeBorderedButton* acceptAndAdd_;
};

// One offered item: its symbol, its summary cut in the middle, and a file's size.
class OfferItemRow : public QWidget {
  Q_OBJECT
 public:
  explicit OfferItemRow(QWidget* parent = nullptr);

  void setItem(const OfferItem& item);
  QString summary() const { return summary_; }
  std::optional<QString> sizeText() const { return size_; }
  QString symbol() const { return symbol_; }
  // The summary as painted at the current width: cut at the end when it does not fit.
  QString shownSummary() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Where the symbol, the summary and the size go.
  struct Columns {
    QRectF symbol;
    QRectF summary;
    QRectF size;
  };
  Columns columns() const;

  QString symbol_;
  QString summary_;
  std::optional<QString> size_;
};

}  // namespace velto
