/*
 * Walks the shared root's children and writes headings and notes straight into the text array.
 * Nothing is kept between calls, and the item slots are left alone, so the items carry text only.
 */
#include "UI/CDynListWhatsNew.h"

#include "Core/CSystem.h"

namespace qel {

void CDynListWhatsNew::getItems(int32_t, CStringArray& texts)
{
    // Clearing comes before the root check, so without a shared root the caller gets an empty list
    // rather than its old texts.
    texts.clear();
    const CObject* shared = CObject::sharedRoot();
    if (!shared) return;
    static const CString pattern("whatsnew*");
    for (int k = 0; k < shared->childCount(); ++k) {
        const CObject* entry = shared->childAt(k);
        if (!CSystem::matchWildcard(entry->getShortName(), pattern)) continue;
        if (k > 0) texts.addCStr(kSeparatorItem);
        // The reference points at the string just added to the array, so the heading is completed
        // before anything else is added.
        CString& heading = texts.addCStr("[B]Version ");
        heading.append(entry->getAttrString("version"));
        heading.appendCStr(", ");
        heading.append(entry->getAttrString("date"));
        heading.appendCStr("[/B]");
        for (int p = 0; p < entry->childCount(); ++p) {
            const CObject* paragraph = entry->childAt(p);
            // Notes sit two levels below the entry; the paragraph level between them adds no item.
            for (int n = 0; n < paragraph->childCount(); ++n) {
                CString& note = texts.addCStr("[IMG=is.button#DynListCircle:ListItemMarker] ");
                note.append(paragraph->childAt(n)->getAttrString("value"));
            }
        }
    }
}

}  // namespace qel
