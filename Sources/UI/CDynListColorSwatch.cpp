/*
 * Turns a swatch's index-to-colour map into image items. The target set up in init is resolved
 * anew on each getItems call, and an unresolved swatch leaves the list empty.
 */
#include "UI/CDynListColorSwatch.h"

#include "UI/CColorSwatch.h"

namespace qel {

CDynListColorSwatch::~CDynListColorSwatch() { m_swatch.reset(); }

CError* CDynListColorSwatch::init()
{
    if (CError* e = CDynListObject::init()) return QEL_PASS(e, getFullName());
    m_swatch.init(this, CString::empty(), CString::empty(), nullptr, CString("color-swatch"));
    m_swatch.required = true;
    return nullptr;
}

CString CDynListColorSwatch::colorItem(const CString& colorName)
{
    CString text("[IMG=is.button#Color:");
    text.append(colorName);
    text.appendCStr("]");
    return text;
}

void CDynListColorSwatch::getItems(int32_t listId, CStringArray& texts)
{
    CColorSwatch* swatch = m_swatch.resolve();
    if (!swatch) return;
    int32_t n = 0;
    for (auto& node : swatch->colorsByIndex()) {
        // The item number n runs without gaps, while the key is the colour's own index, so
        // consumers must read the slot value to identify a colour.
        itemSlot(listId, n++).value = node.key;
        texts.add(colorItem(node.value));
    }
}

}  // namespace qel
