// Process of "audio:modMeter", the level meter: one module per channel, or one for the whole port. The terminal process does
// the hosting; where each step runs is the terminal's concern (see CAudioProcessTerminalBase).
#pragma once

#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModMeterModule.h"

namespace qel {

class CModMeter : public CAudioProcessTerminal<CModMeterModule> {};

}  // namespace qel
