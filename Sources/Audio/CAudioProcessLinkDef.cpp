/*
 * Reads and checks the text attributes of a link declaration. Both ends are required and go
 * through one parser that splits the process name from the port. The state identifier and the
 * bypass list are optional; a bad state number can fail the declaration, while bad bypass entries
 * are dropped.
 */
#include "Audio/CAudioProcessLinkDef.h"

#include "Core/CError.h"
#include "Core/CStringArray.h"

namespace qel {

namespace {

// "name" or "name/port" of "src" (isSource) or "dst"; a negative, empty or unreadable port
// or an empty name fails with the attribute's message.
CError* parseEnd(const CString& text, bool isSource, const CString& owner, CString& name, int32_t& port)
{
    // "eq/1" gives the name "eq" and port 1, and "eq" alone means port 0. For "eq/" or "eq/x" the
    // fallback of -1 turns into the port error below.
    const int slash = text.findChar('/');
    name = slash < 0 ? text : CString::substring(text, 0, slash);
    port = slash < 0 ? 0 : CString::substring(text, slash + 1).toInt(-1);
    if (port < 0)
        return isSource ? QEL_ERROR(nullptr, owner,
                                    "@qelstr_CAudioProcessLinkDef_init_SrcPortError Invalid port in the 'src' attribute "
                                    "value '%1' specified.",
                                    text)
                        : QEL_ERROR(nullptr, owner,
                                    "@qelstr_CAudioProcessLinkDef_init_DstPortError Invalid port in the 'dst' attribute "
                                    "value '%1' specified.",
                                    text);
    // Reached only with a valid port, so "/2" reports the missing name but "/x" reports the port.
    if (name.isEmpty())
        return isSource ? QEL_ERROR(nullptr, owner,
                                    "@qelstr_CAudioProcessLinkDef_init_SrcNameError Invalid process in the 'src' "
                                    "attribute value '%1' specified.",
                                    text)
                        : QEL_ERROR(nullptr, owner,
                                    "@qelstr_CAudioProcessLinkDef_init_DstNameError Invalid process in the 'dst' "
                                    "attribute value '%1' specified.",
                                    text);
    return nullptr;
}

}  // namespace

CError* CAudioProcessLinkDef::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    const CString& src = getAttrString("src");
    const CString& dst = getAttrString("dst");
    if (src.isEmpty())
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CAudioProcessLinkDef_init_NoSrc No 'src' attribute defined.");
    if (dst.isEmpty())
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CAudioProcessLinkDef_init_NoDst No 'dst' attribute defined.");
    // The error already carries this declaration's full name, so it is returned as it is.
    if (CError* e = parseEnd(src, true, getFullName(), sourceName, sourcePort)) return e;
    if (CError* e = parseEnd(dst, false, getFullName(), destName, destPort)) return e;
    const CString& stateText = getAttrString("state-id");
    // A missing or unreadable text yields -1, the same as a link that always exists; only a number
    // below -1, such as "-2", is refused.
    stateId = stateText.toInt(-1);
    if (stateId < -1)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CAudioProcessLinkDef_init_StateError Invalid state identifier '%1' specified.",
                         stateText);
    CStringArray pieces;
    // The list is separated by spaces. "2 x -1 5" keeps 2 and 5, because pieces that are
    // unreadable or negative are skipped without an error.
    getAttrString("bypass-state-id").split(' ', pieces, true, true);
    for (int i = 0; i < pieces.count(); ++i) {
        bool ok = false;
        const int32_t id = pieces[i].toInt(-1, &ok);
        if (ok && id >= 0) bypassIds.append(id);
    }
    return nullptr;
}

}  // namespace qel
