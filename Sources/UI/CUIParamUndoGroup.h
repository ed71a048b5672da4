// Gathers the edits of several UI parameters into one undo step named after what changed;
// a member of controls that change many parameters in one gesture. Always holds one open
// step; `submit` names and submits it (or removes it when nothing changed) and opens the
// next. Closed with its control, before the interface client goes. User-interface thread.
#pragma once

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

namespace qel {

class CAudioInterfaceClient;
class CUIParam;

class CUIParamUndoGroup {
public:
    CUIParamUndoGroup() = default;
    CUIParamUndoGroup(const CUIParamUndoGroup&) = delete;
    CUIParamUndoGroup& operator=(const CUIParamUndoGroup&) = delete;
    // Removes the open step: otherwise every group destroyed leaves one behind on the audio
    // side for as long as the client lives.
    ~CUIParamUndoGroup() { close(); }

    // Stores the client and opens the first step.
    void init(CAudioInterfaceClient* client);
    // Attaches a bridged UI parameter's bridge to the open step; others are ignored.
    void addUIParam(CUIParam* param);
    void submit(const CString& title);
    // `submit` with an empty title; the next step may merge with this one.
    void submitAndRestart();
    void cancel();
    void create(bool mergeable);
    void clearParams();
    // Removes the open step and forgets the client; the group then does nothing until the
    // next `init`. The control calls it from its uninit, before the client goes.
    void close();

    int32_t undoId() const { return m_undoId; }
    int paramCount() const { return m_params.count(); }
    const CMap<CString, CStringArray>& changedNames() const { return m_changedNames; }

private:
    void submitWith(const CString& title, bool mergeableNext);
    void detachAll();
    void open(bool mergeable);
    // Removes the step when nothing changed, else submits it with the title built from the
    // changed names.
    void commit(const CString& title);

    CPtrArray m_params;  // CUIParam*, each once
    CAudioInterfaceClient* m_client = nullptr;
    CMap<CString, CStringArray> m_changedNames;
    bool m_allSingleGroup = true;
    int32_t m_undoId = -1;
};

}  // namespace qel
