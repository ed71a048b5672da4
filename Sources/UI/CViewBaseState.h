// Second layer of every view: named states declared by state children, whose overrides apply
// at once, ease over time (opacity, width, height) or cross-fade the view's look (colour
// state, image-set range), and the interpreter of the commands bound to the view's events.
// UI thread only; morphs step on the window's "render" event.
#pragma once

#include "UI/CViewBasePlacement.h"
#include "UI/CViewStateData.h"

namespace qel {

class CViewCommand;
class CViewState;

class CViewBaseState : public CViewBasePlacement {
public:
    CViewBaseState() = default;
    ~CViewBaseState() override;

    CError* init() override;
    // Applies the (empty) set of active states once the children have registered.
    CError* initChilds() override;

    // Seconds of the clock that morphs follow; the view answers with the window's frame time.
    virtual double getCurrentTime();
    virtual CError* onSetState(CAttrMap& params);
    virtual CError* onTimer();
    virtual CError* onUnsetState(CAttrMap& params);

    static void registerHandlers(CClassInfo* info);

    // Blank-separated names; nothing happens on a view without a state record.
    CError* setState(const CString& names, bool immediate);
    CError* unsetState(const CString& names, bool immediate);
    // The whole text is one name: present, it is unset, absent, set (then split).
    CError* toggleState(const CString& name, bool immediate);
    CError* applyStates(bool immediate);
    bool isStateActive(const CString& name) const { return m_stateData && m_stateData->isActive(name); }

    // Called by the state children.
    CError* registerViewState(const CString& name, CViewState* state);
    void removeViewState(const CString& name);
    // The attribute map of one state: "duration" and "morph-duration" as numbers, then one
    // text per name of its "state-attrs".
    CError* addViewState(CViewState* state, CAttrMap& out);

    // Called by the command children.
    void addCommand(const CString& event, CViewCommand* command);
    void removeCommand(const CString& event, CViewCommand* command);
    // Runs every command bound to `event`, in registration order; the first error ends it.
    CError* runCommand(const CString& event, CAttrMap* params);

    // Null until a state, a command, a colour state, an image-set range or "has-view-states"
    // asks for it.
    CViewStateData* getStateData() const { return m_stateData; }

protected:
    // Full name of the window object the root view's "window" attribute names; empty when
    // there is none.
    CString windowName() const;

private:
    CViewStateData* ensureStateData();
    CError* changeStates(const CString& names, bool immediate, bool active);
    CError* runOneCommand(CViewCommand* command, const CString& event, CAttrMap* params);
    CError* runCommandEvent(CViewCommand* command, const CString& event, CAttrMap* params);
    CError* startValueMorph(int32_t which, const CString& name, const CString& target, double duration);
    CError* stepValueMorphs();
    CError* startVisualMorph(const CViewVisualState& target, double duration);
    void stepVisualMorph();
    // After a morph started: listen for frames while it runs, else say the view is ready.
    CError* followMorph(bool running);
    CError* finishMorphs();

    CViewStateData* m_stateData = nullptr;
};

}  // namespace qel
