// Process of "audio:modStatsPeak", the peak and true-peak statistics: one module per channel. The terminal process does
// the hosting; where each step runs is the terminal's concern (see CAudioProcessTerminalBase).
#pragma once

#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModStatsPeakModule.h"

namespace qel {

class CModStatsPeak : public CAudioProcessTerminal<CModStatsPeakModule> {};

}  // namespace qel
