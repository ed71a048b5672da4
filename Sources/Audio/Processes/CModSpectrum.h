// Process of "audio:modSpectrum", the spectrum analyser: one module per channel of its port. The terminal process does
// the hosting; where each step runs is the terminal's concern (see CAudioProcessTerminalBase).
#pragma once

#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModSpectrumModule.h"

namespace qel {

class CModSpectrum : public CAudioProcessTerminal<CModSpectrumModule> {};

}  // namespace qel
