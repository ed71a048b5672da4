// The state layer's record of one view: the commands bound to its events, its active and
// registered states, the base values the states override, and the two kinds of morph
// (eased attribute values, cross-faded looks) with their timing. Owned by the view, made on
// first need; UI thread only, except that painting reads the looks and the blend factor.
#pragma once

#include "Core/CArray.h"
#include "Core/CAttrMap.h"
#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Core/CString.h"

namespace qel {

class CViewState;

// The look a view is drawn with. Two looks are the same when their state names are; the
// colour state and image-set range are not compared.
struct CViewVisualState {
    CString names;  // active state names joined by single blanks, in ascending order
    CString colorState;
    CString imageSetRange;

    bool isSameAs(const CViewVisualState& other) const { return names == other.names; }
};

// One eased attribute ("opacity", "width" or "height").
struct CViewValueMorph {
    CString attrName;
    double current = 0.0;
    bool done = true;
    bool percent = false;        // written as "N.NNNN%"
    bool targetPercent = false;  // the target text ended with "%"
    double from = 0.0;
    double to = 0.0;
    double start = 0.0;  // seconds of the view's clock
    double end = 0.0;
};

class CViewStateData : public CCheckedObject {
public:
    enum Morph : int32_t { kOpacity = 0, kWidth, kHeight, kMorphCount };

    // Event name -> commands in registration order (children of the view, not owned).
    CMap<CString, CArray<void*, 4>> commands;
    CMap<CString, bool> activeStates;
    CViewVisualState base;
    // The view's own values of every attribute a registered state overrides, as they were
    // when the latest such state registered; "duration" and "morph-duration" included.
    CAttrMap baseValues;
    bool visualMorphRunning = false;
    bool valueMorphsRunning = false;
    CViewVisualState current;  // drawn at weight 1 - blend
    double blend = 0.0;
    CViewVisualState target;  // drawn at weight blend while a cross-fade runs
    CViewVisualState queued;  // the newest look asked for
    double visualDuration = 0.0;
    double visualStart = 0.0;
    double visualEnd = 0.0;
    CViewValueMorph morphs[kMorphCount];
    CMap<CString, CViewState*> registeredStates;  // not owned

    bool isMorphing() const { return visualMorphRunning || valueMorphsRunning; }
    bool isActive(const CString& name) const { return activeStates.find(name) != nullptr; }
};

}  // namespace qel
