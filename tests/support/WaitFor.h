#pragma once
// Serves the event loop until `done` holds; the deadline only guards against hangs.

#include <functional>

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000);
