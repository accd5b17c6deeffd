/*
 * Polls the pointer, button and modifier keys, opens a panel of devices near the pointer while the
 * shortcut is held, and queues what is dropped until it is sent. refresh() decides whether polling
 * runs, and tick() turns each reading into open(), close() and the start and end of a drag. drop()
 * loads the items, pump() starts at most one send per device, and finished() leaves an entry for
 * the retry timer or hands it to end(). Drag, panel, loads and queue share one browser hold, which
 * releaseIfIdle() gives up once none needs it.
 */
#include "app/shelf/DropShelfController.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include <unistd.h>

#include <asio/post.hpp>
#include <QGuiApplication>
#include <QScreen>
#include <spdlog/logger.h>

#include "app/MacModel.hpp"
#include "app/shelf/CoreShelfPorts.hpp"
#include "kit/VeltoCrypto.hpp"
#include "platform/Logging.hpp"

namespace velto {
namespace {

// Errors that may pass by themselves, such as a device that is away or not receiving. The entry
// then stays queued; other kinds end it.
bool retryable(const VeltoClientError& error) {
  return error.kind() == VeltoClientError::transport || error.kind() == VeltoClientError::notReceiving ||
         error.kind() == VeltoClientError::timedOut;
}

bool readable(const std::filesystem::path& path) { return ::access(path.c_str(), R_OK) == 0; }

// What became of an entry's files since its drop.
enum class FilesNow { fine, gone, unreadable };

// Makes each file item again, so that its size is the file's size now, not at the drop.
FilesNow remakeFiles(std::vector<OutgoingItem>& items) {
  // Stops at the first bad file, so a result other than fine may leave the list half remade.
  // Callers pass a copy for that reason.
  for (OutgoingItem& item : items) {
    const auto* file = item.file();
    if (file == nullptr) continue;
    std::error_code error;
    if (!std::filesystem::exists(file->path, error)) return FilesNow::gone;
    if (!readable(file->path)) return FilesNow::unreadable;
    try {
      // `file` points into the item that is replaced here, so it must not be used after this line.
      item = OutgoingItem::makeFile(file->path, file->name);
    } catch (const std::filesystem::filesystem_error&) {
      return FilesNow::unreadable;
    }
  }
  return FilesNow::fine;
}

constexpr const char* unreadableText = "The file can't be read.";

}  // namespace

// self_ is a shared handle to a plain pointer, and tasks and callbacks hold it weakly. Once the
// controller is gone, lock() fails and they stop. A locked handle does not keep the controller
// itself alive, so none may be held across a co_await.
DropShelfController::DropShelfController(Runtime runtime, std::shared_ptr<UserDefaults> defaults, ShelfDesktop desktop,
                                         ShareItemLoader loader)
    : runtime_(std::move(runtime)),
      defaults_(std::move(defaults)),
      probe_(std::move(desktop.probe)),
      makePanel_(std::move(desktop.makePanel)),
      repeat_(std::move(desktop.repeat)),
      loader_(std::move(loader)),
      self_(std::make_shared<DropShelfController*>(this)) {
  enabled_.set(defaults_->boolean(enabledKey).value_or(false));
  // A stored value that names anything but two keys becomes Ctrl + Alt, stored at once; a clean
  // one is left alone, sparing every launch a synced write.
  const auto stored = defaults_->integer(flagsKey);
  const ShelfShortcut clean = ShelfShortcut::fromStored(stored);
  shortcut_.set(clean);
  // A missing value differs as well, so a first launch writes the default.
  if (stored != std::int64_t(clean.flags)) defaults_->setInteger(flagsKey, clean.flags);
  // Drags made before this moment are part of the baseline and do not count as a new one.
  if (probe_) baseline_ = probe_->read().dragCount;
}

DropShelfController::~DropShelfController() {
  pollTimer_.reset();
  poll_.cancel();
  retry_.cancel();
  hideWork_.cancel();
}

// Sets the ports but does not start polling; that takes a refresh() afterwards, directly or
// through one of the setters that call it.
void DropShelfController::setModel(MacModel& model) {
  model_ = &model;
  ownPorts_ = std::make_unique<CoreShelfPorts>(model.core(), model.sender(), model.services().notifier);
  ports_ = ownPorts_.get();
}

void DropShelfController::setPorts(ShelfPorts& ports) { ports_ = &ports; }

// --- Settings and polling ---

void DropShelfController::setEnabled(bool on) {
  enabled_.set(on, Notify::always);
  defaults_->setBoolean(enabledKey, on);
  refresh();
}

// No shortcut removes the stored value, and refresh() then stops the polling.
void DropShelfController::setShortcut(std::optional<ShelfShortcut> shortcut) {
  shortcut_.set(shortcut, Notify::always);
  if (shortcut)
    defaults_->setInteger(flagsKey, shortcut->flags);
  else
    defaults_->removeValue(flagsKey);
  refresh();
}

// While this is on, tick() treats the shortcut as not held, so pressing keys to record a new one
// does not open the shelf.
void DropShelfController::setRecording(bool on) { recording_.set(on); }

void DropShelfController::setTargeted(std::optional<std::string> deviceID) { targeted_.set(std::move(deviceID)); }

void DropShelfController::leave(const std::string& deviceID) {
  // The next row may become the target before the previous one is left. With "b" targeted, a late
  // leave("a") changes nothing.
  if (targeted_.get() == deviceID) targeted_.set(std::nullopt);
}

void DropShelfController::refresh() {
  // Can be called at any time and repeatedly: it acts only when the wanted state differs from the
  // running one.
  if (ports_ == nullptr) return;
  const auto& shortcut = shortcut_.get();
  if (available() && enabled_.get() && shortcut && shortcut->usable()) {
    if (!polling()) startPoll();
  } else if (polling()) {
    stopPoll();
  }
}

void DropShelfController::startPoll() {
  probe_->watch(true);
  // A supplied repeater takes the place of the task, so only one of pollTimer_ and poll_ runs.
  if (repeat_) {
    pollTimer_ = repeat_(pollInterval, [weak = std::weak_ptr(self_)] {
      if (const auto self = weak.lock()) (*self)->tick();
    });
    return;
  }
  poll_ = every(pollInterval, &DropShelfController::tick);
}

Task DropShelfController::every(std::chrono::milliseconds interval, void (DropShelfController::*step)()) {
  // Sleeps first, so the first step comes one interval after the start. `self` lives inside the
  // loop's body and is dropped before the next sleep.
  return runtime_.spawn([weak = std::weak_ptr(self_), runtime = runtime_, interval, step]() -> asio::awaitable<void> {
    for (;;) {
      auto pause = runtime.sleep(interval);
      co_await std::move(pause);
      const auto self = weak.lock();
      if (!self) co_return;
      ((*self)->*step)();
    }
  });
}

void DropShelfController::stopPoll() {
  poll_.cancel();
  poll_ = Task();
  pollTimer_.reset();
  probe_->watch(false);
  // If a drop is still being shown, endDrag() replaces this immediate close with one after
  // afterDrop.
  close(std::chrono::milliseconds(0));
  endDrag();
}

bool DropShelfController::panelVisible() const { return panel_ && panel_->visible(); }

bool DropShelfController::hovered() {
  if (!dragging_) return false;
  // Either sign is enough: a row that reports itself as the target, or the pointer inside the
  // frame the panel was last shown at.
  return targeted_.get().has_value() || shownFrame_.contains(probe_->pointer());
}

void DropShelfController::tick() {
  if (!probe_) return;
  const ShelfInput input = probe_->read();
  const auto& shortcut = shortcut_.get();
  const bool held = !recording_.get() && shortcut && shortcut->heldIn(input.modifiers);
  const bool visible = panelVisible();
  const auto now = runtime_.now();
  composited_ = input.composited;

  // A drag is a pressed button while some application takes the drag selection; a click or a
  // window move takes none.
  if (!input.leftButton) {
    // With the button up, the baseline follows the count. If it stands at 7 when the button goes
    // down, a click leaves it at 7, and a change to 8 while the button is down marks a drag.
    baseline_ = input.dragCount;
    if (dragging_) endDrag();
  } else if (input.dragCount != baseline_ && !dragging_) {
    dragging_ = true;
    holdBrowser();
  }
  waitingForDrag_.set(!dragging_);

  if (held) {
    releasedAt_.reset();
    // waitForRelease_ is set by a drop: keys still held afterwards must not open the shelf again
    // until they have been let go once.
    if (visible || waitForRelease_) return;
    // During a drag the intent is clear, so the panel opens without the delay. The browser is
    // already held since the drag began.
    if (dragging_) {
      open(probe_->pointer());
      return;
    }
    if (!heldSince_) heldSince_ = now;
    // Without a drag the keys must stay down for openDelay, which filters out other shortcuts that
    // use them briefly.
    if (now - *heldSince_ >= openDelay) {
      holdBrowser();
      open(probe_->pointer());
    }
    return;
  }

  heldSince_.reset();
  waitForRelease_ = false;
  // After a drop, the close that the drop scheduled ends the showing.
  if (!visible || dropped_.get()) return;
  // Keys let go over the panel are what its footer invites: the drag's end decides.
  if (hovered()) {
    releasedAt_.reset();
    return;
  }
  // The keys must stay up for the whole of bounce. Pressing them again in that time clears
  // releasedAt_ above, and the panel stays.
  if (!releasedAt_) releasedAt_ = now;
  if (now - *releasedAt_ >= bounce) {
    releasedAt_.reset();
    targeted_.set(std::nullopt);
    close(std::chrono::milliseconds(0));
  }
}

void DropShelfController::endDrag() {
  dragging_ = false;
  targeted_.set(std::nullopt);
  // Restarts the wait after a drop, so the panel stays for the full afterDrop from the end of the
  // drag.
  if (dropped_.get()) close(afterDrop);
  releaseIfIdle();
}

// --- The panel ---

void DropShelfController::open(QPointF at) {
  if (ports_ == nullptr) return;
  // Cancels a close still waiting, or it would take down the panel that is about to show.
  hideWork_.cancel();
  hideWork_ = Task();
  devices_.set(ports_->devices());
  dropped_.set(std::nullopt);
  targeted_.set(std::nullopt);
  // The panel is made at the first opening and reused afterwards. If none can be made, the rows
  // are set but nothing shows.
  if (!panel_) {
    if (!makePanel_) return;
    panel_ = makePanel_(*this);
    if (!panel_) return;
  }
  presented_.set(false);
  // The content lays itself out for the new rows first.
  asio::post(runtime_.executor(), [weak = std::weak_ptr(self_), at, executor = runtime_.executor()] {
    const auto self = weak.lock();
    if (!self) return;
    DropShelfController& shelf = **self;
    // Told before the size is taken: the margin for the shadow comes and goes with it.
    shelf.panel_->setComposited(shelf.composited_);
    const auto size = shelf.panel_->contentSize();
    if (!size) return;
    // Kept for hovered(), which compares the pointer with this frame, so it must be the one given
    // to show().
    shelf.shownFrame_ = frame(*size, at);
    shelf.panel_->show(shelf.shownFrame_);
    // presented_ turns true one executor turn after show(), so the window exists before its
    // content is told to appear.
    asio::post(executor, [weak] {
      if (const auto again = weak.lock()) (*again)->presented_.set(true);
    });
  });
}

void DropShelfController::close(std::chrono::milliseconds after) {
  // The latest close replaces an earlier one, whichever would have come first. A panel that is not
  // visible needs none.
  hideWork_.cancel();
  hideWork_ = Task();
  if (!panelVisible()) return;
  hideWork_ = runtime_.spawn([weak = std::weak_ptr(self_), runtime = runtime_, after]() -> asio::awaitable<void> {
    auto pause = runtime.sleep(after);
    co_await std::move(pause);
    const auto self = weak.lock();
    if (!self) co_return;
    (*self)->presented_.set(false);
    // The card fades out before the panel goes; an opening meanwhile keeps it.
    runtime.spawn([weak, runtime]() -> asio::awaitable<void> {
      // This second task is not kept in hideWork_, so cancelling that does not stop it. The
      // presented_ test after the sleep is what spares a panel opened again meanwhile.
      auto fade = runtime.sleep(fadeOut);
      co_await std::move(fade);
      const auto shelf = weak.lock();
      if (!shelf || (*shelf)->presented_.get()) co_return;
      // The panel hides before releaseIfIdle() is asked, because a visible panel counts as a
      // reason to keep the browser.
      if ((*shelf)->panel_) {
        (*shelf)->panel_->hide();
        (*shelf)->releaseIfIdle();
      }
      (*shelf)->dropped_.set(std::nullopt);
    });
  });
}

QRectF DropShelfController::frame(QSizeF size, QPointF near) {
  // The screen under the pointer comes first, then the primary one. QRectF gives the true right
  // and bottom edges, where QRect's are one pixel short.
  std::optional<QRectF> area;
  if (const QScreen* screen = QGuiApplication::screenAt(near.toPoint()))
    area = QRectF(screen->availableGeometry());
  else if (const QScreen* primary = QGuiApplication::primaryScreen())
    area = QRectF(primary->availableGeometry());
  return frame(size, near, area);
}

QRectF DropShelfController::frame(QSizeF size, QPointF near, std::optional<QRectF> area) {
  // A 300 by 400 panel for a pointer at (1300, 800) in this area would start at x 1328 and end
  // past 1432, so it goes to the left, at 972. Its top would be 730 and its end 1130, so it moves
  // up to 492.
  const QRectF a = area.value_or(QRectF(0, 0, 1440, 900));
  const double width = size.width();
  const double height = size.height();
  double x = near.x() + 28;
  if (a.right() - 8 < x + width) x = near.x() - 28 - width;
  if (x <= a.left() + 8) x = a.left() + 8;
  // The right and bottom limits are applied last, so they win over the left and top ones when the
  // panel is larger than the area.
  x = std::min(x, a.right() - width - 8);
  double top = std::max(near.y() - 70, a.top() + 8);
  if (top + height >= a.bottom() - 8) top = a.bottom() - 8 - height;
  return QRectF(x, top, width, height);
}

// --- Browsing ---

void DropShelfController::holdBrowser() {
  // The flag makes repeated calls harmless: drag, opening and drop all ask, yet the ports see one
  // hold and later one release.
  if (ports_ == nullptr || holdingBrowser_) return;
  holdingBrowser_ = true;
  ports_->holdBrowser();
}

void DropShelfController::releaseBrowser() {
  if (ports_ == nullptr || !holdingBrowser_) return;
  holdingBrowser_ = false;
  ports_->releaseBrowser(browserLinger);
}

void DropShelfController::releaseIfIdle() {
  // Called wherever one of these four reasons ends. The state that ended must be updated before
  // the call, or the hold stays.
  if (queue_.get().empty() && loading_ == 0 && !dragging_ && !panelVisible()) releaseBrowser();
}

// --- The queue ---

std::vector<QueuedSend> DropShelfController::waiting() const {
  std::vector<QueuedSend> entries;
  std::copy_if(queue_.get().begin(), queue_.get().end(), std::back_inserter(entries),
               [](const QueuedSend& entry) { return !entry.attempting; });
  return entries;
}

void DropShelfController::drop(std::vector<SharedItem> items, const DeviceEntry& entry) {
  // An empty drop leaves the panel and the queue as they were.
  if (ports_ == nullptr || items.empty()) return;
  // Records whether the device was nearby at the moment of the drop.
  dropped_.set(ShelfDrop{entry.id, ports_->listed(entry.id)});
  waitForRelease_ = true;
  close(afterDrop);
  holdBrowser();
  // A slow load (a large image, a slow disk) may outlast the panel: its send still needs the
  // browser, so the hold stays until it is queued.
  ++loading_;
  runtime_.spawn([weak = std::weak_ptr(self_), runtime = runtime_, loader = loader_, items = std::move(items),
                  entry]() -> asio::awaitable<void> {
    // Works on the captured copies alone, so the load can go on after the controller is gone; its
    // result is then discarded.
    auto loading = load(runtime, loader, items);
    auto loaded = co_await std::move(loading);
    const auto self = weak.lock();
    if (!self) co_return;
    DropShelfController& shelf = **self;
    // Lowered before either way out, so that releaseIfIdle() no longer counts this load.
    --shelf.loading_;
    if (loaded.empty()) {
      if (shelf.ports_) shelf.ports_->notify("Couldn't send that", "Velto couldn't read what was dropped.");
      shelf.releaseIfIdle();
      co_return;
    }
    // The new entry is neither attempting nor has it waited yet.
    QueuedSend queued{VeltoCrypto::randomUUID(), entry.id, entry.name, std::move(loaded), false, false};
    shelf.queue_.update([&](auto& queue) { queue.push_back(std::move(queued)); });
    shelf.pump();
    shelf.startRetry();
  });
}

asio::awaitable<std::vector<OutgoingItem>> DropShelfController::load(Runtime runtime, ShareItemLoader loader,
                                                                     std::vector<SharedItem> items) {
  auto loading = loader.load(runtime, std::move(items));
  std::vector<OutgoingItem> loaded = co_await std::move(loading);
  // Dropped files are sent from where they lie; files we cannot read give nothing, as their
  // upload could never succeed. Asking reaches the disk: off the GUI thread too.
  auto readableOnly = [loaded = std::move(loaded)]() mutable {
    std::vector<OutgoingItem> kept;
    for (OutgoingItem& item : loaded) {
      // One unreadable file does not spoil the drop: the rest is still sent. Only when nothing is
      // left does drop() report a failure.
      if (const auto* file = item.file(); file != nullptr && !readable(file->path)) {
        Logging::category("shelf").info("drop shelf: {} can't be read; left out", file->path.string());
        continue;
      }
      kept.push_back(std::move(item));
    }
    return kept;
  };
  auto filtering = runtime.runBlocking(readableOnly);
  co_return co_await std::move(filtering);
}

void DropShelfController::pump() {
  if (ports_ == nullptr) return;
  // Collects the devices already taken by an entry of this queue. With two entries for A and one
  // for B, a pass starts the first of A and that of B; the second of A waits.
  std::set<std::string> busy;
  for (const QueuedSend& entry : queue_.get())
    if (entry.attempting) busy.insert(entry.deviceID);

  std::vector<std::pair<std::string, Ending>> ended;
  // The loop runs over a copy, because marking an entry changes the queue underneath.
  const std::vector<QueuedSend> snapshot = queue_.get();
  for (const QueuedSend& entry : snapshot) {
    if (entry.attempting || busy.contains(entry.deviceID)) continue;
    // An entry for a device that is not nearby simply stays queued for a later pass.
    if (!ports_->listed(entry.deviceID)) continue;
    // The send controller is shared, so the device may be busy with a send that did not come from
    // this queue.
    if (ports_->state(entry.deviceID).isBusy()) continue;
    std::vector<OutgoingItem> items = entry.items;
    const FilesNow files = remakeFiles(items);
    // A bad entry does not mark its device as busy, so the next entry for the same device can
    // start in this pass.
    if (files != FilesNow::fine) {
      ended.emplace_back(entry.id, files == FilesNow::gone ? Ending::fileGone : Ending::unreadable);
      continue;
    }
    busy.insert(entry.deviceID);
    // Marked before send() is called, so another pass cannot start the same entry twice. The
    // remade items are stored too.
    queue_.update([&](auto& queue) {
      for (QueuedSend& queued : queue)
        if (queued.id == entry.id) {
          queued.attempting = true;
          queued.items = items;
        }
    });
    ports_->send(std::move(items), entry.deviceID, entry.deviceName,
                 [weak = std::weak_ptr(self_), id = entry.id](const std::optional<VeltoClientError>& error) {
                   if (const auto self = weak.lock()) (*self)->finished(id, error);
                 });
  }
  // Ended only after the loop, since end() changes the queue and may call pump() again.
  for (const auto& [id, ending] : ended) end(id, ending, std::nullopt);
}

void DropShelfController::startRetry() {
  // One timer serves the whole queue, however many drops arrive.
  if (retry_) return;
  retry_ = every(retryInterval, &DropShelfController::pump);
}

void DropShelfController::stopRetry() {
  retry_.cancel();
  // startRetry() tests the handle, so it is emptied and not merely cancelled; a later drop can
  // then start a new timer.
  retry_ = Task();
}

void DropShelfController::finished(const std::string& entryID, const std::optional<VeltoClientError>& error) {
  const auto& queue = queue_.get();
  const auto found = std::find_if(queue.begin(), queue.end(), [&](const auto& entry) { return entry.id == entryID; });
  if (found == queue.end()) return;  // cancelled meanwhile

  if (error && retryable(*error)) {
    // A local file that went or became unreadable fails the upload as a transport error, and
    // would never pass: those end here instead of waiting forever.
    std::vector<OutgoingItem> items = found->items;
    const FilesNow files = remakeFiles(items);
    if (files == FilesNow::gone) return end(entryID, Ending::fileGone, std::nullopt);
    if (files == FilesNow::unreadable) return end(entryID, Ending::unreadable, std::nullopt);

    // Copied because the update below may invalidate `found`.
    const std::string deviceID = found->deviceID;
    queue_.update([&](auto& entries) {
      for (QueuedSend& entry : entries)
        if (entry.id == entryID) {
          // Frees the entry for the next pass. `waited` makes end() announce a later success.
          entry.attempting = false;
          entry.waited = true;
        }
    });
    if (ports_ && ports_->state(deviceID).kind == SendState::Kind::failed) ports_->cancel(deviceID);
    // The entry waits for the retry timer: pumping at once would retry a device that fails fast
    // (a refused connection, receiving switched off) in a tight loop.
    return;
  }
  // No error means sent. An error that gets here is not retryable, so the entry leaves the queue
  // for good.
  end(entryID, error ? Ending::failed : Ending::sent, error);
}

void DropShelfController::end(const std::string& entryID, Ending ending, const std::optional<VeltoClientError>& error) {
  const auto& queue = queue_.get();
  const auto found = std::find_if(queue.begin(), queue.end(), [&](const auto& entry) { return entry.id == entryID; });
  if (found == queue.end()) return;
  // A copy, as the entry is erased next and its title and device name are still needed for the
  // message.
  const QueuedSend entry = *found;
  queue_.update([&](auto& entries) {
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == entryID; }),
                  entries.end());
  });

  if (ports_) {
    const std::string title = entry.title();
    // A send that went through at its first attempt stays silent, and so does a cancelled one.
    switch (ending) {
      case Ending::fileGone:
        ports_->notify("Couldn't send " + title, "The file isn't there anymore.");
        break;
      case Ending::unreadable:
        ports_->notify("Couldn't send to " + entry.deviceName, title + ": " + unreadableText);
        break;
      case Ending::failed:
        if (error && error->kind() != VeltoClientError::cancelled)
          ports_->notify("Couldn't send to " + entry.deviceName, title + ": " + error->description());
        break;
      case Ending::sent:
        if (entry.waited) ports_->notify("Sent to " + entry.deviceName, title);
        break;
    }
  }

  // The device may be free now, so the next entry starts at once without waiting for the timer.
  if (!queue_.get().empty()) {
    pump();
    return;
  }
  stopRetry();
  releaseIfIdle();
}

void DropShelfController::cancel(const QueuedSend& entry) {
  const auto& queue = queue_.get();
  const auto found = std::find_if(queue.begin(), queue.end(), [&](const auto& e) { return e.id == entry.id; });
  if (found == queue.end()) return;
  // Both values are read before the erasure, which leaves `found` invalid.
  const bool attempting = found->attempting;
  const std::string deviceID = found->deviceID;
  // Gone first: the cancelled send's completion then finds nothing to end.
  queue_.update([&](auto& entries) {
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == entry.id; }),
                  entries.end());
  });
  if (attempting && ports_) ports_->cancel(deviceID);
  // Unlike end(), this does not pump: the remaining entries wait for the retry timer or for
  // another send to end.
  if (!queue_.get().empty()) return;
  stopRetry();
  releaseIfIdle();
}

}  // namespace velto
