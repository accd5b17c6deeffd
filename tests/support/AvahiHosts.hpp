#pragma once

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.hpp"
#include "Subprocess.hpp"
#include "TempFolder.hpp"

extern char** environ;

namespace velto::testing {

// Two hosts on one link for discovery tests: two network namespaces joined by a veth pair, each
// with its own D-Bus system bus and Avahi daemon, and a home folder for the programs that run
// there. Multicast stays inside the namespaces: nothing here runs an Avahi daemon in the
// machine's own network namespace, which has a real interface. A program in the test itself may
// still talk to a host's daemon over that host's bus (a socket file), which sends nothing.
//
// Needs root (network namespaces). Namespaces and daemons go when it is destroyed; daemons die
// with the test's thread in any case, and namespaces that a killed test left behind are removed
// by the next one.
class AvahiHosts {
 public:
  struct Host {
    std::string letter;        // "a" or "b"
    std::string netns;         // the network namespace's name
    std::string address;       // its IPv4 address on the link
    std::filesystem::path bus;   // the socket of its system bus
    std::filesystem::path home;  // HOME of programs run there
    std::unique_ptr<ChildProcess> dbus;
    std::unique_ptr<ChildProcess> avahi;

    std::string busAddress() const { return "unix:path=" + bus.string(); }
  };

  AvahiHosts() {
    removeLeftovers();
    std::filesystem::permissions(work_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                   std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                                   std::filesystem::perms::others_exec);
    // avahi-daemon keeps its pid file there: each one gets a private, empty folder over it.
    std::filesystem::create_directories("/run/avahi-daemon");
    const auto tag = std::to_string(::getpid());
    for (std::size_t i = 0; i < hosts_.size(); ++i) {
      auto& host = hosts_[i];
      host.letter = i == 0 ? "a" : "b";
      host.netns = prefix() + tag + "-" + host.letter;
      host.address = "10.213.0." + std::to_string(i + 1);
      host.bus = work_.path() / ("bus-" + host.letter);
      host.home = work_.path() / ("home-" + host.letter);
      std::filesystem::create_directories(host.home);
      run({"ip", "netns", "add", host.netns});
      namespaces_.names.push_back(host.netns);
    }
    const auto linkA = "vt" + tag + "a";
    const auto linkB = "vt" + tag + "b";
    run({"ip", "link", "add", linkA, "type", "veth", "peer", "name", linkB});
    run({"ip", "link", "set", linkA, "netns", a().netns});
    run({"ip", "link", "set", linkB, "netns", b().netns});
    for (auto& host : hosts_) {
      const auto link = host.letter == "a" ? linkA : linkB;
      run({"ip", "-n", host.netns, "addr", "add", host.address + "/24", "dev", link});
      run({"ip", "-n", host.netns, "link", "set", "lo", "up"});
      run({"ip", "-n", host.netns, "link", "set", link, "up"});
      startBus(host);
      std::ofstream(config(host)) << "[server]\nhost-name=velto-" << host.letter
                                  << "\nuse-ipv4=yes\nuse-ipv6=yes\nratelimit-interval-usec=1000000\n"
                                     "ratelimit-burst=1000\n[wide-area]\nenable-wide-area=no\n"
                                     "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
      startAvahi(host);
    }
  }

  // Stops the daemons as they expect to be stopped; the namespaces go after them.
  ~AvahiHosts() {
    for (auto& host : hosts_) {
      if (host.avahi) host.avahi->stop();
      if (host.dbus) host.dbus->stop();
    }
  }
  AvahiHosts(const AvahiHosts&) = delete;
  AvahiHosts& operator=(const AvahiHosts&) = delete;

  Host& a() { return hosts_[0]; }
  Host& b() { return hosts_[1]; }

  // Starts a program inside the host's namespace, with its bus, its home and no session bus.
  std::unique_ptr<ChildProcess> run(const Host& host, const std::vector<std::string>& arguments) const {
    std::vector<std::string> command{"ip", "netns", "exec", host.netns};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return std::make_unique<ChildProcess>(command, environment(host));
  }

