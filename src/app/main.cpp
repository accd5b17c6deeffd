#include "app/VeltoApplication.hpp"
#include "platform/ProcessMemory.hpp"

int main(int argc, char** argv) {
  // What peers send the receiver in bursts of large bodies (clipboard images, long texts) must
  // not stay resident once it has gone.
  velto::ProcessMemory::returnLargeBlocksOnFree();
  return velto::VeltoApplication::main(argc, argv);
}
