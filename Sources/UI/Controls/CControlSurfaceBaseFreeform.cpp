// Switching a layer between separate points and a dense freehand curve.
#include <cmath>

#include "UI/CCurveInterpolator.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CControlSurfaceBase.h"

namespace qel {

CError* CControlSurfaceBase::setFreeformDrawing(int32_t layerIndex, bool on)
{
    CLayer* l = layer(layerIndex);
    CUIParam* xy = l ? l->params[kParamXY] : nullptr;
    CUIParam* freeform = l ? l->params[kParamFreeform] : nullptr;
    // A layer without both parameters has no curve to switch.
    if (!xy || !freeform || l->freeformOn == on) return nullptr;
    l->freeformOn = on;
    queueAreaUpdate();
    if (m_selection) m_selection->clear(true);
    m_undo.addUIParam(xy);
    m_undo.addUIParam(freeform);
    CUIParamValue flag;
    flag[0] = on ? 1.0 : 0.0;
    if (CError* e = freeform->setValue(0, -1, flag)) return QEL_PASS(e, getFullName());
    int32_t count = 0, maximum = 0;
    if (CError* e = getPointCount(layerIndex, &count, &maximum, -1)) return QEL_PASS(e, getFullName());

    CUIParamValueArray rows;
    if (on) {
        const int32_t n = l->freeformPointCount;
        CDoubleArray xs, ys, out;
        xs.resize(count);
        ys.resize(count);
        out.resize(n);
        for (int32_t i = 0; i < count; ++i) {
            const CUIParamValue v = xy->getNormalizedValue(i);
            xs[i] = v[0];
            ys[i] = v[1];
        }
        CCurveInterpolator spline;
        spline.init(n, false, 0.5);
        spline.resample(xs.data(), ys.data(), count, out.data(), n, 0.0);
        for (int32_t j = 0; j < n; ++j) {
            CUIParamValue v;
            v[0] = n > 1 ? double(j) / (n - 1) : 0.0;
            v[1] = out[j];
            rows.append(v);
        }
    } else {
        for (int32_t i = 0; i < count; ++i) rows.append(xy->getNormalizedValue(i));
        // Drops every point nearer than the threshold to the chord of its neighbours; equal
        // neighbours measure no distance (NaN) and keep the point between them.
        int32_t i = 0;
        while (i + 2 < rows.count()) {
            const CUIParamValue &a = rows[i], &b = rows[i + 1], &c = rows[i + 2];
            const double dx = c[0] - a[0], dy = c[1] - a[1], w = dx * dx + dy * dy;
            const double dist = std::sqrt(w) * std::fabs(((a[1] - b[1]) * dx - (a[0] - b[0]) * dy) / w);
            if (l->freeformThreshold > dist)
                rows.removeAt(i + 1);
            else
                ++i;
        }
    }
    if (CError* e = xy->setNormalizedRows(0, rows.count(), rows, true, -1)) return QEL_PASS(e, getFullName());
    m_undo.submit(CString("Freeform drawing mode toggle"));
    return nullptr;
}

}  // namespace qel
