/*
 * Turns the attributes of a parameter declaration into its description and stops with an error at
 * the first one it cannot use. The base class is initialised first, then size and type are read,
 * because the later steps depend on them. Default values come last, when converters, ranges, state
 * names and switches are already in the same description.
 */
#include "Audio/CAudioParamDef.h"

namespace qel {

CError* CAudioParamDef::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());

    CAudioParamInfo& info = m_info;
    info.elementSize = getAttrInt("element-size");
    if (info.elementSize < 1)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CAudioParamDef_init_InvalidElementSize Invalid element size %1 specified.",
                         getAttrString("element-size"));

    const CString& dataType = getAttrString("data-type");
    // Text other than these two words makes the parameter numeric, without an error.
    info.dataType = dataType == "string" ? CAudioParamInfo::kDataString
                    : dataType == "raw"  ? CAudioParamInfo::kDataRaw
                                         : CAudioParamInfo::kDataNumeric;
    // String and raw elements are a single table index, so size 1 passes and size 2 is refused.
    if (!info.isNumeric() && info.elementSize >= 2)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CAudioParamDef_init_ElementSizeStr Invalid element size %1 for non-float data specified.",
                         CString::fromInt(info.elementSize));

    // Persistent implies global and never storable; storable implies global.
    info.isSingleGroup = getAttrBool("is-single-group");
    info.isSingleElement = getAttrBool("is-single-element");
    info.isPersistent = getAttrBool("is-persistent");
    // Needs isPersistent from the line above: with persistent and storable both set, the result is
    // persistent, not storable, and global.
    info.isStorable = info.isPersistent ? false : getAttrBool("is-storable");
    info.isGlobal = (info.isPersistent || info.isStorable) ? true : getAttrBool("is-global");

    info.visualName = getAttrString("visual-name");
    info.fullName = getFullName();
    info.registryPath = getAttrString("param-registry");

    // "converter", then "converter2" .. "converterN". The first missing name already fails
    // the resolution below, so collecting stops there instead of growing the list to an
    // absurd element size.
    info.converterNames.clear();
    info.converters.clear();
    info.converterNames.add(getAttrString("converter"));
    // Size 3 with an empty "converter2" gives a list of two names, the second empty; that empty
    // name is what makes the resolution fail.
    for (int32_t k = 2; k <= info.elementSize && !info.converterNames[info.converterNames.count() - 1].isEmpty(); ++k) {
        CString attrName("converter");
        attrName.append(CString::fromInt(k));
        info.converterNames.add(getAttrString(attrName.cstr()));
    }
    if (CError* e = info.parseConverterNames()) return QEL_PASS(e, getFullName());
    if (CError* e = info.parseMinMaxValues(getAttrString("min-values"), getAttrString("max-values")))
        return QEL_PASS(e, getFullName());
    if (CError* e = info.parseStateNames(getAttrString("state-names"))) return QEL_PASS(e, getFullName());
    // Returns nothing: unreadable switches leave the parameter without them but do not fail init.
    readSwitches();

    if (CError* e = info.parseDefaultValues(getAttrString("def-values"))) return QEL_PASS(e, getFullName());
    // An entry takes its first values by walking these groups, so with none it would start with
    // nothing.
    if (info.defaultValues.groupCount == 0)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CAudioParamDef_init_NoDefValues No default values specified.");
    return nullptr;
}

void CAudioParamDef::readSwitches()
{
    CAudioParamInfo& info = m_info;
    info.switchValues.clear();
    info.switchNames.clear();
    const CString& valuesText = getAttrString("switch-values");
    if (valuesText.isEmpty()) return;

    CStringArray pieces;
    valuesText.split(',', pieces, true, true);
    for (int i = 0; i < pieces.count(); ++i) {
        bool ok = false;
        const double v = pieces[i].toDouble(&ok);
        // One unreadable piece and the parameter has no switches at all.
        if (!ok) {
            info.switchValues.clear();
            return;
        }
        info.switchValues.add(v);
    }
    if (info.switchValues.isEmpty()) return;
    // Names pair with values by position: values "0,1,2" with names "Off,On" leave the third name
    // empty.
    getAttrString("switch-names").split(',', info.switchNames, true, true);
    // Out of memory the values without a name are dropped with it.
    if (info.switchNames.count() < info.switchValues.count() && !info.switchNames.resize(info.switchValues.count()))
        info.switchValues.resize(info.switchNames.count());
}

}  // namespace qel
