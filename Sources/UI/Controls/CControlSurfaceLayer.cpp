#include "UI/Controls/CControlSurfaceLayer.h"

#include "UI/CColorSwatch.h"
#include "UI/CMinMax.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CControlSurface.h"

namespace qel {

namespace {

using CS = CControlSurfaceStructs;

// The children's names in the order of the layer record's parameter slots.
const char* const kParamNames[CS::kParamSlots] = {
    "ui-param-count", "ui-param-xy",  "ui-param-x",     "ui-param-y",     "ui-param-bw",
    "ui-param-dyn",   "ui-param-filter-mode", "ui-param-prev-filter-mode", "ui-param-sel",
    "ui-param-hover", "ui-param-reset", "ui-param-freeform-drawing", "ui-param-hide-points"};

}  // namespace

void CControlSurfaceLayer::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    QEL_ATTR_HANDLER(info, "base-point-num", CControlSurfaceLayer, attrBasePointNum);
    QEL_ATTR_HANDLER(info, "color", CControlSurfaceLayer, attrColor);
    QEL_ATTR_HANDLER(info, "color-swatch", CControlSurfaceLayer, attrColorSwatch);
    QEL_ATTR_HANDLER(info, "freeform-drawing-distance-threshold", CControlSurfaceLayer, attrFreeformDrawingDistanceThreshold);
    QEL_ATTR_HANDLER(info, "freeform-drawing-point-count", CControlSurfaceLayer, attrFreeformDrawingPointCount);
    QEL_ATTR_HANDLER(info, "is-balanced", CControlSurfaceLayer, attrIsBalanced);
    QEL_ATTR_HANDLER(info, "is-drag-segments", CControlSurfaceLayer, attrIsDragSegments);
    QEL_ATTR_HANDLER(info, "is-editable", CControlSurfaceLayer, attrIsEditable);
    QEL_ATTR_HANDLER(info, "is-fixed-x", CControlSurfaceLayer, attrIsFixedX);
    QEL_ATTR_HANDLER(info, "is-fixed-y", CControlSurfaceLayer, attrIsFixedY);
    QEL_ATTR_HANDLER(info, "is-hidden", CControlSurfaceLayer, attrIsHidden);
    QEL_ATTR_HANDLER(info, "is-sorted", CControlSurfaceLayer, attrIsSorted);
    QEL_ATTR_HANDLER(info, "is-vertical", CControlSurfaceLayer, attrIsVertical);
    QEL_ATTR_HANDLER(info, "linked-layer", CControlSurfaceLayer, attrLinkedLayer);
    QEL_ATTR_HANDLER(info, "kind", CControlSurfaceLayer, attrKind);
    QEL_ATTR_HANDLER(info, "min-distance", CControlSurfaceLayer, attrMinDistance);
    QEL_ATTR_HANDLER(info, "min-max-x", CControlSurfaceLayer, attrMinMaxX);
    QEL_ATTR_HANDLER(info, "min-max-y", CControlSurfaceLayer, attrMinMaxY);
    QEL_ATTR_HANDLER(info, "min-max-y-alt", CControlSurfaceLayer, attrMinMaxYAlt);
}

CError* CControlSurfaceLayer::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    if (CError* e = findObjectChecked(&m_surface, CString("^"))) return QEL_PASS(e, getFullName());
    m_layerIndex = m_surface->addLayer(getShortName());
    const CString& list = getAttrString("filter-mode-value-list");
    if (!list.isEmpty()) m_surface->setLayerFilterModeList(m_layerIndex, resolveFullName(list));
    return nullptr;
}

CError* CControlSurfaceLayer::initChilds()
{
    if (CError* e = CObject::initChilds()) return QEL_PASS(e, getFullName());
    if (CError* e = buildPoints()) return QEL_PASS(e, getFullName());
    return nullptr;
}

int32_t CControlSurfaceLayer::parseKind(const CString& text) const
{
    if (text == CString("anchor")) return CS::kKindAnchor;
    if (text == CString("point")) return CS::kKindPoint;
    return m_template.kind;
}

CError* CControlSurfaceLayer::buildPoints()
{
    if (!m_surface) return nullptr;
    const int32_t n = getAttrInt("point-count");
    const double step = n > 1 ? 1.0 / (n - 1) : 0.0;
    double pos = n < 2 ? 0.5 : 0.0;
    CArray<CS::CPoint, 8> points;
    for (int32_t i = 0; i < n; ++i, pos += step) {
        CS::CPoint p = m_template;
        const double spaced = m_balanced ? pos : 0.0;
        p.x = p.rawX = m_vertical ? spaced : 0.0;
        p.y = p.rawY = m_vertical ? 0.0 : spaced;
        points.append(p);
    }
    CS::CLayer* record = m_surface->layer(m_layerIndex);
    if (!record) return nullptr;
    record->pointTemplate = m_template;
    if (CError* e = m_surface->setPointCount(m_layerIndex, points.count())) return QEL_PASS(e, getFullName());
    m_surface->setPoints(m_layerIndex, points);
    return nullptr;
}

// ---- UI parameters ------------------------------------------------------------------------------------

void CControlSurfaceLayer::onUIParamRegister(CUIParam* param)
{
    const CString name = param->getShortName();
    for (int32_t i = 0; i < CS::kParamSlots; ++i)
        if (name == CString(kParamNames[i])) {
            if (m_surface) m_surface->setLayerParam(m_layerIndex, i, param);
            if (i == CS::kParamCount) m_countParam = param;
        }
}

