#include "client/PinnedRequest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "client/VeltoClientError.hpp"
#include "kit/VeltoCrypto.hpp"
#include "platform/Ascii.hpp"
#include "platform/FileDescriptor.hpp"

namespace velto {

const char* const PinnedRequest::unreachableText = "Couldn't connect to the device";

namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// However long bytes keep moving, a request ends after a week.
constexpr long wholeRequestLimitMs = 7L * 24 * 60 * 60 * 1000;
// Bytes of a file handed to libcurl per read: fewer, larger TLS writes. A small file gets a
// buffer of its own size (libcurl's least is 16 KiB): a buffer this large is mapped and
// unmapped afresh for each request.
constexpr std::int64_t uploadBufferSize = 512 * 1024;
constexpr std::int64_t smallestUploadBuffer = 16 * 1024;

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The multi handle that drives this thread's requests, one at a time, made once per thread:
// each request still has a connection and a TLS session of its own (its easy handle forbids
// reuse), but the handle, its wake-up pipe and its cache of names are not made again for each.
CURLM* threadMulti() {
  struct Multi {
    CURLM* handle = curl_multi_init();
    ~Multi() {
      if (handle) curl_multi_cleanup(handle);
    }
  };
  thread_local Multi multi;
  return multi.handle;
}

VeltoClientError curlError(CURLcode code) {
  switch (code) {
    // Bytes that do not start an HTTP reply (libcurl reads them as HTTP/0.9, which it refuses).
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY: return VeltoClientError(VeltoClientError::invalidResponse);
    case CURLE_OPERATION_TIMEDOUT: return VeltoClientError(VeltoClientError::timedOut);
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: return VeltoClientError::unreachable(PinnedRequest::unreachableText);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CERTPROBLEM:
      return VeltoClientError::makeTransport("Couldn't make a secure connection to the device");
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING: return VeltoClientError::makeTransport("The connection to the device was lost");
    default: return VeltoClientError::makeTransport(std::string("Couldn't reach the device: ") + curl_easy_strerror(code));
  }
}

// The file of an upload, read straight into libcurl's buffer: exactly the offered size, and
// only while the file still has it.
class UploadSource {
 public:
  explicit UploadSource(const OutgoingItem::File& file)
      : file_(file), left_(file.size), fd_(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (!fd_.isOpen()) throw unreadable(errno);
    checkSize();
    // libcurl asks for nothing of an empty body.
    if (left_ == 0) checkEnded();
  }

  std::size_t read(char* buffer, std::size_t room) {
    if (left_ == 0) return 0;
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(left_, static_cast<std::int64_t>(room)));
    ssize_t count;
    do count = ::read(fd_.get(), buffer, wanted);
    while (count < 0 && errno == EINTR);
    if (count < 0) throw unreadable(errno);
    if (count == 0) throw changed();
    left_ -= count;
    // A file that grew while it was read ends its upload too.
    if (left_ == 0) {
      checkSize();
      checkEnded();
    }
    return static_cast<std::size_t>(count);
  }

 private:
  // The offered size was all there is: a file whose size the system does not know (those
  // under /proc say 0, whatever they hold) gives more, and is not sent as if it were whole.
  void checkEnded() const {
    char more;
    ssize_t count;
    do count = ::read(fd_.get(), &more, 1);
    while (count < 0 && errno == EINTR);
    if (count < 0) throw unreadable(errno);
    if (count > 0) throw changed();
  }
  void checkSize() const {
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) throw unreadable(errno);
    if (!S_ISREG(info.st_mode) || info.st_size != file_.size) throw changed();
  }
  VeltoClientError unreadable(int error) const {
    return VeltoClientError::makeTransport("Couldn't read " + file_.name + ": " + std::strerror(error));
  }
  VeltoClientError changed() const { return VeltoClientError::makeTransport(file_.name + " changed after it was offered"); }

  const OutgoingItem::File& file_;
  std::int64_t left_;
  FileDescriptor fd_;
};

// The pin, checked in place of the certificate chain inside the TLS handshake.
struct Pin {
  std::string expectedID;  // lowercased
  bool failed = false;
};

