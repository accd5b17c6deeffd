#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace velto::testing {

// Whether some process waits for the flock on this file: a "->" line of /proc/locks names the
// lock's inode as major:minor:inode. What a test holds a lock for shows here once it blocks.
inline bool someoneWaitsForFlock(const std::filesystem::path& lockFile) {
  struct stat info {};
  if (::stat(lockFile.c_str(), &info) != 0) return false;
  const std::string inode = ":" + std::to_string(info.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);)
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
  return false;
}

}  // namespace velto::testing
