#pragma once

#include <cmath>

namespace TessarelActivity {

// Edges over a length in MHz. The length is taken in whole femtoseconds (the
// finest VCD unit) so that 100 edges in 1 us give 100, not 99.99999999999999.
inline double clockMhz(double edges, double lengthSeconds) {
    const double microseconds = std::round(lengthSeconds * 1e15) / 1e9;
    return edges / microseconds;
}

}  // namespace TessarelActivity
