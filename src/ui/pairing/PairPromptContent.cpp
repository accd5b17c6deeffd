#include "ui/pairing/PairPromptContent.hpp"

#include "kit/Text.hpp"

namespace velto {

PairingView::Content pairingContent(const PairPrompt& prompt, bool receiveWithoutAsking) {
  PairingView::Content content;
  // The name the peer sent, as a preview: a prompt never lays out more than a few lines of it.
  content.peerName =
      prompt.name.empty() ? QStringLiteral("this device") : QString::fromStdString(Text::preview(prompt.name));
  content.peerPlatform = prompt.platform().value_or(DevicePlatform::windows);
  content.code = QString::fromStdString(prompt.code);
  content.replacesKnownDevice = prompt.replacesKnownDevice;
  content.receiveWithoutAsking = receiveWithoutAsking;
  return content;
}

}  // namespace velto
