// SinTable, CosTable.
#include "trig/trig.h"

#include <cmath>

float SinTable[2160];
float CosTable[2160];

void BuildGeometryTables() {
    // Angle formed in extended precision, then rounded once to single.
    const long double pi = 3.141592653589793238462643383279502884L;
    for (int i = 0; i < 2160; ++i) SinTable[i] = static_cast<float>(std::sin(i / 360.0L * pi));
    for (int i = 0; i < 2160; ++i) CosTable[i] = static_cast<float>(std::cos(i / 360.0L * pi));
}