  void stopAvahi(Host& host) {
    host.avahi->stop();
    host.avahi.reset();
  }

  void startAvahi(Host& host) {
    // `ip netns exec` gives the program a mount namespace of its own, where the folder is private.
    host.avahi = run(host, {"sh", "-c",
                            "mount -t tmpfs tmpfs /run/avahi-daemon && exec avahi-daemon -f \"$0\" --no-drop-root "
                            "--no-chroot --no-rlimits 2>>\"$1\"",
                            config(host).string(), log(host).string()});
  }

 private:
  static std::string prefix() { return "velto-test-"; }

  std::filesystem::path config(const Host& host) const { return work_.path() / ("avahi-" + host.letter + ".conf"); }
  // What the daemons of a host write (it goes with the test's folder).
  std::filesystem::path log(const Host& host) const { return work_.path() / ("daemons-" + host.letter + ".log"); }

  std::vector<std::string> environment(const Host& host) const {
    std::vector<std::string> variables;
    for (char** each = environ; *each; ++each) {
      const std::string variable = *each;
      const auto name = variable.substr(0, variable.find('='));
      if (name == "DBUS_SESSION_BUS_ADDRESS" || name == "DISPLAY" || name == "DBUS_SYSTEM_BUS_ADDRESS" ||
          name == "HOME" || name.rfind("XDG_", 0) == 0)
        continue;
      variables.push_back(variable);
    }
    variables.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + host.busAddress());
    variables.push_back("HOME=" + host.home.string());
    variables.push_back("XDG_CONFIG_HOME=" + (host.home / ".config").string());
    variables.push_back("XDG_DATA_HOME=" + (host.home / ".local/share").string());
    variables.push_back("XDG_CACHE_HOME=" + (host.home / ".cache").string());
    return variables;
  }

  void startBus(Host& host) {
    // A system bus that stays root (the system's own configuration would switch to another user,
    // which would also undo dying with the test) and lets everyone in.
    const auto configuration = work_.path() / ("bus-" + host.letter + ".conf");
    std::ofstream(configuration) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                    "<busconfig><type>system</type><auth>EXTERNAL</auth>\n"
                                    "<listen>" << host.busAddress() << "</listen>\n"
                                    "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                                    "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy>\n"
                                    "</busconfig>\n";
    host.dbus = run(host, {"sh", "-c", "exec dbus-daemon --config-file=\"$0\" --nofork --nopidfile 2>>\"$1\"",
                           configuration.string(), log(host).string()});
    for (int tries = 0; tries < 1000 && !std::filesystem::exists(host.bus); ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!std::filesystem::exists(host.bus)) throw std::runtime_error("the system bus of " + host.netns + " did not start");
  }

  static void run(const std::vector<std::string>& command) {
    Subprocess process(command);
    process.finish();
    if (process.exitCode() != 0) {
      std::string line;
      for (const auto& part : command) line += part + " ";
      throw std::runtime_error("failed: " + line);
    }
  }

  // Namespaces of tests that were killed before they could clean up (their daemons died with
  // them).
  static void removeLeftovers() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/run/netns", ignored)) {
      const auto name = entry.path().filename().string();
      if (name.rfind(prefix(), 0) != 0) continue;
      const auto pid = name.substr(prefix().size(), name.find('-', prefix().size()) - prefix().size());
      if (!std::filesystem::exists("/proc/" + pid)) Subprocess({"ip", "netns", "del", name}).finish();
    }
  }

  // Deleted also when the constructor fails halfway. Deleting a namespace deletes the veth end
  // in it, and with it the other end.
  struct Namespaces {
    std::vector<std::string> names;
    ~Namespaces() {
      for (const auto& name : names) Subprocess({"ip", "netns", "del", name}).finish();
    }
  };

  TempFolder work_;
  Namespaces namespaces_;
  std::array<Host, 2> hosts_;  // after the namespaces: its programs end before they go
};

}  // namespace velto::testing