int verifyPin(X509_STORE_CTX* store, void* argument) {
  auto& pin = *static_cast<Pin*>(argument);
  std::string leafID;
  if (X509* leaf = X509_STORE_CTX_get0_cert(store)) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(leaf, &der);
    if (length > 0) leafID = VeltoCrypto::sha256Hex(Bytes(der, der + length));
    OPENSSL_free(der);
  }
  if (!leafID.empty() && VeltoCrypto::constantTimeEquals(leafID, pin.expectedID)) {
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
  }
  pin.failed = true;
  X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
  return 0;
}

CURLcode installPin(CURL*, void* context, void* pin) {
  SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(context), verifyPin, pin);
  return CURLE_OK;
}

// One run of a request: the handles, the callbacks' state and the loop that drives them.
class Transfer {
 public:
  Transfer(const PinnedRequest& request, std::stop_token stop)
      : request_(request), stop_(std::move(stop)), pin_{Ascii::lowercase(request.expectedID), false} {}

  ~Transfer() {
    if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
    if (easy_) curl_easy_cleanup(easy_);
    curl_slist_free_all(headers_);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  void run() {
    if (request_.upload) source_.emplace(*request_.upload);
    initialiseCurlOnce();
    easy_ = curl_easy_init();
    multi_ = threadMulti();
    if (!easy_ || !multi_) throw VeltoClientError::makeTransport("Couldn't start the request");
    configure();
    curl_multi_add_handle(multi_, easy_);
    const CURLcode code = drive();
    finish(code);
  }

 private:
  void set(CURLoption option, auto value) { curl_easy_setopt(easy_, option, value); }

  void configure() {
    set(CURLOPT_URL, request_.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_PATH_AS_IS, 1L);
    set(CURLOPT_NOSIGNAL, 1L);
    // Whatever the environment says: no proxy, a connection and a TLS session of its own.
    set(CURLOPT_PROXY, "");
    set(CURLOPT_NOPROXY, "*");
    set(CURLOPT_FORBID_REUSE, 1L);
    set(CURLOPT_FRESH_CONNECT, 1L);
    set(CURLOPT_SSL_SESSIONID_CACHE, 0L);
    // The pin alone decides: no certificate authority, no host name.
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 0L);
    set(CURLOPT_CAINFO, nullptr);
    set(CURLOPT_CAPATH, nullptr);
    set(CURLOPT_SSL_CTX_FUNCTION, installPin);
    set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(&pin_));
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(request_.connectTimeout, request_.idleTimeout).count()));
    set(CURLOPT_TIMEOUT_MS, wholeRequestLimitMs);

    for (const auto& header : request_.headers) headers_ = curl_slist_append(headers_, header.c_str());
    // libcurl's own additions that the peer must not see: "Expect: 100-continue" before large
    // bodies and a form content type for POST bodies.
    headers_ = curl_slist_append(headers_, "Expect:");
    const bool typed = std::any_of(request_.headers.begin(), request_.headers.end(),
                                   [](const std::string& header) { return header.rfind("Content-Type:", 0) == 0; });
    if (!typed) headers_ = curl_slist_append(headers_, "Content-Type:");
    set(CURLOPT_HTTPHEADER, headers_);

    set(CURLOPT_HEADERFUNCTION, onHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(this));
    set(CURLOPT_WRITEFUNCTION, onBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(this));
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, onProgress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(this));

    if (source_) {
      set(CURLOPT_UPLOAD, 1L);
      set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request_.upload->size));
      set(CURLOPT_READFUNCTION, onRead);
      set(CURLOPT_READDATA, static_cast<void*>(this));
      set(CURLOPT_UPLOAD_BUFFERSIZE,
          static_cast<long>(std::clamp(request_.upload->size, smallestUploadBuffer, uploadBufferSize)));
      if (request_.method != "PUT") set(CURLOPT_CUSTOMREQUEST, request_.method.c_str());
    } else if (request_.method == "POST") {
      const std::string& body = request_.body ? *request_.body : empty_;
      set(CURLOPT_POST, 1L);
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      set(CURLOPT_POSTFIELDS, body.c_str());
    } else if (request_.method == "GET") {
      set(CURLOPT_HTTPGET, 1L);
    } else {
      set(CURLOPT_CUSTOMREQUEST, request_.method.c_str());
    }
  }

  CURLcode drive() {
    // Cancelling wakes the loop at once rather than at its next look.
    std::stop_callback wake(stop_, [this] { curl_multi_wakeup(multi_); });
    lastActivity_ = SteadyClock::now();
    for (;;) {
      int running = 0;
      curl_multi_perform(multi_, &running);
      if (running == 0) break;
      if (stop_.stop_requested()) {
        cancelled_ = true;
        return CURLE_ABORTED_BY_CALLBACK;
      }
      const auto idle = SteadyClock::now() - lastActivity_;
      if (idle >= request_.idleTimeout) {
        timedOut_ = true;
        return CURLE_OPERATION_TIMEDOUT;
      }
      const auto wait = std::clamp<milliseconds::rep>(
          std::chrono::duration_cast<milliseconds>(request_.idleTimeout - idle).count() + 1, 1, 1000);
      curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait), nullptr);
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued))
      if (message->msg == CURLMSG_DONE) return message->data.result;
    return CURLE_GOT_NOTHING;
  }

  void finish(CURLcode code) {
    if (failure_) std::rethrow_exception(failure_);
    if (pin_.failed) throw VeltoClientError::unreachable(VeltoClientError(VeltoClientError::pinMismatch));
    if (cancelled_ || stop_.stop_requested()) throw VeltoClientError(VeltoClientError::cancelled);
    if (timedOut_) throw unlessShaken(VeltoClientError(VeltoClientError::timedOut));
    // The reply sink stopped reading on purpose.
    if (enough_ && code == CURLE_WRITE_ERROR) code = CURLE_OK;
    if (code != CURLE_OK) throw unlessShaken(curlError(code));
    if (!headSeen_) throw VeltoClientError(VeltoClientError::invalidResponse);
    request_.reply->end();
  }

  // Whether the TLS handshake completed, so the pin held and the peer proved its key: only
  // then did the failure happen at the device.
  bool handshakeCompleted() const {
    curl_off_t completedAt = 0;
    return curl_easy_getinfo(easy_, CURLINFO_APPCONNECT_TIME_T, &completedAt) == CURLE_OK && completedAt > 0;
  }
  VeltoClientError unlessShaken(VeltoClientError error) const {
    return handshakeCompleted() ? error : VeltoClientError::unreachable(std::move(error));
  }

  // Runs a callback's part that may throw; keeps what it threw for `finish`.
  template <class Body>
  bool guarded(Body body) {
    try {
      body();
      return true;
    } catch (...) {
      failure_ = std::current_exception();
      return false;
    }
  }

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* argument) {
    auto& self = *static_cast<Transfer*>(argument);
    const std::string_view line(data, size * count);
    self.lastActivity_ = SteadyClock::now();
    if (line != "\r\n" && line != "\n") return line.size();
    long status = 0;
    curl_easy_getinfo(self.easy_, CURLINFO_RESPONSE_CODE, &status);
    // An interim reply ("100 Continue") is followed by the real one.
    if (status >= 100 && status < 200) return line.size();
    curl_off_t declared = -1;
    curl_easy_getinfo(self.easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
    self.headSeen_ = true;
    const bool ok = self.guarded([&] { self.request_.reply->head(static_cast<int>(status), declared); });
    return ok ? line.size() : 0;
  }

  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* argument) {
    auto& self = *static_cast<Transfer*>(argument);
    self.lastActivity_ = SteadyClock::now();
    bool more = true;
    const bool ok = self.guarded([&] { more = self.request_.reply->body(std::string_view(data, size * count)); });
    if (ok && !more) self.enough_ = true;
    return ok && more ? size * count : 0;
  }

  static std::size_t onRead(char* buffer, std::size_t size, std::size_t count, void* argument) {
    auto& self = *static_cast<Transfer*>(argument);
    std::size_t read = 0;
    const bool ok = self.guarded([&] { read = self.source_->read(buffer, size * count); });
    if (!ok) return CURL_READFUNC_ABORT;
    if (read > 0) self.lastActivity_ = SteadyClock::now();
    return read;
  }

  static int onProgress(void* argument, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto& self = *static_cast<Transfer*>(argument);
    if (received != self.lastReceived_ || sent != self.lastSent_) self.lastActivity_ = SteadyClock::now();
    self.lastReceived_ = received;
    if (sent != self.lastSent_) {
      self.lastSent_ = sent;
      if (self.request_.onSent) self.request_.onSent(static_cast<std::int64_t>(sent));
    }
    if (self.stop_.stop_requested()) {
      self.cancelled_ = true;
      return 1;
    }
    return 0;
  }

  const PinnedRequest& request_;
  const std::stop_token stop_;
  Pin pin_;
  const std::string empty_;
  std::optional<UploadSource> source_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* headers_ = nullptr;
  SteadyClock::time_point lastActivity_;
  curl_off_t lastSent_ = 0;
  curl_off_t lastReceived_ = 0;
  std::exception_ptr failure_;
  bool headSeen_ = false;
  bool enough_ = false;
  bool cancelled_ = false;
  bool timedOut_ = false;
};

