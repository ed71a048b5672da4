// The ring of value labels a knob shows around itself while hovered ("ui:knob-labels"): a
// background picture on the knob and one caption per item of its "scale" value list, spread
// over 70 % of a circle about the knob's centre, with the knob's name over it; also the shade
// ramp of a knob's pointer colour. UI thread, except `draw`, which render workers run.
#pragma once

#include "Core/CArray.h"
#include "Core/CTarget.h"
#include "UI/Controls/CPicture.h"

namespace qel {

class CCaption;
class CColor;
class CValueList;

class CKnobLabels : public CPicture {
public:
    CKnobLabels() = default;
    ~CKnobLabels() override;

    CError* init() override;
    CError* initChilds() override;
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    void draw(CRenderJob& job) override;

    virtual CError* onScaleValuesChange();

    static void registerHandlers(CClassInfo* info);

    // Fills `color`'s 256 shades from one colour (channels 0..1, red, green, blue as the shade
    // table stores them): darker shades more saturated, the brightest brighter.
    static void buildKnobShadeRamp(CColor& color, double red, double green, double blue);

    CError* placeLabels();
    // Shows `title` in the font and colour given with its text's top-left at `text`'s (window
    // pixels), above the ring, and leaves out the labels that would fall on it: the knob's name
    // in the place of the caption the ring covers.
    CError* showName(const CString& title, const CString& font, const CString& color, const CViewRect& text);
    int32_t slotCount() const { return m_slots.count(); }
    CCaption* slot(int32_t i) const { return m_slots[i]; }

private:
    bool m_relabel = false;
    double m_centerX = 0.0;
    double m_centerY = 0.0;
    double m_radius = 0.0;
    bool m_smallCircles = false;
    CCaption* m_name = nullptr;
    CViewRect m_nameRect;
    uint64_t m_leftOut = 0;  // bit i: slot i is left out
    CArray<CCaption*, 8> m_slots;
    CTarget<CValueList*> m_scale;
};

}  // namespace qel
