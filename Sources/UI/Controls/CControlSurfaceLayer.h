// One layer of points of a control surface ("ui:control-surface-layer"), declared as the
// surface's child: registers its record with the surface, passes its attributes on, builds the
// initial point list from its point template and forwards every change of its UI parameter
// children ("ui-param-x", "ui-param-count" and so on) to the surface. UI thread only.
#pragma once

#include "Core/CObject.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/Controls/CControlSurfaceStructs.h"

namespace qel {

class CControlSurface;

class CControlSurfaceLayer : public CObject, public CUIParamUpdateHandler {
public:
    using CObject::operator new;
    using CObject::operator delete;

    CControlSurfaceLayer() = default;
    ~CControlSurfaceLayer() override = default;

    CError* init() override;
    CError* initChilds() override;

    void onUIParamRegister(CUIParam* param) override;
    void onUIParamActivate(CUIParam* param) override;
    void onUIParamDeactivate(CUIParam* param) override;
    CError* updateParamState(CUIParam* param, int32_t first, int32_t count) override;

    virtual CError* attrBasePointNum(CAttrValue& value);
    virtual CError* attrColor(CAttrValue& value);
    virtual CError* attrColorSwatch(CAttrValue& value);
    virtual CError* attrFreeformDrawingDistanceThreshold(CAttrValue& value);
    virtual CError* attrFreeformDrawingPointCount(CAttrValue& value);
    virtual CError* attrIsBalanced(CAttrValue& value);
    virtual CError* attrIsDragSegments(CAttrValue& value);
    virtual CError* attrIsEditable(CAttrValue& value);
    virtual CError* attrIsFixedX(CAttrValue& value);
    virtual CError* attrIsFixedY(CAttrValue& value);
    virtual CError* attrIsHidden(CAttrValue& value);
    virtual CError* attrIsSorted(CAttrValue& value);
    virtual CError* attrIsVertical(CAttrValue& value);
    virtual CError* attrLinkedLayer(CAttrValue& value);
    virtual CError* attrKind(CAttrValue& value);
    virtual CError* attrMinDistance(CAttrValue& value);
    virtual CError* attrMinMaxX(CAttrValue& value);
    virtual CError* attrMinMaxY(CAttrValue& value);
    virtual CError* attrMinMaxYAlt(CAttrValue& value);

    static void registerHandlers(CClassInfo* info);

    // Rebuilds the layer's point list from "point-count" or the "ui:cs-point" children.
    CError* buildPoints();
    // "anchor" 3, "point" 0, anything else the template's kind.
    int32_t parseKind(const CString& text) const;

    int32_t layerIndex() const { return m_layerIndex; }
    CControlSurface* surface() const { return m_surface; }
    const CControlSurfaceStructs::CPoint& pointTemplate() const { return m_template; }

private:
    // Stores a template field and rebuilds when it changed.
    template <class T>
    CError* rebuildWith(T& field, T value);
    CError* bindRange(int32_t which, const char* attrName);

    CControlSurfaceStructs::CPoint m_template;
    CControlSurface* m_surface = nullptr;
    bool m_balanced = false;
    bool m_vertical = false;
    int32_t m_layerIndex = -1;
    CUIParam* m_countParam = nullptr;
};

}  // namespace qel
