#pragma once

#include "VexaForm.h"

#include <chrono>
#include <functional>
#include <memory>

namespace vexa {

/// FormServices::startWait on Windows: `done` runs once from the message loop after `delay` (a
/// timer of a message-only window), unless the returned wait is destroyed first. A failure of
/// `done` stops at the window procedure; `done` reports its own errors.
std::unique_ptr<FormWait> startWin32FormWait(std::chrono::milliseconds delay, std::function<void()> done);

} // namespace vexa
