/*
 * Starts a headless sway with XWayland, learns the names of both displays, and questions the
 * compositor through swaymsg. The constructor goes in stages that each need the one before:
 * folders and script, Wayland socket, an answer over IPC, then the X11 name; a stage that misses
 * its 30 seconds throws. message() carries the version check, the script's launch and the focus
 * query. The pointer behind testSway() is shared by the whole process and does not own the
 * desktop.
 */
#include "SwayDesktop.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "Subprocess.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Serves as user and group id. The setpriv arguments below repeat the number as text; the two must
// agree, or sway cannot write to its folders.
constexpr uid_t nobody = 65534;
SwayDesktop* current = nullptr;

std::string readFile(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls `done` every 20 ms for up to `limit`.
template <class Done>
bool waitFor(Done done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tried at least once, and the clock is read only between tries, so a slow
  // `done` can overrun the limit.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Searches the tree depth first. A Wayland window is known by its app_id; for an XWayland window
// that is null, hence the type check, and the class counts instead.
bool focused(const nlohmann::json& node, const std::string& name) {
  if (node.value("focused", false)) {
    if (node.contains("app_id") && node["app_id"].is_string() && node["app_id"] == name) return true;
    const auto properties = node.find("window_properties");
    if (properties != node.end() && properties->value("class", "") == name) return true;
  }
  // Tiled and floating windows hang in separate lists, and containers nest, so both are followed
  // at each level.
  for (const char* children : {"nodes", "floating_nodes"})
    if (node.contains(children))
      for (const auto& child : node[children])
        if (focused(child, name)) return true;
  return false;
}

}  // namespace

SwayDesktop::SwayDesktop() {
  // XWayland, run by user 65534, would otherwise make the shared X11 socket folder its own.
  if (!fs::exists("/tmp/.X11-unix")) {
    fs::create_directory("/tmp/.X11-unix");
    // Set apart from the creation, whose mode the umask would trim. The sticky bit keeps users
    // from removing each other's sockets.
    fs::permissions("/tmp/.X11-unix", fs::perms::all | fs::perms::sticky_bit);
  }
  // Mode 0711 lets user 65534 pass through to the folders below without listing this one.
  fs::permissions(folder_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  runtime_ = folder_.path() / "runtime";
  fs::create_directory(runtime_);
  const auto home = folder_.path() / "home";
  fs::create_directory(home);
  // As root (CI), sway runs as user 65534; as anyone else, as that user.
  const bool root = ::geteuid() == 0;
  for (const auto& owned : {runtime_, home})
    if (root && ::chown(owned.c_str(), nobody, nobody) != 0) throw std::runtime_error("cannot hand the sway folders over");
  fs::permissions(runtime_, fs::perms::owner_all);
  const auto config = folder_.path() / "config";
  std::ofstream(config) << "xwayland enable\noutput HEADLESS-1 resolution 1280x800\n";
  // Run by sway as user 65534: tells the X11 display, once root may use it.
  const auto tell = folder_.path() / "tell-display";
  // The name is written to a second file and then renamed, so that the constructor, which waits
  // for `display` to exist, cannot read it half written.
  std::ofstream(tell) << "#!/bin/sh\nxhost +si:localuser:root >/dev/null 2>&1 && echo \"$DISPLAY\" > " << (home / "display.new").string()
                      << " && mv " << (home / "display.new").string() << " " << (home / "display").string() << "\n";
  fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(tell, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);

  // `env -i` drops the caller's environment, so no DISPLAY or WAYLAND_DISPLAY of a real session
  // reaches sway. Pixman draws on the CPU, so no graphics card is needed.
  std::vector<std::string> command{"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "HOME=" + home.string(),
                                   "XDG_RUNTIME_DIR=" + runtime_.string(), "WLR_BACKENDS=headless",
                                   "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman", "sway", "-c", config.string()};
  // Goes in front because privileges have to drop before sway starts.
  if (root) command.insert(command.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  sway_ = std::make_unique<ChildProcess>(command, /*quiet=*/true);
  fs::path socket;
  const bool listening = waitFor(
      [&] {
        for (const auto& entry : fs::directory_iterator(runtime_)) {
          const auto name = entry.path().filename().string();
          if (name.starts_with("wayland-") && !name.ends_with(".lock") && entry.is_socket()) socket = entry.path();
        }
        // The lock file shares the socket's prefix: wayland-1 is taken only once wayland-1.lock is
        // there too.
        return !socket.empty() && fs::exists(runtime_ / (socket.filename().string() + ".lock"));
      },
      30s);
  if (!listening) throw std::runtime_error("sway did not start (is it installed? scripts/setup)");
  // The full path, because clients run with another XDG_RUNTIME_DIR and would look for a bare name
  // there.
  wayland_ = socket.string();
  // message() gives an empty string until the IPC socket exists, which simply means another try.
  if (!waitFor([&] { return message({"-t", "get_version"}).find("human_readable") != std::string::npos; }, 30s))
    throw std::runtime_error("sway does not answer on its socket");
  // Started by sway, the script gets sway's user and the DISPLAY of its XWayland.
  message({"exec", tell.string()});
  if (!waitFor([&] { return fs::exists(home / "display"); }, 30s)) throw std::runtime_error("XWayland did not start");
  // echo ends the name with a newline: ":0\n" becomes ":0" below.
  x11_ = readFile(home / "display");
  while (!x11_.empty() && (x11_.back() == '\n' || x11_.back() == ' ')) x11_.pop_back();
}

SwayDesktop::~SwayDesktop() {
  if (sway_) sway_->terminate(10s);
}

std::string SwayDesktop::message(const std::vector<std::string>& arguments) const {
  // The socket's name varies with the process, so it is found by its prefix; the runtime folder
  // belongs to this one sway.
  std::string socket;
  for (const auto& entry : fs::directory_iterator(runtime_))
    if (entry.path().filename().string().starts_with("sway-ipc.")) socket = entry.path().string();
  if (socket.empty()) return {};
  std::vector<std::string> command{"swaymsg", "-s", socket};
  command.insert(command.end(), arguments.begin(), arguments.end());
  Subprocess process(command, "");
  return process.finish();
}

bool SwayDesktop::waitForFocus(const std::string& name) const {
  return waitFor(
      [&] {
        // Parsing without exceptions turns an empty or broken answer into a discarded value, and
        // the poll goes on.
        const auto tree = nlohmann::json::parse(message({"-t", "get_tree"}), nullptr, false);
        return !tree.is_discarded() && focused(tree, name);
      },
      30s);
}

SwayDesktop& testSway() {
  if (!current) throw std::logic_error("not a WAYLAND test suite");
  return *current;
}

void setTestSway(SwayDesktop* sway) { current = sway; }

}  // namespace velto::testing
