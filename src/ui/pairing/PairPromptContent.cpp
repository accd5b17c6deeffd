#include "ui/pairing/PairPromptContent.hpp"

namespace velto {

PairingView::Content pairingContent(const PairPrompt& prompt, bool receiveWithoutAsking) {
  PairingView::Content content;
  content.peerName = prompt.name.empty() ? QStringLiteral("this device") : QString::fromStdString(prompt.name);
  content.peerPlatform = prompt.platform().value_or(DevicePlatform::windows);
  content.code = QString::fromStdString(prompt.code);
  content.replacesKnownDevice = prompt.replacesKnownDevice;
  content.receiveWithoutAsking = receiveWithoutAsking;
  return content;
}

}  // namespace velto
