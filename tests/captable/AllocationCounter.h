#pragma once

namespace tessarel::test {

// Heap allocations (operator new) made by this test program so far.
long allocationCount();

}  // namespace tessarel::test
