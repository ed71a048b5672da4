/*
 * Sets up an owner from its object's attributes and direct children, and supplies the arithmetic
 * that folds several values into one. initOwner has parseComboMode turn the two mode names into
 * numbers, the same numbers combineValues takes as its mode, then attaches the listener children
 * with the channel lists it found.
 */
#include "UI/CLevelMeterListenerOwner.h"

#include <cmath>

#include "Core/CObject.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CValueList.h"

namespace qel {

int32_t CLevelMeterListenerOwner::parseComboMode(const CString& text)
{
    // The order must match ComboMode, because the index found is returned as the mode: "avg" gives
    // 3, which is kAvg.
    static const char* const kNames[] = {"sum", "max", "min", "avg", "rms"};
    for (int32_t i = 0; i < 5; ++i)
        if (text == kNames[i]) return i;
    return -1;
}

CError* CLevelMeterListenerOwner::initOwner(CObject* object)
{
    m_layoutChanged = true;
    const int32_t mode = parseComboMode(object->getAttrString("combo-mode"));
    if (mode < 0) return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CLevelMeterBase_init_InvalidComboMode Invalid combo mode.");
    const int32_t peakMode = parseComboMode(object->getAttrString("combo-mode-peak"));
    if (peakMode < 0)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CLevelMeterBase_init_InvalidComboModePeak Invalid peak combo mode.");
    // Stored once both names have parsed, so a bad name leaves the earlier modes in place.
    m_comboMode = mode;
    m_comboModePeak = peakMode;

    CValueList* channels = nullptr;
    CValueList* labels = nullptr;
    if (object->getAttrBool("use-channel-routing")) {
        if (CError* e = object->findObjectByAttr(&channels, CString("audio-channels-list"), false))
            return QEL_PASS(e, CString::empty());
        if (CError* e = object->findObjectByAttr(&labels, CString("audio-in-channel-labels"), false))
            return QEL_PASS(e, CString::empty());
    }
    // Emptied first so that a repeated call does not list a child twice.
    m_listeners.clear();
    for (int i = 0; i < object->childCount(); ++i) {
        auto* listener = dynamic_cast<CLevelMeterListener*>(object->childAt(i));
        if (!listener) continue;
        m_listeners.append(listener);
        // The append comes first, so count minus one is this listener's own position. Without
        // channel routing both lists are null.
        listener->attachToOwner(m_listeners.count() - 1, channels, labels);
    }
    return nullptr;
}

bool CLevelMeterListenerOwner::combineValues(const double* values, int32_t count, int32_t mode, double resetValue,
                                             double* out)
{
    // Returning here also keeps the average and RMS from dividing by zero.
    if (count <= 0) {
        *out = resetValue;
        return false;
    }
    double r = 0.0;
    switch (mode) {
        case kSum:
        case kAvg:
            for (int32_t i = 0; i < count; ++i) r += values[i];
            if (mode == kAvg) r /= count;
            break;
        case kMax:
            r = -1e15;
            for (int32_t i = 0; i < count; ++i)
                if (values[i] > r) r = values[i];
            break;
        case kMin:
            r = 1e15;
            for (int32_t i = 0; i < count; ++i)
                if (values[i] < r) r = values[i];
            break;
        case kRms:
            for (int32_t i = 0; i < count; ++i) r += values[i] * values[i];
            // For 3 and 4 this is the square root of 12.5, about 3.54.
            r = std::sqrt(r / count);
            break;
        default:
            break;
    }
    *out = r;
    return true;
}

}  // namespace qel
