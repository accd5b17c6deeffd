#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include <QList>

#include "kit/WireBodies.hpp"
#include "platform/qt/Notifier.hpp"
#include "server/OfferPrompt.hpp"
#include "server/ReceiverEvent.hpp"
#include "server/RemoteSender.hpp"

namespace velto {

// The application's notifications: the categories with their actions, registered once at
// launch, and the notification for each thing the receiver reports. Every text a peer chose
// (names, file names, texts, links) goes into the body or title as plain text, cut to a
// preview (`Text::preview`); the notifier escapes bodies for servers that render markup.
struct MacNotifier {
  static constexpr const char* offerCategory = "velto.offer";
  static constexpr const char* linkCategory = "velto.link";
  static constexpr const char* fileCategory = "velto.file";
  // A received text's body shows at most this many characters.
  static constexpr std::size_t textPreviewLength = 200;
  // An offer's title names its one item in at most this many characters: notification servers
  // wrap long titles over many lines, and the bubble would cover the prompt panel below it.
  static constexpr std::size_t offerItemTitleLength = 40;

  // The three categories: offers (Accept, Decline), links (Open), files (Show in Folder).
  static QList<NotificationCategory> categories();
  // Hands the notifier the categories and the delegate that answers the user's responses.
  static void setUp(Notifier& notifier, std::function<void(const NotificationResponse&)> delegate);

  // One saved file of a transfer.
  struct SavedItem {
    OfferItem item;
    SavedFile saved;
  };

  // Received text put on the clipboard.
  static NotificationRequest copiedText(const std::string& text, const RemoteSender& sender);
  // Received text left off the clipboard, as the files of the same offer go there.
  static NotificationRequest receivedText(const std::string& text, const RemoteSender& sender);
  static NotificationRequest link(const std::string& link, const RemoteSender& sender);
  // `readyToPaste`: received files go on the clipboard too.
  static NotificationRequest fileSaved(const OfferItem& item, const SavedFile& saved, const RemoteSender& sender,
                                       bool readyToPaste);
  // The files one transfer saved, in one notification: a single file as `fileSaved`, several
  // by the first name and how many more. "Show in Folder" reveals the first.
  static NotificationRequest filesSaved(const std::vector<SavedItem>& files, const RemoteSender& sender,
                                        bool readyToPaste);
  // An offer that waits for the user; its identifier is the prompt's, so that it can be
  // found again once the offer is settled. It stays until then: Accept and Decline must not
  // vanish while the offer still waits.
  static NotificationRequest offer(const OfferPrompt& prompt);
};

}  // namespace velto