// Upload progress from the transfer's thread to the caller's executor: at most one hop queued at
// a time, which delivers the latest count; nothing after the request has ended.
class ProgressRelay : public std::enable_shared_from_this<ProgressRelay> {
 public:
  ProgressRelay(asio::any_io_executor executor, std::function<void(std::int64_t)> callback)
      : executor_(std::move(executor)), callback_(std::move(callback)) {}

  void report(std::int64_t sent) {
    latest_.store(sent);
    if (!queued_.exchange(true)) asio::post(executor_, [self = shared_from_this()] { self->deliver(); });
  }
  void close() { open_ = false; }

 private:
  void deliver() {
    queued_.store(false);
    const auto sent = latest_.load();
    if (!open_ || sent == delivered_) return;
    delivered_ = sent;
    callback_(sent);
  }

  const asio::any_io_executor executor_;
  const std::function<void(std::int64_t)> callback_;
  std::atomic<std::int64_t> latest_{0};
  std::atomic<bool> queued_{false};
  std::int64_t delivered_ = -1;
  bool open_ = true;
};

}  // namespace

void PinnedRequest::run(std::stop_token stop) const {
  Transfer transfer(*this, std::move(stop));
  transfer.run();
}

asio::awaitable<void> PinnedRequest::perform(Runtime runtime, std::shared_ptr<PinnedRequest> request,
                                             std::function<void(std::int64_t)> onSent, Cancellation cancellation) {
  const bool follows = cancellation == Cancellation::follows;
  if (follows) {
    const auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) throw VeltoClientError(VeltoClientError::cancelled);
  }
  std::shared_ptr<ProgressRelay> relay;
  if (onSent) {
    relay = std::make_shared<ProgressRelay>(runtime.executor(), std::move(onSent));
    request->onSent = [relay](std::int64_t sent) { relay->report(sent); };
  }
  struct CloseRelay {
    std::shared_ptr<ProgressRelay> relay;
    ~CloseRelay() {
      if (relay) relay->close();
    }
  } closeRelay{relay};

  auto outcome = std::make_shared<std::exception_ptr>();
  Promise<void> ended;
  std::stop_source stop;
  BlockingPool::Job job = [request, outcome, ended](std::stop_token token) {
    try {
      request->run(std::move(token));
    } catch (...) {
      *outcome = std::current_exception();
    }
    ended.set();
  };
  runtime.pool().submit(std::move(job), stop);

  std::error_code interrupted;
  if (follows) {
    auto waiting = ended.asyncWait(asio::experimental::as_tuple(asio::use_awaitable));
    std::tie(interrupted) = co_await std::move(waiting);
    if (interrupted) stop.request_stop();
  }
  if (!follows || interrupted) {
    // The request ends before this does, whatever the caller's task does meanwhile: a cancelled
    // task may still wait here, and a further cancellation does not cut the wait short.
    const bool throwing = co_await asio::this_coro::throw_if_cancelled();
    co_await asio::this_coro::throw_if_cancelled(false);
    auto ending = ended.asyncWait(asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable));
    co_await std::move(ending);
    co_await asio::this_coro::throw_if_cancelled(throwing);
  }
  if (*outcome) std::rethrow_exception(*outcome);
}

}  // namespace velto
