/*
 * Lets the user record a shortcut made of held modifier keys and shows the present one as key
 * caps. A click starts recording and puts an event filter on the whole application; key events
 * then go through eventFilter to handleKey, which feeds the held set to recording_ until it
 * returns a choice. A choice, Escape, a second click, hiding and destruction all end in release,
 * which undoes the filter, the pulse and the port's recording flag. The face is drawn by render
 * from recording_ and the port's shortcut, so each change of state has to call it.
 */
#include "app/shelf/ShortcutRecorder.hpp"

#include <utility>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/shelf/DropShelfController.hpp"
#include "ui/design/animation/Animations.hpp"
#include "ui/design/KeyCaps.hpp"
#include "ui/design/Painting.hpp"
#include "ui/design/Symbols.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"
#include "ui/design/controls/VeText.hpp"

namespace velto {
namespace {

// The shortcut key that a key event is about, in ShelfShortcut's bits; 0 for any other key.
std::uint32_t modifierKey(int key) {
  switch (key) {
    case Qt::Key_Control: return ShelfShortcut::control;
    case Qt::Key_Alt: return ShelfShortcut::option;
    case Qt::Key_Shift: return ShelfShortcut::shift;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return ShelfShortcut::command;
    default: return 0;
  }
}

// Also covers keys without a shortcut bit, such as Caps Lock. They add nothing to the held set,
// but must not reach recording_ as ordinary keys.
bool isModifierKey(int key) {
  return modifierKey(key) != 0 || key == Qt::Key_AltGr || key == Qt::Key_CapsLock || key == Qt::Key_NumLock ||
         key == Qt::Key_Hyper_L || key == Qt::Key_Hyper_R;
}

// The modifiers the event carries, with its own key pressed or let go.
std::uint32_t heldFromEvent(const QKeyEvent& event) {
  std::uint32_t held = 0;
  const Qt::KeyboardModifiers modifiers = event.modifiers();
  if (modifiers & Qt::ControlModifier) held |= ShelfShortcut::control;
  if (modifiers & Qt::AltModifier) held |= ShelfShortcut::option;
  if (modifiers & Qt::ShiftModifier) held |= ShelfShortcut::shift;
  if (modifiers & Qt::MetaModifier) held |= ShelfShortcut::command;
  // An event's modifiers may or may not count its own key yet, so its bit is set on a press and
  // cleared on a release whatever they say. With Control held, pressing Alt gives control |
  // option, and letting it go gives control alone.
  const std::uint32_t own = modifierKey(event.key());
  if (event.type() == QEvent::KeyPress) held |= own;
  else held &= ~own;
  return held;
}

// The painted face of the control: a rounded field with the caps or a prompt, and a symbol.
class RecorderButton : public QAbstractButton {
 public:
  RecorderButton(const ShortcutRecorder& owner, QWidget* parent) : QAbstractButton(parent), owner_(owner) {
    setMinimumSize(210, 34);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
  }
  // Opacity of the symbol while recording. The recorder's animation writes it and release puts it
  // back to 1.
  qreal pulse = 1;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool recording = owner_.recording();
    const QRectF field = QRectF(rect());
    painter.fillPath(paint::continuousRoundedRect(field, 8),
                     Theme::color(recording ? ColorToken::veAccentSoft : ColorToken::veSurface2));
    const qreal border = recording ? 1.5 : 1;
    painter.setPen(QPen(Theme::color(recording ? ColorToken::veAccent : ColorToken::veLine), border));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(paint::continuousRoundedRect(paint::strokeInside(field, border), 8 - border / 2));
    painter.setOpacity(recording ? pulse : 1.0);
    Symbols::paint(painter, owner_.symbol(), Symbols::box(QPointF(field.right() - 10 - 8, field.center().y()), 13),
                   Theme::color(recording ? ColorToken::veAccent : ColorToken::veMuted));
  }
  QSize sizeHint() const override {
    // Caps wider than 210 widen the button; render calls updateGeometry so that the column asks
    // for this size again.
    const QSize content = layout() ? layout()->sizeHint() : QSize();
    return {std::max(210, content.width()), 34};
  }

 private:
  const ShortcutRecorder& owner_;
};

}  // namespace

