#include <algorithm>
#include <cstddef>
#include <set>
#include <string_view>

#include "https/AfterWrite.hpp"
#include "https/RequestBodies.hpp"
#include "kit/DeviceName.hpp"
#include "kit/Text.hpp"
#include "kit/Velto.hpp"
#include "kit/VeltoCrypto.hpp"
#include "kit/VeltoHeader.hpp"
#include "server/ErrorCode.hpp"
#include "server/JSONBodyReader.hpp"
#include "server/PeerHeaders.hpp"
#include "server/ReceiverResponses.hpp"
#include "server/VeltoServer.hpp"

namespace velto {
namespace {

constexpr std::size_t maxItems = 10'000;

bool itemsAreAcceptable(const std::vector<OfferItem>& items) {
  if (items.empty() || items.size() > maxItems) return false;
  std::set<std::string_view> ids;
  for (const auto& item : items)
    if (!item.isValid() || !ids.insert(item.id).second) return false;
  return true;
}

std::size_t filesIn(const std::vector<OfferItem>& items) {
  return static_cast<std::size_t>(
      std::count_if(items.begin(), items.end(), [](const OfferItem& item) { return item.kind == OfferItemKind::file; }));
}

// The sender as the request presents it; `known` only when it authenticated.
RemoteSender senderOf(const RequestContext& context, const std::optional<std::string>& claimed,
                      std::optional<KnownDevice> known) {
  RemoteSender sender;
  sender.id = claimed.value_or("");
  if (const auto name = context.head.header(VeltoHeader::name))
    sender.name = DeviceName::fromPeer(VeltoHeader::decodeName(*name));
  if (const auto platform = context.head.header(VeltoHeader::platform)) sender.platform = devicePlatformFromRaw(*platform);
  if (!sender.platform && known) sender.platform = known->platform;
  sender.known = std::move(known);
  return sender;
}

}  // namespace

asio::awaitable<RouteOutcome> VeltoServer::handleOffer(RequestContext& context, const PeerClaim& claim,
                                                      Inbound& inbound) {
  // A device that is not paired may send its offer as slowly as it likes: the bytes it holds
  // count against the budget of every unauthenticated body, and its time is bounded.
  // A paired device's bodies draw on a budget of their own, shared by device.
  const auto& claimed = claim.id;
  std::optional<BodyShare> share;
  if (const auto paired = knownDevices_->authenticate(claimed, claim.token)) {
    share.emplace(pairedBody(*paired));
  } else {
    // One whose question would find no place now is refused unread: a flood of offers from
    // one host costs no reading.
    if (hooks_.hasRoom && context.channel) {
      const auto host = context.channel->peerHost();
      if (!hooks_.hasRoom({host.text(), false, host.network()}))
        co_return ReceiverResponses::errorOutcome(ErrorCode::declined, false);
    }
    share.emplace(unauthenticatedBody(context));
  }
  // Read item by item: the offer's whole document never exists, and the body goes before the wait.
  const auto decode = [](std::string_view text) { return decodeTransferOffer(text, maxItems); };
  auto read = co_await readJSON<TransferOffer>(context, inbound, Velto::maxJSONBody, decode, &*share);
  if (auto* failure = std::get_if<RouteOutcomeError>(&read)) co_return std::move(failure->outcome);
  auto offer = std::get<TransferOffer>(std::move(read));

  const auto settings = settings_();
  if (!settings.receiving) co_return ReceiverResponses::errorOutcome(ErrorCode::notReceiving, true);
  if (!itemsAreAcceptable(offer.items)) co_return ReceiverResponses::errorOutcome(ErrorCode::badRequest, true);
  // File names are shown as they are offered: nothing invisible may reorder or hide a part.
  for (auto& item : offer.items)
    if (item.name) *item.name = Text::withoutControls(*item.name);

  if (claimed && !claimed->empty()) {
    // Claiming a blocked device's id is enough: no token is needed to be refused.
    if (const auto device = knownDevices_->device(*claimed); device && device->blocked)
      co_return ReceiverResponses::errorOutcome(ErrorCode::declined, true);
  }
  const auto sender = senderOf(context, claimed, knownDevices_->authenticate(claimed, claim.token));

  // A paired sender whose policy lets offers through is accepted at once; an unpaired one is
  // refused when only paired devices may send; everyone else waits for the user.
  bool mustAsk = true;
  if (sender.isKnown()) {
    mustAsk = sender.known->policyOverride.value_or(settings.knownPolicy) != KnownPolicy::autoAccept;
  } else if (settings.unknownPolicy == UnknownPolicy::onlyMine) {
    co_return ReceiverResponses::errorOutcome(ErrorCode::declined, true);
  }
  // The room its transfer takes in the bounds is reserved before anyone is asked, so that what
  // the person accepts is never turned away for offers that came meanwhile. Past what the
  // sender's unfinished transfers may hold (a paired device's share; a stranger's address's,
  // within its /64's), the offer is turned away before anyone is asked: as a receiver that is
  // busy, which every sender understands. The reservation goes with this request (declined,
  // timed out, withdrawn) unless it becomes the transfer, and the table it holds a place in
  // lives as long as the receiver.
  const auto self = shared_from_this();
  const auto files = filesIn(offer.items);
  TransferTable::Reservation reserved;
  if (files > 0) {
    reserved = sender.isKnown()
                   ? transfers_.reserve(sender.id, files)
                   : transfers_.reserve(context.channel ? context.channel->peerHost() : HostKey(), files);
    if (!reserved) co_return ReceiverResponses::errorOutcome(ErrorCode::declined, true);
  }

  auto decision = OfferDecision::accept;
  if (mustAsk) {
    // The offer is whole: only now does it take a place among the questions that wait.
    auto place = takePlace(context, sender.known ? &*sender.known : nullptr, "an offer");
    if (!place) co_return ReceiverResponses::errorOutcome(ErrorCode::declined, true);
    // While the user decides, the prompt alone holds the items (an offer may carry 10,000).
    const auto prompt = std::make_shared<const OfferPrompt>(
        OfferPrompt{VeltoCrypto::randomUUID(), sender, std::move(offer.items)});
    std::function<void(Reply<OfferDecision>)> ask = [hook = hooks_.decideOffer, prompt,
                                                     place = std::move(*place)](Reply<OfferDecision> reply) mutable {
      if (hook) hook(prompt, reply, std::move(place));
      else reply(OfferDecision::decline);
    };
    const auto waited = co_await waitForDecision<OfferDecision>(context, std::move(ask));
    if (waited.end != WaitEnd::decided) co_return ReceiverResponses::errorOutcome(ErrorCode::timeout, false);
    decision = *waited.decision;
    if (decision == OfferDecision::decline) co_return ReceiverResponses::errorOutcome(ErrorCode::declined, true);
    offer.items = prompt->items;
  }
  const bool addDevice = decision == OfferDecision::acceptAndAdd && !sender.isKnown();

  TransferInfo info{VeltoCrypto::randomUUID(), sender, std::move(offer.items)};
  // The transfer is recorded before its answer goes out: the peer may send its first file on
  // another connection as soon as it reads the answer, before this connection has gone on.
  // Until the answer is written its uploads and its cancel wait; a failed write takes it back.
  // Its room was reserved: it is always admitted.
  if (files > 0) {
    if (transfers_.insert(Transfer(info), true, std::move(reserved)) != TransferTable::Admission::admitted)
      co_return ReceiverResponses::errorOutcome(ErrorCode::declined, true);
    ensureSweeper();
  }
  const TransferAccepted answer{info.id};
  // Nothing is reported before the peer has the transfer id.
  co_return RouteOutcome{ReceiverResponses::json(200, answer), true,
                         afterWriteDoing([self, info = std::move(info), addDevice, files = files > 0](bool written) {
                           if (!written) {
                             if (files && self->transfers_.remove(info.id)) self->transfersLeft();
                             return;
                           }
                           self->report({ReceiverEvent::TransferAccepted{info}});
                           for (const auto& item : info.items) {
                             if (item.kind == OfferItemKind::text)
                               self->report({ReceiverEvent::TextReceived{item.text.value_or(""), info.id, info.sender}});
                             else if (item.kind == OfferItemKind::url)
                               self->report({ReceiverEvent::URLReceived{item.url.value_or(""), info.id, info.sender}});
                           }
                           if (addDevice) self->report({ReceiverEvent::AddDeviceRequested{info.sender}});
                           if (files) {
                             self->report({ReceiverEvent::ActiveTransfersChanged{
                                 static_cast<std::int64_t>(self->transfers_.count())}});
                             self->transfers_.announced(info.id);
                           } else {
                             self->report({ReceiverEvent::TransferFinished{info.id}});
                           }
                         })};
}

}  // namespace velto