void CControlSurfaceLayer::onUIParamActivate(CUIParam*)
{
    if (m_surface) m_surface->onLayerParamsActivated(m_layerIndex);
}

void CControlSurfaceLayer::onUIParamDeactivate(CUIParam*)
{
    if (m_surface) m_surface->onLayerParamsDeactivated(m_layerIndex);
}

CError* CControlSurfaceLayer::updateParamState(CUIParam* param, int32_t first, int32_t count)
{
    if (!m_surface) return nullptr;
    if (param == m_countParam) {
        if (CError* e = setAttrDouble(CString("point-count"), param->getValue(0)[0])) return QEL_PASS(e, getFullName());
        if (CError* e = buildPoints()) return QEL_PASS(e, getFullName());
    }
    if (CError* e = m_surface->onLayerParamChanged(m_layerIndex, param, first, count)) return QEL_PASS(e, getFullName());
    return m_surface->updateDrawnPoints();
}

// ---- Attributes ----------------------------------------------------------------------------------------

template <class T>
CError* CControlSurfaceLayer::rebuildWith(T& field, T value)
{
    if (field == value) return nullptr;
    field = value;
    return buildPoints();
}

CError* CControlSurfaceLayer::attrBasePointNum(CAttrValue& value)
{
    const CString text = value.getString();
    if (text.isEmpty()) return nullptr;
    return rebuildWith(m_template.baseChar, int32_t(text.charAt(0)));
}

CError* CControlSurfaceLayer::attrColor(CAttrValue& value) { return rebuildWith(m_template.colorIndex, value.getInt()); }

CError* CControlSurfaceLayer::attrColorSwatch(CAttrValue&)
{
    CColorSwatch* swatch = nullptr;
    if (CError* e = findObjectByAttr(&swatch, CString("color-swatch"), false)) return QEL_PASS(e, getFullName());
    if (m_surface && swatch) m_surface->setLayerColorSwatch(m_layerIndex, swatch);
    return nullptr;
}

CError* CControlSurfaceLayer::attrFreeformDrawingDistanceThreshold(CAttrValue& value)
{
    if (m_surface) m_surface->setLayerFreeformThreshold(m_layerIndex, value.getDouble());
    return nullptr;
}

CError* CControlSurfaceLayer::attrFreeformDrawingPointCount(CAttrValue& value)
{
    if (m_surface) m_surface->setLayerFreeformPointCount(m_layerIndex, value.getInt());
    return nullptr;
}

CError* CControlSurfaceLayer::attrIsBalanced(CAttrValue& value) { return rebuildWith(m_balanced, value.getBool()); }

CError* CControlSurfaceLayer::attrIsDragSegments(CAttrValue& value)
{
    if (m_surface) m_surface->setLayerDragSegments(m_layerIndex, value.getBool());
    return nullptr;
}

CError* CControlSurfaceLayer::attrIsEditable(CAttrValue& value)
{
    if (m_surface) m_surface->setLayerEditable(m_layerIndex, value.getBool());
    return nullptr;
}

CError* CControlSurfaceLayer::attrIsFixedX(CAttrValue& value) { return rebuildWith(m_template.fixedX, value.getBool()); }

CError* CControlSurfaceLayer::attrIsFixedY(CAttrValue& value) { return rebuildWith(m_template.fixedY, value.getBool()); }

CError* CControlSurfaceLayer::attrIsHidden(CAttrValue& value)
{
    if (m_surface) m_surface->setLayerShown(m_layerIndex, !value.getBool());
    return nullptr;
}

CError* CControlSurfaceLayer::attrIsSorted(CAttrValue& value)
{
    if (m_surface) m_surface->setLayerSorted(m_layerIndex, value.getBool());
    return nullptr;
}

CError* CControlSurfaceLayer::attrIsVertical(CAttrValue& value)
{
    m_vertical = value.getBool();
    if (m_surface) m_surface->setLayerVertical(m_layerIndex, m_vertical);
    return nullptr;
}

CError* CControlSurfaceLayer::attrLinkedLayer(CAttrValue& value)
{
    if (m_surface) m_surface->setLayerLinkedLayer(m_layerIndex, value.getString());
    return nullptr;
}

CError* CControlSurfaceLayer::attrKind(CAttrValue& value) { return rebuildWith(m_template.kind, parseKind(value.getString())); }

CError* CControlSurfaceLayer::attrMinDistance(CAttrValue& value)
{
    if (m_surface) m_surface->setLayerMinDistance(m_layerIndex, value.getDouble());
    return nullptr;
}

CError* CControlSurfaceLayer::bindRange(int32_t which, const char* attrName)
{
    CMinMax* range = nullptr;
    if (CError* e = findObjectByAttr(&range, CString(attrName), false)) return QEL_PASS(e, getFullName());
    if (m_surface && range) m_surface->setLayerRange(m_layerIndex, which, range->getFullName());
    return nullptr;
}

CError* CControlSurfaceLayer::attrMinMaxX(CAttrValue&) { return bindRange(0, "min-max-x"); }

CError* CControlSurfaceLayer::attrMinMaxY(CAttrValue&) { return bindRange(1, "min-max-y"); }

CError* CControlSurfaceLayer::attrMinMaxYAlt(CAttrValue&) { return bindRange(2, "min-max-y-alt"); }

}  // namespace qel
