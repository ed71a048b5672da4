// Process of "audio:modMeterCorr", the correlation meter: one module for the whole port. The terminal process does
// the hosting; where each step runs is the terminal's concern (see CAudioProcessTerminalBase).
#pragma once

#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModMeterCorrModule.h"

namespace qel {

class CModMeterCorr : public CAudioProcessTerminal<CModMeterCorrModule> {};

}  // namespace qel
