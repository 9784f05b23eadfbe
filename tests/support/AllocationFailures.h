#pragma once

#include <cstddef>

namespace vexa::testing {

/// Makes the `count`-th allocation with operator new from now on, on the calling thread only, throw
/// std::bad_alloc (1: the next one); 0 takes back a failure that has not happened yet. Linking this
/// file replaces the global operator new and delete of the test program (with malloc and free).
void failAllocationAfter(std::size_t count);
/// Whether the failure asked for on this thread has happened since failAllocationAfter().
bool allocationFailed();

} // namespace vexa::testing
