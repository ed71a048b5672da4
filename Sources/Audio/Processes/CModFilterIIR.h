// The IIR filter process ("audio:modFilterIIR"): a terminal hosting one filter module per
// channel. Made where the graph is built; audio thread afterwards.
#pragma once

#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModFilterIIRModule.h"

namespace qel {

class CModFilterIIR : public CAudioProcessTerminal<CModFilterIIRModule> {};

}  // namespace qel
