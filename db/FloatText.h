#pragma once

#include <string>

// A float as people read and copy it: positional notation (500000, 0.1, 1234.5) with the
// shortest digits that read back to exactly V, and exponent form ("1e+15", "1e-05") only for
// magnitudes from 1e15 up or below 1e-4, where positional digits would mostly be zeros. Every
// finite result reads back to V; non-finite values are "nan", "inf" and "-inf".
std::string FloatText(double V);
