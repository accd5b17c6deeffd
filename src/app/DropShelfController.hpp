#pragma once

namespace velto {

class MacModel;

// The drop shelf that opens beside the pointer while its shortcut is held. Not built yet: it
// keeps its model and does nothing.
class DropShelfController {
 public:
  // Set at launch; the shelf does nothing while it is not set.
  MacModel* model = nullptr;

  // Starts or stops watching for the shortcut, as the shelf's settings say.
  void refresh() {}
};

}  // namespace velto
