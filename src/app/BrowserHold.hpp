#pragma once

#include <chrono>
#include <functional>

namespace velto {

class VeltoBrowser;

// A window visibility callback that keeps the browser running while a window is on screen: a
// hold when it shows, a release with `linger` when it goes (so closing and reopening within
// the linger keeps one browse running). The browser must outlive the callback's last call.
std::function<void(bool visible)> holdBrowserWhileVisible(VeltoBrowser& browser,
                                                          std::chrono::milliseconds linger = std::chrono::seconds(5));

}  // namespace velto
