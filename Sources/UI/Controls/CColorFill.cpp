/*
 * Copies the edited colour for drawing only when its change count or opacity differs, then fills
 * region 0.
 */
#include "UI/Controls/CColorFill.h"

namespace qel {

bool CColorFill::prepareDraw()
{
    if (m_drawColor.changeCount() != m_color.changeCount() || m_drawColor.opacity() != m_color.opacity())
        m_drawColor = m_color;
    return CView::prepareDraw();
}

void CColorFill::draw(CRenderJob& job) { fillRegion(job, 0, &m_drawColor, 255); }

}  // namespace qel
