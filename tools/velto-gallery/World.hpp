#pragma once

#include <memory>
#include <vector>

#include "core/ReceiverModel.hpp"
#include "core/SendController.hpp"
#include "core/VeltoCore.hpp"
#include "runtime/Runtime.hpp"

namespace velto::gallery {

// The models behind the gallery's views over the core: a hub on a network inside the process
// with paired devices in view and away, a blocked one in view and unpaired ones in view; a send
// controller with one send that is connecting; a receiver model (never started) with a pairing
// prompt and an incoming transfer. Its executor runs only while the world is made, so what the
// views start (sends, pairings, the browser's linger) stays where it began. One per process,
// made on first use and kept until the process ends; its files go with `removeFiles`.
class World {
 public:
  static World& shared();
  // Removes the folder that holds the world's stores, when a world was made: the last thing
  // the program does before it ends.
  static void removeFiles();

  Runtime runtime() const;
  VeltoCore& core();
  SendController& sender();
  ReceiverModel& receiver();

  struct Parts;

 private:
  World();
  std::unique_ptr<Parts> parts_;
};

}  // namespace velto::gallery
