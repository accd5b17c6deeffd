#pragma once

#include <functional>

namespace velto::testing {

// Runs `work` on a thread of its own that is subject to file permissions even when the tests
// run as root: the thread gives up the capabilities that override them (capabilities belong
// to a thread on Linux, so the rest of the test keeps them). A read-only folder then refuses
// writes as it would for any user.
void withoutPermissionOverride(const std::function<void()>& work);

}  // namespace velto::testing
