/*
 * Takes shared items from loading through choosing a device to ending. start() spawns one task
 * that refreshes the shared state, loads the items and passes them to showLoaded(), which replaces
 * the spinner row with the preview and picker, or with a message. dismiss() and
 * closeAfterSuccess() both end in endSheet(), which calls close_ after two countdown steps:
 * loading finished, and sends finished or timed out. Tasks hold self_ weakly and lock it again
 * after waiting, because the view may be gone by then; closing_ keeps late results off a sheet
 * that is ending.
 */
#include "share/ShareSendView.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

#include <spdlog/spdlog.h>

#include "core/VeltoCore.hpp"
#include "platform/Logging.hpp"
#include "ui/devices/DevicePicker.hpp"
#include "ui/transfers/ItemsPreview.hpp"
#include "ui/design/animation/SpinningArc.hpp"
#include "ui/design/TextStyle.hpp"
#include "ui/design/Theme.hpp"
#include "ui/design/controls/VeText.hpp"
#include "ui/design/controls/VeTextButton.hpp"

namespace velto {
namespace {

spdlog::logger& log() { return Logging::category("share"); }

}  // namespace

ShareSendView::ShareSendView(VeltoCore& core, std::vector<SharedItem> providers, ShareItemLoader loader,
                             std::function<void()> close, QWidget* parent)
    : QWidget(parent),
      core_(core),
      providers_(std::move(providers)),
      loader_(std::move(loader)),
      close_(std::move(close)),
      sender_(std::make_unique<SendController>(core)),
      self_(std::make_shared<ShareSendView*>(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(20, 12, 14, 4);
  auto* title = new VeText(QStringLiteral("Send with Velto"), textFont(TextStyle::headline), ColorToken::veInk, this);
  title->setHeading(true);
  bar->addWidget(title, 1, Qt::AlignVCenter);
  button_ = new VeTextButton(QStringLiteral("Close"), textFont(TextStyle::body), ColorToken::veAccent, {}, this);
  connect(button_, &QAbstractButton::clicked, this, [this] { dismiss(); });
  bar->addWidget(button_, 0, Qt::AlignVCenter);
  layout->addLayout(bar);

  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  // Made without a parent: setWidget() below hands it to the scroll area, which then owns it.
  auto* content = new QWidget;
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(20, 20, 20, 20);
  column_->setSpacing(24);

  preparing_ = new QWidget(content);
  auto* row = new QHBoxLayout(preparing_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  auto* spinner = new SpinningArc(2, 1.5, preparing_);
  spinner->setFixedSize(16, 16);
  row->addWidget(spinner, 0, Qt::AlignVCenter);
  message_ = new VeText(QStringLiteral("Preparing…"), textFont(TextStyle::body), ColorToken::veMuted, preparing_);
  row->addWidget(message_, 1, Qt::AlignVCenter);
  column_->addWidget(preparing_);
  // The stretch stays last and keeps the content at the top; later widgets go in by index 0 or 1,
  // so they land above it.
  column_->addStretch(1);
  scroll_->setWidget(content);
  // The sheet's background shows through (the scroll area fills its content by default).
  content->setAutoFillBackground(false);
  layout->addWidget(scroll_, 1);

  states_ = sender_->states().subscribe([this](const auto&) { updateButton(); });
}

ShareSendView::~ShareSendView() {
  // The view can also be destroyed without endSheet() having run, so loading, the grace timer and
  // the browser hold are all given up here.
  stopLoading_.request_stop();
  start_.cancel();
  grace_.cancel();
  releaseBrowser();
  // A send still running ends without reaching a view that is gone.
  sender_->onSent = nullptr;
}

void ShareSendView::start() {
  // The window calls this on every show, so a repeat must not load twice, nor may a show after
  // dismiss() begin loading.
  if (started_ || closing_) return;
  started_ = true;
  const std::weak_ptr<ShareSendView*> weak = self_;
  // Captures the hub and a weak handle, not the view itself: the hub outlives the view, while the
  // view may go during either wait.
  start_ = core_.runtime().spawn([weak, &core = core_]() -> asio::awaitable<void> {
    co_await core.reloadShared();
    auto alive = weak.lock();
    if (!alive || (*alive)->closing_) co_return;
    ShareSendView& view = **alive;
    view.wantsBrowser_ = true;
    // The show event usually came before wantsBrowser_ was set and so took no hold; this call
    // makes up for it if the sheet is visible.
    view.holdBrowser();
    // The loading stops between items once the sheet ends; the sheet waits for it, so a copy
    // the loading writes is never left behind.
    const ShareItemLoader loader = view.loader_;
    auto loading = loader.load(core.runtime(), view.providers_, view.stopLoading_.get_token());
    // Dropped before waiting: a strong reference kept here would let the later lock() succeed
    // after the view was destroyed, yielding a dangling pointer.
    alive.reset();
    auto items = co_await std::move(loading);
    alive = weak.lock();
    if (!alive || (*alive)->closing_) co_return;
    (*alive)->showLoaded(std::move(items));
    (*alive)->sender_->onSent = [weak](const SentRecord&) {
      if (auto view = weak.lock()) (*view)->closeAfterSuccess();
    };
  });
}

void ShareSendView::showLoaded(std::vector<OutgoingItem> items) {
  // Only the first result counts; by a second call preparing_ is already deleted and the picker
  // may be in use.
  if (!loading_) return;
  loading_ = false;
  items_ = std::move(items);
  // Deletes the "Preparing…" text with it as its child, hence both pointers are cleared.
  delete preparing_;
  preparing_ = nullptr;
  message_ = nullptr;
  QWidget* content = scroll_->widget();
  if (items_.empty()) {
    message_ = new VeText(QString::fromStdString(nothingToSend(providers_.size())), textFont(TextStyle::body),
                          ColorToken::veMuted, content);
    message_->setMaxLines(0);
    column_->insertWidget(0, message_);
  } else {
    preview_ = new ItemsPreview(ItemsPreview::itemsOf(items_), content);
    picker_ = new DevicePicker(core_, *sender_, items_, {}, content);
    picker_->setAutoFillBackground(false);
    column_->insertWidget(0, preview_);
    column_->insertWidget(1, picker_);
  }
  // Comes after items_ and the widgets are in place, since the position of the problem lines
  // depends on them.
  showProblems();
  log().info("sheet ready with {} item(s)", items_.size());
}

std::string ShareSendView::nothingToSend(std::size_t shared) {
  // 0 and 1 share the singular wording; 3 gives "Velto can't send these 3 items."
  if (shared < 2) return "Velto can't send this item.";
  return "Velto can't send these " + std::to_string(shared) + " items.";
}

void ShareSendView::setProblems(std::vector<std::string> lines) {
  problemLines_ = std::move(lines);
  // While loading, the lines are only stored, and showLoaded() displays them later.
  if (!loading_) showProblems();
}

void ShareSendView::showProblems() {
  delete problems_;
  problems_ = nullptr;
  if (problemLines_.empty()) return;
  QStringList lines;
  for (const auto& line : problemLines_) lines << QString::fromStdString(line);
  // File names are the user's, shown as they are; under the message, else above the items.
  problems_ = new VeText(lines.join(u'\n'), textFont(TextStyle::callout), ColorToken::veMuted, scroll_->widget());
  problems_->setMaxLines(0);
  column_->insertWidget(items_.empty() ? 1 : 0, problems_);
}

// Sends are cancelled even when the sheet is already ending; endSheet() then returns early and
// ignores the new list of tasks.
void ShareSendView::dismiss() { endSheet(sender_->cancelAll()); }

void ShareSendView::endSheet(std::vector<Task> cancelledSends) {
  if (closing_) return;
  closing_ = true;
  stopLoading_.request_stop();
  const std::weak_ptr<ShareSendView*> weak = self_;
  // Two things to wait for: the loading, and the cancelled sends or the grace, what comes first.
  auto left = std::make_shared<int>(2);
  const auto oneEnded = [weak, left] {
    // With loading still running and the sends done, the count goes from 2 to 1 and nothing
    // happens; the end of loading makes it 0 and closes.
    if (--*left > 0) return;
    auto view = weak.lock();
    if (!view || (*view)->closed_) return;
    (*view)->closed_ = true;
    (*view)->close_();
  };
  // The exception is ignored: loading that failed or was cancelled has ended just as well.
  start_.onFinished([oneEnded](std::exception_ptr) { oneEnded(); });

  auto sendsEnded = std::make_shared<bool>(false);
  const auto endSends = [oneEnded, sendsEnded] {
    // The last send and the grace timer can both get here. Without the flag they would count
    // twice, taking 2 to 0 and closing while loading still writes.
    if (!std::exchange(*sendsEnded, true)) oneEnded();
  };
  if (cancelledSends.empty()) return endSends();
  log().info("waiting for {} cancelled send(s) to tell their receivers", cancelledSends.size());
  auto sendsLeft = std::make_shared<std::size_t>(cancelledSends.size());
  for (const auto& send : cancelledSends)
    send.onFinished([endSends, sendsLeft](std::exception_ptr) {
      if (--*sendsLeft == 0) endSends();
    });
  // Handlers may already have run for sends that had finished, in which case no timer is needed.
  if (*sendsEnded) return;
  grace_ = core_.runtime().spawn([endSends, runtime = core_.runtime()]() -> asio::awaitable<void> {
    auto waiting = runtime.sleep(cancelGrace);
    co_await std::move(waiting);
    log().warn("cancelled sends still running after {} ms: ending without them", cancelGrace.count());
    endSends();
  });
}

// Runs after each successful send. If two run and the first finishes, the check 1.2 s later finds
// the second active and leaves the sheet open; the second's own success starts another wait.
void ShareSendView::closeAfterSuccess() {
  const std::weak_ptr<ShareSendView*> weak = self_;
  core_.runtime().spawn([weak, runtime = core_.runtime()]() -> asio::awaitable<void> {
    try {
      co_await runtime.sleep(autoCloseDelay);
    } catch (const std::exception&) {
      // Interrupted: the check below still runs.
    }
    auto view = weak.lock();
    if (!view) co_return;
    // A failure stays on screen until the user has seen it.
    if ((*view)->sender_->anyActive() || (*view)->sender_->anyFailed()) co_return;
    (*view)->endSheet();
  });
}

void ShareSendView::updateButton() {
  button_->setText(sender_->anyActive() ? QStringLiteral("Cancel") : QStringLiteral("Close"));
  button_->updateGeometry();
}

void ShareSendView::holdBrowser() {
  // Called from both start() and showEvent(), in either order; the hold is taken once, by
  // whichever call first finds the sheet visible and wanting it.
  if (!wantsBrowser_ || holding_ || closing_ || !isVisible()) return;
  holding_ = true;
  core_.browser().hold();
}

void ShareSendView::releaseBrowser() {
  // Hiding and then destroying the view both come here; holding_ lets just one release match each
  // hold.
  if (!holding_) return;
  holding_ = false;
  core_.browser().release(std::chrono::seconds(0));
}

void ShareSendView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Theme::color(ColorToken::veBackground));
}

void ShareSendView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  holdBrowser();
}

void ShareSendView::hideEvent(QHideEvent* event) {
  releaseBrowser();
  QWidget::hideEvent(event);
}

}  // namespace velto
