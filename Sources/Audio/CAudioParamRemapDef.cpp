/*
 * Collects parameter name remappings in two parallel lists, where equal positions form a pair. The
 * attribute pair comes first, then the pairs parsed from the content children, and a declaration
 * that yields none is an error.
 */
#include "Audio/CAudioParamRemapDef.h"

#include "Core/CError.h"

namespace qel {

CError* CAudioParamRemapDef::initChilds()
{
    if (CError* e = CObject::initChilds()) return QEL_PASS(e, getFullName());
    const CString& orig = getAttrString("orig");
    const CString& target = getAttrString("new");
    // One attribute without the other is passed over here.
    if (!orig.isEmpty() && !target.isEmpty()) {
        m_orig.add(orig);
        m_new.add(target);
    }
    for (int i = 0; i < childCount(); ++i) {
        CObject* child = childAt(i);
        // A non-zero comparison means another tag, so that child is skipped.
        if (child->tag().compareCStr("content")) continue;
        const CString& value = child->getAttrString("value");
        if (value.isEmpty()) continue;
        if (CError* e = parseContent(value)) return QEL_PASS(e, getFullName());
    }
    if (m_orig.count() == 0)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CAudioParamRemapDef_init_NoRemaps No remappings defined.");
    return nullptr;
}

CError* CAudioParamRemapDef::parseContent(const CString& text)
{
    CStringArray pieces;
    // One ';' anywhere makes it the only separator, so "a = b; c = d" gives two pairs. Without it
    // blanks separate, and "a = b" fails at the piece "a".
    if (text.findChar(';') >= 0) {
        text.split(';', pieces, true, true);
    } else {
        // Without ';' the pairs are separated by blanks of any kind.
        CString spaced = CString::replaceChar(CString::replaceChar(CString::replaceChar(text, '\t', ' '), '\r', ' '),
                                              '\n', ' ');
        spaced.split(' ', pieces, true, true);
    }
    for (int i = 0; i < pieces.count(); ++i) {
        CStringArray parts;
        pieces[i].split('=', parts, false, true);
        // Exactly two parts are needed, so "a=b=c" fails as "a=" does.
        const CString from = parts.count() == 2 ? CString::trim(parts[0]) : CString();
        const CString to = parts.count() == 2 ? CString::trim(parts[1]) : CString();
        if (from.isEmpty() || to.isEmpty())
            return QEL_ERROR(nullptr, getFullName(),
                             "@qelstr_CAudioParamRemapDef_init_InvalidRemap Invalid remapping string '%1' defined.", text);
        m_orig.add(from);
        m_new.add(to);
    }
    return nullptr;
}

}  // namespace qel
