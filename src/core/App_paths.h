#pragma once
// Locations of the installation that the shell needs besides those of base/App_util.h.

#include <QString>

namespace vexo {

// The simulated bench shipped with the program ("<program dir>/examples/bench.ini").
QString DefaultBenchFile();

} // namespace vexo
