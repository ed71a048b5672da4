/*
 * Adds the named commands to a surface whose layers and points live in its base classes. Copying
 * and resetting walk the parameter slots of each layer in a fixed order with the band count last,
 * and pass over layers that are not editable or lack active parameters. The timer commits through
 * commitEdits at a rate taken from an attribute.
 */
#include "UI/Controls/CControlSurface.h"

#include <initializer_list>

#include "Audio/CAudioInterfaceClient.h"
#include "UI/CUIParam.h"

namespace qel {

void CControlSurface::registerHandlers(CClassInfo* info)
{
    CControlSurfaceVisual::registerHandlers(info);
    QEL_VIEW_ATTR_HANDLER(info, "update-fps", CControlSurface, attrUpdateFps);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "copy-group", CControlSurface, onCopyGroup);
    QEL_VIEW_EVENT_HANDLER(info, "disable-freeform-drawing", CControlSurface, onDisableFreeformDrawing);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "reset", CControlSurface, onReset);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "toggle-freeform-drawing", CControlSurface, onToggleFreeformDrawing);
    QEL_VIEW_EVENT_HANDLER(info, "update-timer", CControlSurface, onUpdateTimer);
}

// Works from the timer that exists at the moment: a positive rate retunes it or creates one, and
// zero or less removes it.
CError* CControlSurface::attrUpdateFps(CAttrValue& value)
{
    const int32_t fps = value.getInt();
    CObject* timer = m_updateTimer.resolve();
    if (fps <= 0) {
        if (timer) timer->release();
        // Unbinding the target lets a later positive rate create a new child.
        m_updateTimer.reset();
        return nullptr;
    }
    if (timer) {
        if (CError* e = timer->setAttrInt(CString("fps"), fps)) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    CAttrMap creation;
    creation.setInt("fps", fps);
    if (CError* e = createChild(&timer, getAttrString("timer-tag"), CString("update-timer"), true, &creation, nullptr))
        return QEL_PASS(e, getFullName());
    if (!timer) return nullptr;
    // The target is bound only once a child really exists; createChild may give none without
    // reporting an error.
    m_updateTimer.init(this, timer->getFullName());
    m_updateTimer.required = true;
    return nullptr;
}

CError* CControlSurface::onCopyGroup(CAttrMap& params)
{
    bool ok = false;
    const int32_t n = params.getString("text").toInt(0, &ok);
    // The text counts groups from 1, so "3" becomes index 2. Text that is not a number gives -1,
    // which is passed on as it is.
    const int32_t target = ok ? n - 1 : -1;
    for (int32_t i = 0; i < layerCount(); ++i) {
        CLayer* l = layer(i);
        if (!l->editable || l->paramsIncomplete) continue;
        // Each band's values travel with it: copying the count alone would give the other group
        // as many bands at their defaults. The count goes last, so no band shows there before
        // its values.
        for (int32_t which : {kParamXY, kParamX, kParamY, kParamBW, kParamDyn, kParamFilterMode, kParamPrevFilterMode, kParamCount})
            if (CUIParam* p = l->params[which]) p->copyToGroup(target);
    }
    return nullptr;
}

CError* CControlSurface::onDisableFreeformDrawing()
{
    if (CError* e = setFreeformDrawing(m_currentLayer, false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CControlSurface::onToggleFreeformDrawing(CAttrMap&)
{
    const CLayer* l = layer(m_currentLayer);
    if (!l) return nullptr;
    if (CError* e = setFreeformDrawing(m_currentLayer, !l->freeformOn)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CControlSurface::onReset(CAttrMap& params)
{
    CAudioInterfaceClient* client = m_client.resolve();
    if (!client) return nullptr;
    const CString title = params.getString("title");
    CString undoTitle("Control surface reset");
    if (!title.isEmpty()) {
        undoTitle = title;
        // Title "EQ" and a group named "Left" give "EQ (Left) reset".
        undoTitle.append(" (");
        undoTitle.append(client->getGroupName(params.getInt("group")));
        undoTitle.append(") reset");
    }
    // One undo entry is opened for all layers and its id handed to each reset, so the whole
    // command is undone in one step. It is submitted after the last reset.
    const int32_t undoId = client->createUndoData(undoTitle, false, -1);
    for (int32_t i = 0; i < layerCount(); ++i) {
        CLayer* l = layer(i);
        if (!l->editable || l->paramsIncomplete) continue;
        // The count last, so no band is dropped before its values are back.
        for (int32_t which : {kParamFreeform, kParamXY, kParamX, kParamY, kParamBW, kParamDyn, kParamFilterMode,
                              kParamPrevFilterMode, kParamCount})
            if (CUIParam* p = l->params[which])
                if (CError* e = p->resetToDefault(-1, false, false, -1, undoId)) return QEL_PASS(e, getFullName());
    }
    client->submitUndoData(undoId, CString::empty());
    return nullptr;
}

CError* CControlSurface::onUpdateTimer()
{
    if (CError* e = commitEdits()) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
