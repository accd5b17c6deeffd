/*
 * Turns what the receiver reports into notification requests, and registers the categories that
 * give them their buttons. setUp belongs before the first request, since a request names its
 * category only by identifier. What an action needs later travels in the request's data: the whole
 * link, the saved path or the prompt's ID. The functions keep no state, so the same input differs
 * only in its random identifier.
 */
#include "app/MacNotifier.hpp"

#include "kit/Text.hpp"
#include "kit/VeltoCrypto.hpp"
#include "ui/design/Formatting.hpp"

namespace velto {
namespace {

// A new identifier for each message, so that a later one does not replace an earlier one still on
// show.
QString randomIdentifier() { return fromUTF8(VeltoCrypto::randomUUID()); }

// What a notification shows of what a peer chose: a preview, never the whole of it.
std::string shownName(const RemoteSender& sender) { return Text::preview(sender.displayName()); }
QString textBody(const std::string& text) {
  // Cut to length first, then made a preview: of a text of 5000 characters only the first 200
  // reach Text::preview.
  return fromUTF8(Text::preview(Text::prefixCharacters(text, MacNotifier::textPreviewLength)));
}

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
  return {randomIdentifier(), fromUTF8("Copied text from " + shownName(sender)), textBody(text), {}, {}};
}

NotificationRequest MacNotifier::receivedText(const std::string& text, const RemoteSender& sender) {
  return {randomIdentifier(), fromUTF8("Text from " + shownName(sender)), textBody(text), {}, {}};
}

NotificationRequest MacNotifier::link(const std::string& link, const RemoteSender& sender) {
  // "Open" opens the whole link, which stays here: only the body goes to the server.
  return {randomIdentifier(), fromUTF8("Link from " + shownName(sender)), fromUTF8(Text::preview(link)), linkCategory,
          {{"url", fromUTF8(link)}}};
}

NotificationRequest MacNotifier::fileSaved(const OfferItem& item, const SavedFile& saved, const RemoteSender& sender,
                                           bool readyToPaste) {
  // The name on disk comes first, as it can differ from the offered one; then the offered name,
  // then "File".
  std::string name = Text::preview(saved.url ? saved.url->filename().string() : item.name.value_or("File"));
  if (readyToPaste && saved.url) name += " · Ready to paste";
  return {randomIdentifier(), fromUTF8("Received from " + shownName(sender)), fromUTF8(name), fileCategory,
          {{"path", saved.url ? fromUTF8(saved.url->string()) : QString()}}};
}

NotificationRequest MacNotifier::filesSaved(const std::vector<SavedItem>& files, const RemoteSender& sender,
                                            bool readyToPaste) {
  // The list must not be empty: front() is read in either case.
  if (files.size() == 1) return fileSaved(files.front().item, files.front().saved, sender, readyToPaste);
  // Built without the paste hint, which has to follow the count. Three files give "a.txt and 2
  // more files · Ready to paste".
  NotificationRequest request = fileSaved(files.front().item, files.front().saved, sender, false);
  const std::size_t more = files.size() - 1;
  request.body += QStringLiteral(" and %1 more %2").arg(qulonglong(more)).arg(more == 1 ? QStringLiteral("file") : QStringLiteral("files"));
  if (readyToPaste) request.body += QStringLiteral(" · Ready to paste");
  return request;
}

NotificationRequest MacNotifier::offer(const OfferPrompt& prompt) {
  // A single item is described by its own summary; three are titled "3 items".
  const std::string what =
      prompt.items.size() == 1 ? prompt.items.front().summary() : std::to_string(prompt.items.size()) + " items";
  return {fromUTF8(prompt.id),
          fromUTF8(shownName(prompt.sender) + " wants to send " + Text::preview(what, offerItemTitleLength)),
          prompt.sender.isKnown() ? QStringLiteral("Accept or decline.") : QStringLiteral("Not a known device."),
          offerCategory, {{"prompt", fromUTF8(prompt.id)}}, NotificationRequest::untilRemoved};
}

}  // namespace velto
