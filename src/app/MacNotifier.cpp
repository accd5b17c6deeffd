#include "app/MacNotifier.hpp"

#include "kit/Text.hpp"
#include "kit/VeltoCrypto.hpp"

namespace velto {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QString randomIdentifier() { return qs(VeltoCrypto::randomUUID()); }

}  // namespace

QList<NotificationCategory> MacNotifier::categories() {
  return {
      {offerCategory, {{"accept", "Accept"}, {"decline", "Decline"}}},
      {linkCategory, {{"open", "Open"}}},
      // The file manager takes the place of Finder.
      {fileCategory, {{"show", "Show in Folder"}}},
  };
}

void MacNotifier::setUp(Notifier& notifier, std::function<void(const NotificationResponse&)> delegate) {
  notifier.setDelegate(std::move(delegate));
  notifier.setCategories(categories());
}

NotificationRequest MacNotifier::copiedText(const std::string& text, const RemoteSender& sender) {
  return {randomIdentifier(), qs("Copied text from " + sender.displayName()),
          qs(Text::prefixCharacters(text, textPreviewLength)), {}, {}};
}

NotificationRequest MacNotifier::link(const std::string& link, const RemoteSender& sender) {
  return {randomIdentifier(), qs("Link from " + sender.displayName()), qs(link), linkCategory, {{"url", qs(link)}}};
}

NotificationRequest MacNotifier::fileSaved(const OfferItem& item, const SavedFile& saved, const RemoteSender& sender,
                                           bool readyToPaste) {
  std::string name = saved.url ? saved.url->filename().string() : item.name.value_or("File");
  if (readyToPaste && saved.url) name += " · Ready to paste";
  return {randomIdentifier(), qs("Received from " + sender.displayName()), qs(name), fileCategory,
          {{"path", saved.url ? qs(saved.url->string()) : QString()}}};
}

NotificationRequest MacNotifier::offer(const OfferPrompt& prompt) {
  std::string what =
      prompt.items.size() == 1 ? prompt.items.front().summary() : std::to_string(prompt.items.size()) + " items";
  if (Text::characterCount(what) > offerItemTitleLength) what = Text::prefixCharacters(what, offerItemTitleLength - 1) + "…";
  return {qs(prompt.id), qs(prompt.sender.displayName() + " wants to send " + what),
          prompt.sender.isKnown() ? QStringLiteral("Accept or decline.") : QStringLiteral("Not a known device."),
          offerCategory, {{"prompt", qs(prompt.id)}}};
}

}  // namespace velto
