#include "UI/Controls/CSelectorScale.h"

#include <cmath>

#include "Core/CSharedAttribute.h"
#include "Core/QelMath.h"
#include "UI/CEditorHost.h"
#include "UI/CValueList.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CButton.h"

namespace qel {

CSelectorScale::~CSelectorScale()
{
    m_shared2.reset();
    m_shared.reset();
    m_button.reset();
}

void CSelectorScale::registerHandlers(CClassInfo* info)
{
    CView::registerHandlers(info);
    QEL_VIEW_ATTR_HANDLER(info, "scale", CSelectorScale, attrScale);
    QEL_VIEW_ATTR_HANDLER(info, "scale2", CSelectorScale, attrScale2);
    QEL_VIEW_ATTR_HANDLER(info, "scale-usesr", CSelectorScale, attrScaleUsesr);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "select-scale", CSelectorScale, onSelectScale);
}

CError* CSelectorScale::init()
{
    if (CError* e = CView::init()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelectorScale::initChilds()
{
    if (CError* e = CView::initChilds()) return QEL_PASS(e, getFullName());
    m_button.init(this, CString(), CString(), nullptr, CString("dropdown-button-path"));
    m_shared.init(this, CString(), CString(), nullptr, CString("shared-attribute"));
    m_shared2.init(this, CString(), CString(), nullptr, CString("shared-attribute2"));
    if (CError* e = updateTitle()) return QEL_PASS(e, getFullName());
    if (CError* e = updateSteps()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelectorScale::attrScale(CAttrValue&)
{
    if (CError* e = updateTitle()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelectorScale::attrScale2(CAttrValue&)
{
    if (CError* e = updateTitle()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelectorScale::attrScaleUsesr(CAttrValue&)
{
    if (CError* e = updateTitle()) return QEL_PASS(e, getFullName());
    if (CError* e = applyScale(getAttrDouble("scale"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

CString CSelectorScale::percentTitle(double scale)
{
    CString title = CString::fromInt(int32_t(roundHalfAway(scale * 100.0)));
    title.append("%");
    return title;
}

bool CSelectorScale::parseStep(const CString& text, double* scale)
{
    CStringArray parts;
    text.split(';', parts, false, true);
    if (parts.count() != 2) return false;
    bool ok = false;
    const double value = strToDouble(parts[1].cstr(), &ok);
    // A step that is no positive number would make the editor unusable: it is ignored.
    if (!ok || !(value > 0.0) || !std::isfinite(value)) return false;
    *scale = value;
    return true;
}

CError* CSelectorScale::updateTitle()
{
    CButton* button = m_button.resolve();
    if (!button) return nullptr;
    const CString title = percentTitle(getAttrDouble("scale"));
    if (CError* e = button->setAttr(CString("title"), title, true)) return QEL_PASS(e, getFullName());
    auto* list = dynamic_cast<CValueList*>(findObject(CString(".ui-scale-titles")));
    if (!list) return nullptr;
    for (int32_t i = 0; i < list->count(); ++i) {
        const CString& item = list->entries()[i];
        const int at = item.findLast(CString(";"));
        if (at < 0 || !(CString::substring(item, 0, at) == title)) continue;
        if (CError* e = button->setAttrInt(CString("selected-item"), i)) return QEL_PASS(e, getFullName());
        break;
    }
    return nullptr;
}

CError* CSelectorScale::onSelectScale(CAttrMap& params)
{
    double scale = 0.0;
    if (!parseStep(params.getString("text"), &scale)) return nullptr;
    if (CError* e = applyScale(scale)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelectorScale::rescaleWindows(int32_t mode)
{
    CWindowSharedData* shared = getWindowSharedData();
    if (!shared) return nullptr;
    CAttrMap params;
    params.setInt("mode", mode);
    // A copy: a window may close while it rescales.
    const CStringArray names(shared->getWindows());
    for (int32_t i = 0; i < names.count(); ++i) {
        auto* window = dynamic_cast<CWindowRenderer*>(findObject(names[i]));
        if (!window || window->isClosing()) continue;
        if (CError* e = window->runEvent(CString("update-window-scale"), params)) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

CError* CSelectorScale::setNote(const CString& text)
{
    const CString& path = getAttrString("note-path");
    CObject* note = path.isEmpty() ? nullptr : findObject(path);
    if (!note || note->getAttrString("title") == text) return nullptr;
    if (CError* e = note->setAttr(CString("title"), text, true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelectorScale::updateSteps()
{
    CEditorHost* host = CWindowRenderer::editorHostOf(this);
    bool anyRefused = false;
    for (int32_t i = 0; i < childCount(); ++i) {
        auto* step = dynamic_cast<CButton*>(childAt(i));
        CObject* value = step ? step->findObject(CString(".params.p")) : nullptr;
        double scale = 0.0;
        if (!value || !parseStep(value->getAttrString("value"), &scale)) continue;
        const bool offered = !host || host->fitsScreen(scale);
        anyRefused |= !offered;
        if (step->getAttrBool("is-disabled") == !offered) continue;
        if (CError* e = step->setAttrInt(CString("is-disabled"), offered ? 0 : 1)) return QEL_PASS(e, getFullName());
    }
    if (CError* e = setNote(anyRefused ? CString("Larger scales do not fit on this screen.") : CString()))
        return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelectorScale::applyScale(double scale)
{
    CSharedAttribute* shared = m_shared.resolve();
    if (!shared || !m_shared2.resolve()) return nullptr;
    if (!(scale > 0.0) || !std::isfinite(scale)) return nullptr;
    const double visual = root() ? root()->getAttrDouble("VisualScale") : 0.0;
    const bool hostScaled = std::fabs(visual) > std::ldexp(std::fabs(visual), -52);
    CEditorHost* host = hostScaled ? CWindowRenderer::editorHostOf(this) : nullptr;
    // The editor never grows past its screen; the step was not offered.
    if (host && !host->fitsScreen(scale)) return updateSteps();
    if (!hostScaled || host)
        if (CError* e = rescaleWindows(1)) return QEL_PASS(e, getFullName());
    if (CError* e = shared->setValue(CWindowRenderer::uiScaleText(scale))) return QEL_PASS(e, getFullName());
    if (hostScaled && !(host && host->applyScale(scale))) {
        // The host keeps the editor's size: the scale comes with the next opening.
        CString note = percentTitle(scale);
        note.append(" applies when the editor is opened again: the host keeps its size.");
        return setNote(note);
    }
    if (CError* e = rescaleWindows(2)) return QEL_PASS(e, getFullName());
    if (CError* e = updateSteps()) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
