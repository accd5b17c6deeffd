#include "share/ShareProgram.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include <QApplication>

#include "core/VeltoCore.hpp"
#include "discovery/AvahiDiscovery.hpp"
#include "kit/DeviceIdentity.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/qt/StopSignals.hpp"
#include "runtime/BlockingPool.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/SystemClock.hpp"
#include "share/ShareArguments.hpp"
#include "share/ShareSendView.hpp"
#include "share/ShareViewController.hpp"
#include "ui/QtMainExecutor.hpp"

namespace velto {
namespace {

// The identity as `velto` and `velto-peer` see it, made and stored when there is none yet;
// no hub, no display, no network. A keyring that cannot be read is an error here, not a
// stand-in identity that is not this device's.
int printDeviceID() {
  KeychainStore secrets;
  std::cout << DeviceIdentity::loadOrCreate(secrets).id << std::endl;
  return 0;
}

}  // namespace

// Declared in the order they are made: the main executor first and last.
struct ShareProgram::Members {
  QtMainExecutor main;
  SystemClock clock;
  BlockingPool pool;
  Runtime runtime{main.executor(), clock, pool};
  AvahiDiscovery discovery{runtime};
  VeltoCore core{runtime, discovery, VeltoCore::Stores::shared()};
  std::unique_ptr<ShareViewController> window;
  Task ending;
};

ShareProgram::ShareProgram() : members_(std::make_unique<Members>()) {}

ShareProgram::~ShareProgram() {
  // The window's sheet and its sends go before the hub they run on.
  members_->window.reset();
}

ShareViewController* ShareProgram::window() const { return members_->window.get(); }

void ShareProgram::open(std::vector<SharedItem> items, std::function<void(int status)> finished) {
  Members& members = *members_;
  members.window = std::make_unique<ShareViewController>(members.core, std::move(items), ShareItemLoader{},
                                                         [&members, finished = std::move(finished)] {
    // The last host and port a send recorded, and settings stored again, reach the disk first.
    members.ending = members.runtime.spawn([&members, finished]() -> asio::awaitable<void> {
      co_await members.core.flushStoreWrites();
      if (finished) finished(0);
    });
  });
  members.window->show();
}

int ShareProgram::main(int argc, char** argv) {
  ShareArguments arguments;
  try {
    arguments = ShareArguments::parse(std::vector<std::string>(argv + 1, argv + argc), std::filesystem::current_path());
  } catch (const std::exception& mistake) {
    std::fprintf(stderr, "velto-share: %s (see velto-share --help)\n", mistake.what());
    return 2;
  }
  switch (arguments.action) {
    case ShareArguments::Action::help:
      std::fputs(ShareArguments::usage(), stdout);
      return 0;
    case ShareArguments::Action::version:
      std::printf("velto-share %s\n", VELTO_VERSION);
      return 0;
    case ShareArguments::Action::printDeviceID:
      try {
        return printDeviceID();
      } catch (const std::exception& error) {
        std::fprintf(stderr, "velto-share: cannot read this device's identity: %s\n", error.what());
        return 1;
      }
    case ShareArguments::Action::share:
      break;
  }
  // Asked here, before the event loop runs: a file named on the command line that cannot go
  // is named in the sheet with the reason.
  std::vector<std::string> problems = arguments.problems();

  QApplication::setApplicationName(QStringLiteral("Velto"));
  QApplication::setDesktopFileName(QStringLiteral("velto-share"));
  QApplication application(argc, argv);
  // The program ends when the sheet has ended and its writes are done, not when its window hides.
  QApplication::setQuitOnLastWindowClosed(false);
  std::unique_ptr<ShareProgram> program;
  try {
    program = std::make_unique<ShareProgram>();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "velto-share could not start: %s\n", error.what());
    return 1;
  }
  program->open(std::move(arguments.items), [](int status) { QCoreApplication::exit(status); });
  program->window()->sheet()->setProblems(std::move(problems));
  // Ended from outside (a logout, kill, Ctrl+C), the sheet ends as at "Close", so that its copies go.
  const StopSignals stopSignals([&program] { program->window()->sheet()->dismiss(); });
  const int status = QApplication::exec();
  program.reset();
  return status;
}

}  // namespace velto
