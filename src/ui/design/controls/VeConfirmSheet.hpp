#pragma once

#include <QWidget>

class QAbstractButton;

namespace velto {

class VeBorderedButton;
class VePrimaryButton;
class VeText;

// A question asked in the window it concerns, before a step that cannot be undone ("Remove
// Desk?"): the window dims and a card drops in over it with the title, whole and wrapped
// however long it is, a line of explanation, "Cancel" and the action in `veDanger`. Clicks
// and keys stay inside it while it shows; Escape and Return cancel, as the safe answer.
//
//   auto* sheet = new VeConfirmSheet(page, "Remove Desk?", "You'll need to…", "Remove");
//   connect(sheet, &VeConfirmSheet::confirmed, page, [&] { remove(); });
//   sheet->open();
//
// It deletes itself once answered (or when `cancel()` is called); `finished` comes last.
class VeConfirmSheet : public QWidget {
  Q_OBJECT
 public:
  // Over the top-level window of `anchor`.
  VeConfirmSheet(QWidget* anchor, const QString& title, const QString& message, const QString& action);

  void open();
  // Closes it as "Cancel" does.
  void cancel();

  VeText* titleText() const { return title_; }
  VeText* messageText() const { return message_; }
  QAbstractButton* cancelButton() const;
  QAbstractButton* actionButton() const;
  // The card's place in the sheet (the rest is the dimmed window).
  QRect cardGeometry() const;

 Q_SIGNALS:
  void confirmed();
  void cancelled();
  void finished();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void answer(bool confirm);
  void place();

  QWidget* card_;
  VeText* title_;
  VeText* message_;
  VeBorderedButton* cancel_;
  VePrimaryButton* action_;
  bool answered_ = false;
};

}  // namespace velto
