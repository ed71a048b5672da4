// The surface's narrow-band listening gesture: a Ctrl+press puts a temporary band at the press
// in every active channel group, the current group's band selected and dragged like any point
// (the others follow it), and the release removes them all. A record of its surface, which
// starts and finishes it from the mouse handlers; UI thread only.
#pragma once

#include "Core/CMap.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/Controls/CControlSurfaceStructs.h"

namespace qel {

class CControlSurfaceBase;
class CValueList;

class CControlSurfaceSweep : public CCheckedObject {
public:
    using CPointRef = CControlSurfaceStructs::CPointRef;

    CControlSurfaceSweep() = default;
    CControlSurfaceSweep(const CControlSurfaceSweep&) = delete;
    CControlSurfaceSweep& operator=(const CControlSurfaceSweep&) = delete;
    ~CControlSurfaceSweep() override = default;

    // From the surface's set-up, once its layers exist.
    void setUp(CControlSurfaceBase* surface);
    // x, y: the press in view pixels, as the surface adds points.
    CError* start(double x, double y);
    // The channel groups a sweep puts bands in: the active ones, then the current layer's own.
    void collectGroups();
    CError* finish();
    // The main band's position, width and dynamics into the other groups' bands.
    CError* copyMainToGroups();

    bool isActive() const { return !temporaryPoints.isEmpty(); }
    // Simple-xy mode: the layer "temp-point-layer-name" names holds the sweep's bands, not a
    // curve. Without the name there is no such layer, so no curve loses its end rules.
    bool isOwnLayer(int32_t layer) const { return namedLayer && layer == temporaryLayer; }

    double temporaryBandwidth = 0.5;  // plain; the next sweep starts with the last one's width
    int32_t temporaryFilterMode = -1;  // -1: as for any added band
    int32_t temporaryLayer = 0;        // simple-xy mode only
    bool namedLayer = false;
    CMap<int32_t, CPointRef> temporaryPoints;  // channel group -> its temporary band
    CPointRef mainPoint;
    CIntArray groups;
    CTarget<CValueList*> audioGroups;
    int32_t savedCurrentLayer = -1;
    CString savedUnitsX;
    CString savedUnitsY;
    int32_t savedCurrentGraph = -1;

private:
    CError* setUnitTitles(const CString& x, const CString& y, CString* savedX, CString* savedY);
    CError* setGraphSweeping(bool on);

    CControlSurfaceBase* m_surface = nullptr;
};

}  // namespace qel
