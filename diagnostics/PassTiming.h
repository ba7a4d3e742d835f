#pragma once
// Render's measurement points: the per-instance performance log and the process-wide pass
// times. Both are opt-in; while off they make no GL call.
#include "diagnostics/PassTimes.h"
#include "diagnostics/PerfLog.h"
