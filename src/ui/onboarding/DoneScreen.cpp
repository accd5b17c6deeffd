/*
 * Builds the last step from the host's data as a column of heading, tips card and clipboard card.
 * The contents are laid out once, in the constructor; only the switch stays live. It takes its
 * state from the host's getter at the start, and each toggle goes out through the setter and is
 * then read back through the getter.
 */
#include "ui/onboarding/DoneScreen.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/design/Painting.hpp"
#include "ui/onboarding/ScreenText.hpp"
#include "ui/design/Symbols.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"
#include "ui/design/controls/VeSwitch.hpp"
#include "ui/design/controls/VeText.hpp"

namespace velto {
namespace {

// A symbol centred in a box of its own width.
class SymbolBox : public QWidget {
 public:
  // `width` is the column the symbol is centred in and `size` the symbol itself. One width for all
  // the tips (26 around a symbol of 17) makes their texts start at the same x.
  SymbolBox(const QString& symbol, ColorToken color, int width, int size)
      : symbol_(symbol), color_(color), size_(size) {
    setFixedSize(width, size + 4);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    Symbols::paint(painter, symbol_, Symbols::box(QRectF(rect()).center(), size_), Theme::color(color_));
  }

 private:
  QString symbol_;
  ColorToken color_;
  int size_;
};

// A surface card, optionally with a thin border, radius 14.
class Card : public QWidget {
 public:
  explicit Card(bool bordered) : bordered_(bordered) { setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(paint::continuousRoundedRect(rect(), 14), Theme::color(ColorToken::veSurface));
    if (!bordered_) return;
    painter.setPen(QPen(Theme::color(ColorToken::veLine), 1));
    // A pen straddles its path, so an outline drawn on the widget's very edge would lose its outer
    // half to clipping; the inset path keeps the border whole.
    painter.drawPath(paint::continuousRoundedRect(paint::strokeInside(rect(), 1), 14));
  }

 private:
  bool bordered_;
};

// The row is returned without a parent, and so are the widgets in it: the caller must add it to a
// card's layout, which then takes over both. The text has the only stretch, so whatever is
// appended later, such as the switch, ends up at the right edge.
QHBoxLayout* line(QWidget* icon, QWidget* text) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(icon, 0, Qt::AlignVCenter);
  row->addWidget(text, 1);
  return row;
}

}  // namespace

DoneScreen::DoneScreen(const OnboardingHost& host, QWidget* parent)
    : QWidget(parent), switch_(new VeSwitch(QStringLiteral("Clipboard sync"))) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(20);
  layout->addStretch(1);
  layout->addWidget(new ScreenText(QStringLiteral("You're set"), QStringLiteral("Here's where to find Velto.")));

  auto* tips = new Card(false);
  auto* tipLines = new QVBoxLayout(tips);
  tipLines->setContentsMargins(16, 16, 16, 16);
  tipLines->setSpacing(12);
  for (const auto& [symbol, text] : host.tips) {
    auto* label = new VeText(text, textFont(TextStyle::body), ColorToken::veInk);
    label->setMaxLines(0);
    tipLines->addLayout(line(new SymbolBox(symbol, ColorToken::veAccent, 26, 17), label));
  }
  layout->addWidget(tips);

  auto* clipboard = new Card(true);
  auto* clipboardLines = new QVBoxLayout(clipboard);
  clipboardLines->setContentsMargins(16, 16, 16, 16);
  clipboardLines->setSpacing(6);
  auto* header = line(new SymbolBox(QStringLiteral("doc.on.clipboard"), ColorToken::veInk, 18, 15),
                      new VeText(QStringLiteral("Clipboard sync"), textFont(TextStyle::body, QFont::DemiBold),
                                 ColorToken::veInk));
  header->addWidget(switch_, 0, Qt::AlignVCenter);
  clipboardLines->addLayout(header);
  auto* note = new VeText(host.clipboardNote, textFont(TextStyle::callout), ColorToken::veMuted);
  note->setMaxLines(0);
  clipboardLines->addWidget(note);
  layout->addWidget(clipboard);
  layout->addStretch(1);

  switch_->setTint(Theme::color(ColorToken::veAccent));
  // Set before the connection below exists, so showing the stored value can't write it back.
  // Without a getter the switch starts off.
  switch_->setCheckedQuietly(host.clipboardSync ? host.clipboardSync() : false);
  // Both closures are captured as copies because `host` is only a reference and need not outlive
  // the constructor. Without a getter the switch stays where the user put it.
  connect(switch_, &QAbstractButton::toggled, this,
          [set = host.setClipboardSync, get = host.clipboardSync, this](bool on) {
            if (set) set(on);
            // The setter may decline; the switch shows what the setting holds now.
            if (get) switch_->setCheckedQuietly(get());
          });
}

}  // namespace velto
