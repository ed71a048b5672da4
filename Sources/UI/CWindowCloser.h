// The object that closes windows once every affected root view agreed; views answer its
// "pre-close-window" with "confirm-close-window" or "deny-close-window" ("queue-id",
// "window"). A stand-in that only gives the answers a type to be found by, until the window
// system closes windows. UI thread only.
#pragma once

#include "Core/CObject.h"

namespace qel {

class CWindowCloser : public CObject {};

}  // namespace qel
