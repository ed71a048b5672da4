/*
 * Holds the captions that a ruler's layout fills, owning each from addCaption until removeCaption
 * or the destructor deletes it; a frame first builds the glyphs in prepareDraw, and draw then only
 * walks the list.
 */
#include "UI/Controls/CRulerArea.h"

#include <new>

#include "UI/CCaptionText.h"
#include "UI/CViewColors.h"

namespace qel {

CRulerArea::~CRulerArea()
{
    for (int32_t i = m_captions.count() - 1; i >= 0; --i) delete caption(i);
}

CError* CRulerArea::init()
{
    if (CError* e = CView::init()) return QEL_PASS(e, getFullName());
    if (CViewColors* colors = getColors(); colors && !sharesColors())
        colors->setSlotPath(0, getAttrString("text-color"));
    return nullptr;
}

CCaptionText* CRulerArea::addCaption()
{
    auto* c = new (std::nothrow) CCaptionText;
    // A caption the list can't take is deleted at once, so null means that nothing was added.
    if (c && !m_captions.append(c)) {
        delete c;
        return nullptr;
    }
    return c;
}

void CRulerArea::removeCaption(int32_t index)
{
    if (index < 0 || index >= m_captions.count()) return;
    delete caption(index);
    m_captions.removeAt(index);
}

bool CRulerArea::prepareDraw()
{
    for (int32_t i = 0; i < m_captions.count(); ++i)
        if (!caption(i)->buildGlyphs()) return false;
    return true;
}

void CRulerArea::draw(CRenderJob& job)
{
    for (int32_t i = 0; i < m_captions.count(); ++i) caption(i)->drawGlyphs(job);
}

}  // namespace qel
