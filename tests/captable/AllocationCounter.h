#pragma once

namespace TessarelImpl::test {

// Heap allocations (operator new) made by this test program so far.
long allocationCount();

}  // namespace TessarelImpl::test
