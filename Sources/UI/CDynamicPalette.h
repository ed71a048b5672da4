// The window's palette of named colours ("ui.palette") that the views' colour tables are built
// from: named colours and a fallback for names it does not hold (schemes, gradients and their
// updates come with the colour objects). Set and looked up on the UI thread; render workers
// read the colours themselves.
#pragma once

#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Other/CColor.h"

namespace qel {

class CDynamicPalette : public CObject {
public:
    CDynamicPalette();
    ~CDynamicPalette() override;

    // The named colour; a name the palette does not hold logs "Color not found: '<name>'"
    // and gives the fallback colour. Never null. The position along a gradient is ignored
    // while the palette holds plain colours only.
    CColor* getColor(const CString& name, double position);
    // The colour of that name without the fallback and without a log line; null if absent.
    CColor* findColor(const CString& name) const;
    CColor* getFallbackColor() { return &m_fallback; }

    // Adds or replaces a colour; its address stays valid until the palette goes.
    void setColor(const CString& name, const CColor& color);

private:
    struct CEntry : CCheckedObject {
        CColor color;
    };
    CMap<CString, CEntry*> m_colors;
    CColor m_fallback;
};

}  // namespace qel
