// One selection set of a control surface (one per channel group and bridge): the selected
// points, the clicked ones, the ends of a clicked segment and the copies a press saves; click
// selection, stepping to a neighbour and publishing the current point to the layers'
// band-selection parameters. Owned by its surface; UI thread only.
#pragma once

#include "UI/Controls/CControlSurfaceStructs.h"

namespace qel {

class CControlSurfaceBase;
class CUIParam;

class CControlSurfaceSelection : public CCheckedObject {
public:
    using CPointRef = CControlSurfaceStructs::CPointRef;
    using CPointRefArray = CControlSurfaceStructs::CPointRefArray;

    explicit CControlSurfaceSelection(CControlSurfaceBase* surface) : m_surface(surface) {}

    // Nothing for a point that does not exist or whose layer cannot be selected; `clicked`
    // also enters or takes it out of the clicked list.
    void add(const CPointRef& ref, bool clicked);
    void remove(const CPointRef& ref);
    void clear(bool publishNone);
    // Drops references to points that no longer exist.
    void validate();
    // Writes index + 1 to the point's band-selection parameter (0 to the old layer's when
    // the bridge differs); the current point follows when the parameter reports back.
    CError* publish(const CPointRef& ref);
    CError* selectOnly(const CPointRef& ref);
    void requestPoint(const CPointRef& ref);
    // Makes the requested point current (before a drawing); errors are logged.
    void applyRequestedPoint();
    CError* setCurrentPoint(const CPointRef& ref, bool cancelRequest);
    bool containsByParam(CUIParam* param, int32_t element) const;
    bool isSelectedPointAt(double x, double y) const;
    CError* clickSelect(bool toggle, bool editableOnly, bool segments, double x, double y);
    void endSegmentDrag();
    void saveAtPress();
    CError* restoreAfterSweep();
    CError* selectNeighbour(int32_t step);
    // The clicked points of single-group layers follow the user to this set from `previous`.
    void carryOver(const CControlSurfaceSelection& previous);

    bool contains(const CPointRef& ref) const { return selected.contains(ref); }

    CPointRefArray selected;
    CPointRefArray segmentEnds;
    CPointRefArray clicked;
    CPointRefArray savedForSegmentDrag;
    CPointRefArray savedAtPress;
    int32_t draggedSegment = -1;

private:
    static void removeFirst(CPointRefArray& list, const CPointRef& ref);
    void markRedraw();

    CControlSurfaceBase* m_surface;
};

}  // namespace qel