ShortcutRecorder::ShortcutRecorder(Port port, QWidget* parent)
    : QWidget(parent), port_(std::move(port)), pulse_(new QVariantAnimation(this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* button = new RecorderButton(*this, this);
  button_ = button;
  auto* face = new QHBoxLayout(button_);
  // The right margin keeps the caps clear of the painted symbol, whose 13-wide box is centred 18
  // from the edge and so reaches 24.5 inwards, within these 28.
  face->setContentsMargins(10, 0, 10 + 18, 0);
  face->setSpacing(8);
  caps_ = new KeyCaps({}, {}, false, button_);
  prompt_ = new VeText({}, textFont(TextStyle::body), ColorToken::veMuted, button_);
  for (QWidget* child : {static_cast<QWidget*>(caps_), static_cast<QWidget*>(prompt_)}) {
    // Clicks on the caps or the prompt must reach the button beneath them.
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
    face->addWidget(child, 0, Qt::AlignVCenter);
  }
  face->addStretch(1);
  column->addWidget(button_, 0, Qt::AlignLeft);
  message_ = new VeText({}, textFont(TextStyle::caption), ColorToken::veMuted, this);
  message_->setMaxLines(0);
  column->addWidget(message_);

  pulse_->setStartValue(1.0);
  // Starts and ends at 1 with the low point halfway, so the endless loop has no jump.
  pulse_->setKeyValueAt(0.5, 0.35);
  pulse_->setEndValue(1.0);
  pulse_->setDuration(1200);
  pulse_->setLoopCount(-1);
  connect(pulse_, &QVariantAnimation::valueChanged, this, [button](const QVariant& value) {
    button->pulse = value.toReal();
    button->update();
  });
  connect(button_, &QAbstractButton::clicked, this, [this] { recording() ? stop() : start(); });
  render();
}

// The port's functions keep a reference to the shelf, which must outlive this widget. Whether
// there is a probe is decided once, here: without one heldModifiers stays empty and handleKey
// relies on the events alone, and with one it must remain for as long as keys are recorded.
ShortcutRecorder::ShortcutRecorder(DropShelfController& shelf, QWidget* parent)
    : ShortcutRecorder(Port{[&shelf] { return shelf.shortcut().get(); },
                            [&shelf](ShelfShortcut shortcut) { shelf.setShortcut(shortcut); },
                            [&shelf](bool on) { shelf.setRecording(on); },
                            shelf.probe() ? std::function<std::uint32_t()>([&shelf] { return shelf.probe()->read().modifiers; })
                                          : std::function<std::uint32_t()>()},
                       parent) {
  shortcutChanged_ = shelf.shortcut().subscribe([this](const auto&) { render(); });
}

// The child widgets still exist in this body, which release needs for the button and the
// animation.
ShortcutRecorder::~ShortcutRecorder() { release(); }

void ShortcutRecorder::refresh() { render(); }

QString ShortcutRecorder::symbol() const {
  return recording() ? QStringLiteral("record.circle") : QStringLiteral("keyboard");
}

QString ShortcutRecorder::accessibleLabel(const std::optional<ShelfShortcut>& shortcut) {
  if (!shortcut) return QStringLiteral("Set a shortcut");
  return QStringLiteral("Shortcut: ") + QString::fromStdString(shortcut->spoken()) + QStringLiteral(". Click to change.");
}

void ShortcutRecorder::start() {
  recording_.start();
  if (port_.setRecording) port_.setRecording(true);
  if (!filtering_) {
    // Application-wide: the keys go to whatever widget has the focus, and shortcuts are matched
    // before any widget sees them.
    qApp->installEventFilter(this);
    filtering_ = true;
  }
  if (Animations::enabled()) pulse_->start();
  render();
}

void ShortcutRecorder::stop() {
  recording_.stop();
  release();
  render();
}

void ShortcutRecorder::release() {
  // Clearing the flag first makes release harmless to repeat: the filter is removed and the port
  // told once per recording, and a call made when nothing is recorded leaves the port alone.
  const bool filtering = std::exchange(filtering_, false);
  if (filtering) qApp->removeEventFilter(this);
  pulse_->stop();
  static_cast<RecorderButton*>(button_)->pulse = 1;
  if (filtering && port_.setRecording) port_.setRecording(false);
}

void ShortcutRecorder::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A hidden recorder would otherwise go on swallowing every key of the application.
  if (recording()) stop();
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event) {
  if (!filtering_) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::ShortcutOverride:
      // Accepting the override keeps QShortcut and QAction shortcuts from matching; the key
      // press that follows is swallowed below.
      event->accept();
      return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      // Swallowed at its first receiver (the window, or the widget it is sent to), so each
      // key event comes here once.
      handleKey(static_cast<QKeyEvent*>(event));
      return true;
    default: return QWidget::eventFilter(watched, event);
  }
}

void ShortcutRecorder::handleKey(QKeyEvent* event) {
  if (isModifierKey(event->key())) {
    // The display server's set now, joined with what the event itself says held at its moment:
    // by the time a quick chord is handled its keys may already be let go.
    std::uint32_t held = heldFromEvent(*event) | (port_.heldModifiers ? port_.heldModifiers() : 0);
    // The released key is cleared a second time because the display server's set, joined in above,
    // may still contain it.
    if (event->type() == QEvent::KeyRelease) held &= ~modifierKey(event->key());
    if (const auto chosen = recording_.modifiers(held)) {
      // The filter and the port's recording flag are gone before the new shortcut is handed over.
      release();
      if (port_.setShortcut) port_.setShortcut(ShelfShortcut{*chosen});
    }
  } else if (event->type() == QEvent::KeyPress) {
    const bool escape = event->key() == Qt::Key_Escape;
    // An ordinary key is reported on its press only. Escape ends the recording, and stop has then
    // already rendered; after any other key the recording is left to go on.
    recording_.key(escape);
    if (escape) {
      stop();
      return;
    }
  }
  render();
}

void ShortcutRecorder::render() {
  const std::optional<ShelfShortcut> shortcut = port_.shortcut ? port_.shortcut() : std::nullopt;
  const bool recording = recording_.recording();
  std::optional<std::uint32_t> shown;
  // While recording, the saved shortcut stays hidden: the caps show the keys held now, and with
  // none held the prompt takes their place.
  if (recording && ShelfShortcut::count(recording_.live()) > 0) shown = recording_.live();
  if (!recording && shortcut) shown = shortcut->flags;
  if (shown) {
    caps_->setKeys(keyCapsOf(ShelfShortcut{*shown}), QString::fromStdString(ShelfShortcut{*shown}.spoken()));
  } else {
    prompt_->setText(recording ? QStringLiteral("Hold two keys…") : QStringLiteral("Click to set a shortcut"));
    prompt_->setColor(recording ? ColorToken::veAccent : ColorToken::veMuted);
  }
  // Exactly one of caps and prompt is visible. The hidden one keeps its old content until it is
  // needed again.
  caps_->setVisible(shown.has_value());
  prompt_->setVisible(!shown);
  // Names the saved shortcut even while the caps show the keys being held.
  button_->setAccessibleName(accessibleLabel(shortcut));
  message_->setText(recording_.message().value_or(QString()));
  message_->setVisible(recording_.message().has_value());
  button_->updateGeometry();
  button_->update();
}

}  // namespace velto
