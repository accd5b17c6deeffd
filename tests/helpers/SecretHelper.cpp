// A separate process for tests that need one: several processes racing for the identity,
// and the keyring on a private session bus.
//
//   velto_secret_helper load-or-create [START-FILE]
//       waits until START-FILE exists (when given), then prints the id that
//       DeviceIdentity::loadOrCreate returns for the user's KeychainStore.
//   velto_secret_helper script
//       runs store commands from standard input, one a line, and prints one answer each:
//       "backend" (secret-service or file), "write KEY HEX", "read KEY", "remove KEY",
//       "readall KEY..." (each key's hex, "-" when absent, "failed").

#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Hex.hpp"
#include "kit/DeviceIdentity.hpp"
#include "platform/KeychainStore.hpp"

namespace {

using velto::KeychainStore;
using velto::SecretLookup;

bool waitFor(const std::filesystem::path& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(file)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

std::string answer(KeychainStore& store, const std::string& line) {
  std::istringstream words(line);
  std::string command, key, data;
  words >> command >> key >> data;
  if (command == "backend") return store.usesSecretService() ? "secret-service" : "file";
  if (command == "remove") {
    store.remove(key);
    return "ok";
  }
  if (command == "write") {
    try {
      store.write(key, velto::testing::fromHex(data));
      return "ok";
    } catch (const velto::KeychainError& error) {
      return "error " + std::to_string(error.status());
    }
  }
  if (command == "readall") {
    // The keys of the line, looked up together.
    std::vector<std::string> keys{key};
    if (!data.empty()) keys.push_back(data);
    for (std::string more; words >> more;) keys.push_back(more);
    std::string said;
    for (const SecretLookup& found : store.lookupAll(keys)) {
      if (!said.empty()) said += " ";
      said += found.outcome == SecretLookup::Outcome::found ? velto::testing::hex(found.data)
              : found.outcome == SecretLookup::Outcome::notFound ? "-" : "failed";
    }
    return said;
  }
  if (command == "read") {
    const SecretLookup found = store.lookup(key);
    switch (found.outcome) {
      case SecretLookup::Outcome::found: return "found " + velto::testing::hex(found.data);
      case SecretLookup::Outcome::notFound: return "notFound";
      case SecretLookup::Outcome::failed: return "failed " + std::to_string(found.status);
    }
  }
  return "unknown command";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "load-or-create") {
      if (argc > 2 && !waitFor(argv[2])) return 2;
      KeychainStore store;
      std::cout << velto::DeviceIdentity::loadOrCreate(store).id << std::endl;
      return 0;
    }
    if (mode == "script") {
      KeychainStore store;
      for (std::string line; std::getline(std::cin, line);) std::cout << answer(store, line) << std::endl;
      return 0;
    }
  } catch (const std::exception& error) {
    std::cerr << "velto_secret_helper: " << error.what() << std::endl;
    return 1;
  }
  std::cerr << "usage: velto_secret_helper load-or-create [START-FILE] | script" << std::endl;
  return 64;
}
