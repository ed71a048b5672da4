// The bypass and solo process ("audio:modBypass"): a terminal hosting one switch module per
// channel, with port 1 as the bypass source. Made where the graph is built; audio thread
// afterwards.
#pragma once

#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModBypassModule.h"

namespace qel {

class CModBypass : public CAudioProcessTerminal<CModBypassModule> {};

}  // namespace qel
