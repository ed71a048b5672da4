/*
 * Routes registration, presence and value changes of UI parameters to the object that follows
 * them, in one of two modes. Until a slot is declared, calls go straight to the virtual hooks.
 * After that, a registering child is matched to a slot by full name, and value changes reach
 * onIndexedUIParamUpdate only while the activity computed over the required slots holds. Slots
 * must be declared before the children register, since a child that matches none is traced but not
 * kept.
 */
#include "UI/CUIParamUpdateHandler.h"

#include <cstdarg>
#include <cstdio>

#include "Core/CConsole.h"
#include "Core/CObject.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CView.h"

namespace qel {

void CUIParamUpdateHandler::onUIParamRegister(CUIParam*) {}

void CUIParamUpdateHandler::onUIParamActivate(CUIParam*) {}

void CUIParamUpdateHandler::onUIParamDeactivate(CUIParam*) {}

CError* CUIParamUpdateHandler::updateParamState(CUIParam*, int32_t, int32_t) { return nullptr; }

CError* CUIParamUpdateHandler::onIndexedUIParamUpdate(const CUpdate&) { return nullptr; }

CError* CUIParamUpdateHandler::onUIParamActivityChange(bool) { return nullptr; }

// A cross cast: this class is no CObject itself, so the result is null unless the derived class
// also inherits one.
CObject* CUIParamUpdateHandler::handlerObject() { return dynamic_cast<CObject*>(this); }

void CUIParamUpdateHandler::trace(const char* format, ...) const
{
    if (!m_trace) return;
    char line[1024];
    va_list args;
    va_start(args, format);
    // Text beyond 1023 characters is cut, which leaves room for the terminator.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    CConsole::print(line);
}

CUIParam* CUIParamUpdateHandler::slotParam(int32_t slot) const
{
    auto* node = m_slots.find(slot);
    return node ? node->value.param : nullptr;
}

int32_t CUIParamUpdateHandler::addUIParam(const CString& path, bool required)
{
    m_indexed = true;
    const int32_t index = m_slotCount;
    CSlot& slot = m_slots[index];
    slot.required = required;
    // Kept as given and resolved against the handler's full name only when a child registers.
    slot.path = path;
    CString narrow;
    narrow.toNarrow(path);
    trace("registerUIParam %i %s", int(index), narrow.cstr());
    ++m_slotCount;
    return index;
}

CError* CUIParamUpdateHandler::registerUIParam(CUIParam* param)
{
    if (!m_indexed) {
        onUIParamRegister(param);
        return nullptr;
    }
    CObject* self = handlerObject();
    if (!self) return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CUIParamUpdateHandler_registerUIParam_NotObject Not an object.");
    for (auto& node : m_slots) {
        if (self->resolveFullName(node.value.path) != param->getFullName()) continue;
        node.value.param = param;
        CString narrow;
        narrow.toNarrow(node.value.path);
        trace("performRegisterUIParam %i %s %p", int(node.key), narrow.cstr(), static_cast<void*>(param));
        if (CError* e = checkUIParamActivity()) return QEL_PASS(e, self->getFullName());
        return nullptr;
    }
    CString narrow;
    narrow.toNarrow(param->getFullName());
    trace("performRegisterUIParam NOT HANDLED %s", narrow.cstr());
    return nullptr;
}

void CUIParamUpdateHandler::unregisterUIParam(CUIParam* param)
{
    // The slot keeps its path, so a parameter that registers later under the same full name is
    // bound again.
    for (auto& node : m_slots)
        if (node.value.param == param) node.value.param = nullptr;
}

CError* CUIParamUpdateHandler::checkUIParamActivity()
{
    // A UI parameter asked for its activity may report a change at once, which runs this
    // check again from inside the loops below: nothing here holds state across that call
    // but the map, which only a declaration changes.
    const bool wasActive = m_active;
    // Starts from true, so a handler whose slots are all optional counts as active. One required
    // slot that is inactive, or absent without absence being allowed, turns it off.
    m_active = true;
    for (auto& node : m_slots) {
        if (!node.value.required) continue;
        CUIParam* param = node.value.param;
        const bool active = param ? param->isActive() : m_absentAllowed;
        if (!active) {
            CString narrow;
            narrow.toNarrow(node.value.path);
            trace("param %s is absent or inactive", narrow.cstr());
            m_active = false;
            break;
        }
    }

    CObject* self = handlerObject();
    if (m_disableWhenAbsent || m_disableWhenInactive) {
        auto* view = dynamic_cast<CView*>(this);
        // Starts from the view's own "is-disabled" attribute, so a view disabled by it stays
        // disabled whatever the parameters report.
        bool disabled = view ? view->getAttrBool("is-disabled") : false;
        for (auto& node : m_slots) {
            if (disabled) break;
            if (!node.value.required) continue;
            CUIParam* param = node.value.param;
            if (!param) {
                if (m_absentAllowed) continue;
                if (m_disableWhenAbsent) disabled = true;
                continue;
            }
            if (m_disableWhenInactive && !param->isActive()) {
                CString narrow;
                narrow.toNarrow(param->bridge() ? param->bridge()->getFullName() : CString::empty());
                trace("param %s is inactive", narrow.cstr());
                disabled = true;
            }
        }
        trace("checkUIParamActivity active=%i disable=%i", int(m_active), int(disabled));
        if (view) {
            if (CError* e = view->setDisabled(disabled)) return QEL_PASS(e, view->getFullName());
        }
    }
    // Reported only when the result differs from the one before, and after setDisabled, so the
    // hook runs with the view's state already updated.
    if (m_active != wasActive) {
        if (CError* e = onUIParamActivityChange(m_active)) return QEL_PASS(e, self ? self->getFullName() : CString::empty());
    }
    return nullptr;
}

CError* CUIParamUpdateHandler::notifyUIParamActivate(CUIParam* param)
{
    if (!m_indexed) {
        onUIParamActivate(param);
        return nullptr;
    }
    return checkUIParamActivity();
}

CError* CUIParamUpdateHandler::notifyUIParamDeactivate(CUIParam* param)
{
    if (!m_indexed) {
        onUIParamDeactivate(param);
        return nullptr;
    }
    return checkUIParamActivity();
}

CError* CUIParamUpdateHandler::handleUIParam(CUIParam* param, int32_t first, int32_t count)
{
    CObject* self = handlerObject();
    const CString& name = self ? self->getFullName() : CString::empty();
    if (!m_indexed) {
        if (CError* e = updateParamState(param, first, count)) return QEL_PASS(e, name);
        return nullptr;
    }
    // Activity is recomputed before the values are passed on: when this change finds the last
    // required parameter active, onUIParamActivityChange(true) runs first and the update follows.
    if (CError* e = checkUIParamActivity()) return QEL_PASS(e, name);
    trace("handleUIParam active=%i", int(m_active));
    // A change that arrives while inactive is dropped and not replayed from here, so a handler
    // that needs current values has to read them once it is told that it is active.
    if (!m_active) return nullptr;
    for (auto& node : m_slots) {
        if (node.value.param != param) continue;
        CUpdate update;
        update.first = first;
        update.count = count;
        update.param = param;
        update.slot = node.key;
        if (CError* e = onIndexedUIParamUpdate(update)) return QEL_PASS(e, name);
        return nullptr;
    }
    return nullptr;
}

}  // namespace qel
