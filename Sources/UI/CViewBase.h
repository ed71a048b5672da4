// The abstract layer between the control-event layer and `CView`: nothing of its own, so
// that every view class shares one chain. UI thread only.
#pragma once

#include "UI/CViewBaseCtlEvents.h"

namespace qel {

class CViewBase : public CViewBaseCtlEvents {};

}  // namespace qel
