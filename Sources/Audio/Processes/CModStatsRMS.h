// Process of "audio:modStatsRMS", the RMS and loudness statistics: one module per channel. The terminal process does
// the hosting; where each step runs is the terminal's concern (see CAudioProcessTerminalBase).
#pragma once

#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModStatsRMSModule.h"

namespace qel {

class CModStatsRMS : public CAudioProcessTerminal<CModStatsRMSModule> {};

}  // namespace qel
