/*
 * Applies a copy or a reset of one channel group to a whole list of parameter bridges as a single
 * undo step. The list is built from the child objects, which name either a bridge or another
 * controller whose bridges are taken over. Both commands read the current group from the selector,
 * compose a title, open an undo record, pass its id to each bridge that resolves, and submit the
 * record at the end.
 */
#include "UI/Controls/CParamGroupController.h"

#include "Audio/CAudioInterfaceClient.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"

namespace qel {

// The index is not checked, and the result can be null when the bridge's path does not resolve.
CParamBridge* CParamGroupController::bridgeAt(int32_t i) const { return m_bridges[i]->resolve(); }

CParamGroupController::CParamGroupController() = default;

CParamGroupController::~CParamGroupController()
{
    releaseBridges();
    m_groupSelector.reset();
    m_interfaceClient.reset();
}

void CParamGroupController::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    QEL_EVENT_HANDLER_PARAMS(info, "copy-group-from", CParamGroupController, onCopyGroupFrom);
    QEL_EVENT_HANDLER(info, "group-change", CParamGroupController, onGroupChange);
    QEL_EVENT_HANDLER(info, "reset-group", CParamGroupController, onResetGroup);
}

void CParamGroupController::addBridge(CObject* owner, const CString& path)
{
    auto* target = new CTarget<CParamBridge*>();
    if (!target) return;
    target->init(owner, path);
    m_bridges.append(target);
}

void CParamGroupController::releaseBridges()
{
    // The list owns its targets, though not the bridges they point to. Clearing it afterwards
    // makes a second call harmless, as when the destructor runs after uninit().
    for (int32_t i = m_bridges.count() - 1; i >= 0; --i) delete m_bridges[i];
    m_bridges.clear();
}

CError* CParamGroupController::initChilds()
{
    if (CError* e = CObject::initChilds()) return QEL_PASS(e, getFullName());
    m_interfaceClient.init(this, CString(), CString(), nullptr, CString("interface-client"));
    m_interfaceClient.required = true;
    m_groupSelector.init(this, CString(), CString(), nullptr, CString("group-selector"));
    m_groupSelector.required = true;
    for (int i = 0; i < childCount(); ++i) {
        CObject* child = childAt(i);
        // A child with a "bridge" attribute adds that one bridge, and its "object" attribute is
        // then not read.
        const CString& bridge = child->getAttrString("bridge");
        if (!bridge.isEmpty()) {
            addBridge(child, bridge);
            continue;
        }
        const CString& object = child->getAttrString("object");
        if (object.isEmpty()) continue;
        // That controller must be built before this one to have its set already.
        auto* other = dynamic_cast<CParamGroupController*>(findObject(object));
        // Taking over its own list would append to m_bridges while the loop below walks it.
        if (!other || other == this) continue;
        // New targets are made from the same owner and path, because each controller deletes the
        // targets in its own list.
        for (CTarget<CParamBridge*>* t : other->m_bridges) addBridge(t->owner(), t->getPath());
    }
    return nullptr;
}

void CParamGroupController::uninit()
{
    releaseBridges();
    CObject::uninit();
}

CString CParamGroupController::groupName(CAudioInterfaceClient* client, int32_t group) const
{
    return client->getGroupName(group);
}

CError* CParamGroupController::onCopyGroupFrom(CAttrMap& params)
{
    CAudioInterfaceClient* client = m_interfaceClient.resolve();
    CParamGroupSelector* selector = m_groupSelector.resolve();
    if (!client || !selector) return nullptr;
    CString text = params.getString("text");
    // Only the part after the last semicolon counts: "Copy;3" gives 3, which is group index 2.
    // Text without a semicolon is used whole.
    const int at = text.findLast(CString(";"));
    if (at >= 0) text = CString::substring(text, at + 1);
    const int32_t source = text.toInt(0);
    const int32_t current = selector->getIndex();
    // The number counts from one and the selector's index from zero, hence the subtraction.
    // Copying a group onto itself ends here, before an undo record is opened.
    if (source <= 0 || source - 1 == current) return nullptr;

    CString title("Group ");
    title.append(groupName(client, source - 1));
    title.appendCStr(" to ");
    title.append(groupName(client, current));
    title.appendCStr(" copy");
    // With groups named A and B and the title "Filter", the result is "Group A to B copy
    // (Filter)".
    const CString& own = getAttrString("title");
    if (!own.isEmpty()) {
        title.appendCStr(" (");
        title.append(own);
        title.appendChar(')');
    }
    // Opened before any bridge changes a value, so that the changes can be recorded under one id.
    const int32_t undoId = client->createUndoData(title, false, -1);
    for (CTarget<CParamBridge*>* t : m_bridges)
        if (CParamBridge* bridge = t->resolve()) bridge->copyGroupValues(source - 1, current, undoId);
    // An id of -1 means there is no record to submit; the values have been copied all the same.
    if (undoId != -1) client->submitUndoData(undoId, CString());
    return nullptr;
}

CError* CParamGroupController::onResetGroup()
{
    CAudioInterfaceClient* client = m_interfaceClient.resolve();
    CParamGroupSelector* selector = m_groupSelector.resolve();
    if (!client || !selector) return nullptr;
    const int32_t current = selector->getIndex();
    const CString& own = getAttrString("title");
    CString title;
    // With the title "Filter" and group B this gives "Filter (B) reset"; without a title, "Group B
    // reset".
    if (!own.isEmpty()) {
        title = own;
        title.appendCStr(" (");
        title.append(groupName(client, current));
        title.appendCStr(") reset");
    } else {
        title.assignCStr("Group ");
        title.append(groupName(client, current));
        title.appendCStr(" reset");
    }
    const int32_t undoId = client->createUndoData(title, false, -1);
    for (CTarget<CParamBridge*>* t : m_bridges)
        if (CParamBridge* bridge = t->resolve()) bridge->resetValues(current, -1, undoId, false, false);
    if (undoId != -1) client->submitUndoData(undoId, CString());
    return nullptr;
}

// No group index is stored in this class, so there is nothing to refresh: copy and reset ask the
// selector when they run.
CError* CParamGroupController::onGroupChange() { return nullptr; }

}  // namespace qel
