/*
 * Builds the pairing screen once and then changes it only through setContent(), which the
 * constructor also uses for the first state. Clicks and switch changes leave as signals, without
 * changing the stored content; whoever owns the view answers them with new content.
 * OutgoingPairingLook turns a pairing phase into the status, busy and finished values that drive
 * the status row, the spinner and which controls are enabled.
 */
#include "ui/pairing/PairingView.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/devices/DeviceGlyph.hpp"
#include "ui/design/DottedLine.hpp"
#include "ui/pairing/PairingCodeCells.hpp"
#include "ui/design/animation/SpinningArc.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"
#include "ui/design/controls/VeBorderedButton.hpp"
#include "ui/design/controls/VePrimaryButton.hpp"
#include "ui/design/controls/VeSwitch.hpp"
#include "ui/design/controls/VeText.hpp"

namespace velto {
namespace {

// The text starts empty, because setContent() fills it at the end of the constructor.
VeText* centredParagraph(const QFont& font, ColorToken color, QWidget* parent) {
  auto* text = new VeText({}, font, color, parent);
  text->setMaxLines(0);
  text->setAlignment(Qt::AlignHCenter);
  return text;
}

}  // namespace

PairingView::PairingView(const Content& content, QWidget* parent) : QWidget(parent) {
  setMaximumWidth(420);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(20);

  auto* devices = new QHBoxLayout;
  devices->setContentsMargins(0, 8, 0, 0);
  devices->setSpacing(12);
  devices->addStretch(1);
  // This device's side is fixed here. Only the peer's glyph is kept as a member, as its platform
  // can change with the content.
  devices->addWidget(new DeviceGlyph(DevicePlatform::macos, true, 56, this), 0, Qt::AlignVCenter);
  devices->addWidget(new DottedLine(this), 0, Qt::AlignVCenter);
  peerGlyph_ = new DeviceGlyph(content.peerPlatform, true, 56, this);
  devices->addWidget(peerGlyph_, 0, Qt::AlignVCenter);
  devices->addStretch(1);
  layout->addLayout(devices);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(6);
  title_ = centredParagraph(textFont(TextStyle::title2, QFont::DemiBold), ColorToken::veInk, this);
  subtitle_ = centredParagraph(textFont(TextStyle::subheadline), ColorToken::veMuted, this);
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  layout->addLayout(texts);

  code_ = new PairingCodeCells(this);
  layout->addWidget(code_, 0, Qt::AlignHCenter);

  auto* toggleRow = new QHBoxLayout;
  toggleRow->setContentsMargins(4, 0, 4, 0);
  toggleRow->addWidget(new VeText(QStringLiteral("Receive without asking"), textFont(TextStyle::body), ColorToken::veInk, this));
  toggleRow->addStretch(1);
  // The same orange as every other switch of the application.
  switch_ = new VeSwitch(QStringLiteral("Receive without asking"), this);
  toggleRow->addWidget(switch_);
  layout->addLayout(toggleRow);
  // Forwarded as it is: the view does not write the choice into content_, which changes only when
  // the owner calls setContent().
  connect(switch_, &VeSwitch::toggled, this, &PairingView::receiveWithoutAskingChanged);

  // The status parts sit in a widget of their own, so that hiding it takes the whole line away.
  // The two stretches keep the text centred, together with the spinner when there is one.
  statusRow_ = new QWidget(this);
  auto* status = new QHBoxLayout(statusRow_);
  status->setContentsMargins(0, 0, 0, 0);
  status->setSpacing(8);
  status->addStretch(1);
  status_ = new VeText({}, textFont(TextStyle::footnote), ColorToken::veMuted, statusRow_);
  status->addWidget(status_);
  status->addStretch(1);
  layout->addWidget(statusRow_);

  auto* buttons = new QVBoxLayout;
  buttons->setSpacing(10);
  primary_ = new VePrimaryButton({}, this);
  primary_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  mismatch_ = new VeBorderedButton(QStringLiteral("Codes don't match"), 44, this);
  buttons->addWidget(primary_);
  buttons->addWidget(mismatch_);
  layout->addLayout(buttons);
  connect(primary_, &QAbstractButton::clicked, this, &PairingView::matchClicked);
  connect(mismatch_, &QAbstractButton::clicked, this, &PairingView::mismatchClicked);

  // Must come last, since setContent() uses the widgets created above.
  setContent(content);
}

QString PairingView::title(const QString& peerName, bool replacesKnownDevice) {
  return replacesKnownDevice ? QStringLiteral("Pair again with ") + peerName + QLatin1Char('?')
                             : QStringLiteral("Add ") + peerName + QLatin1Char('?');
}

QString PairingView::subtitle(const QString& peerName, bool replacesKnownDevice) {
  return replacesKnownDevice
             ? peerName + QStringLiteral(" is already one of your devices. Check that it shows the same code.")
             : QStringLiteral("Check that ") + peerName + QStringLiteral(" shows the same code.");
}

// Applies the whole content each time, so no control depends on what was shown before. The spinner
// alone is created or deleted by comparing the new state with the present one.
void PairingView::setContent(const Content& content) {
  content_ = content;
  peerGlyph_->setDevice(content.peerPlatform, true);
  title_->setText(title(content.peerName, content.replacesKnownDevice));
  subtitle_->setText(subtitle(content.peerName, content.replacesKnownDevice));
  code_->setCode(content.code);

  // The quiet setter is used because toggled is forwarded as the user's choice, and a value that
  // comes from the owner is not one.
  switch_->setCheckedQuietly(content.receiveWithoutAsking);
  switch_->setEnabled(!content.busy && !content.finished);

  statusRow_->setVisible(content.status.has_value());
  status_->setText(content.status.value_or(QString()));
  // Busy without a status gives no spinner, because the row that would hold it is hidden.
  const bool spinning = content.status.has_value() && content.busy;
  if (spinning && !spinner_) {
    spinner_ = new SpinningArc(2, 1.5, statusRow_);
    spinner_->setFixedSize(16, 16);
    // The cast holds because the constructor gave this row a QHBoxLayout. Index 1 lies between the
    // left stretch and the text, so the spinner stands just before the words.
    static_cast<QHBoxLayout*>(statusRow_->layout())->insertWidget(1, spinner_, 0, Qt::AlignVCenter);
  } else if (!spinning && spinner_) {
    // Deleting the widget also takes it out of the layout. The pointer must then be cleared: it
    // decides whether the next busy state makes a new spinner.
    delete spinner_;
    spinner_ = nullptr;
  }

  primary_->setText(content.finished ? QStringLiteral("Done") : QStringLiteral("Codes match, add device"));
  // Finished always enables the button, even with no code, so that a failed pairing can be closed.
  // Otherwise it needs a code and no running work: confirming with code "1234" enables it, while
  // an empty code or a busy phase disables it.
  primary_->setEnabled(content.finished || !(content.busy || content.code.isEmpty()));
  // A finished pairing has no codes left to refuse, so "Done" is the only answer shown.
  mismatch_->setVisible(!content.finished);
}

OutgoingPairingLook OutgoingPairingLook::connecting(const QString& peerName) {
  return {QStringLiteral("Connecting to ") + peerName + QStringLiteral("…"), true, false};
}

// Not busy, as the next step is the user's: with a code present, the primary button is enabled and
// the switch can still be changed.
OutgoingPairingLook OutgoingPairingLook::confirming() { return {QStringLiteral("Confirm on both devices."), false, false}; }

OutgoingPairingLook OutgoingPairingLook::waitingForPeer(const QString& peerName) {
  return {QStringLiteral("Waiting for ") + peerName + QStringLiteral(" to confirm…"), true, false};
}

OutgoingPairingLook OutgoingPairingLook::done(const QString& peerName) {
  return {QStringLiteral("Added ") + peerName + QLatin1Char('.'), false, true};
}

// Failure counts as finished, just like success: the switch is locked, the button reads "Done" and
// the message stands in the status line.
OutgoingPairingLook OutgoingPairingLook::failed(const QString& message) { return {message, false, true}; }

// The switch has no default case, so compilers that check enum switches can warn when a new phase
// is not handled.
OutgoingPairingLook OutgoingPairingLook::of(const OutgoingPairing::Phase& phase, const QString& peerName) {
  using Kind = OutgoingPairing::Phase::Kind;
  switch (phase.kind) {
    case Kind::connecting: return connecting(peerName);
    case Kind::confirm: return confirming();
    case Kind::waitingForPeer: return waitingForPeer(peerName);
    case Kind::done: return done(peerName);
    case Kind::failed: return failed(QString::fromStdString(phase.message));
  }
  // Reached only if the kind holds a value outside the listed phases; it then looks like
  // connecting, which keeps the primary button disabled.
  return connecting(peerName);
}

}  // namespace velto
