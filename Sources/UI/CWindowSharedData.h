// The editor's window state shared by all its windows ("ui.window-shared-data"). So far it
// holds the editor's frame time, which view states and animations follow; the window
// registry, key focus, hover chain and popups join it with the window system. UI thread only.
#pragma once

#include "Core/CObject.h"

namespace qel {

class CWindowSharedData : public CObject {
public:
    // Seconds since load, sampled once per rendered frame so that everything animated in
    // one frame sees the same instant.
    double getCurrentTime() const { return m_currentTime; }
    void updateCurrentTime();
    // A frame loop that has sampled the clock itself hands the instant over here.
    void setCurrentTime(double seconds) { m_currentTime = seconds; }

private:
    double m_currentTime = 0.0;
};

}  // namespace qel
