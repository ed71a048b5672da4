/*
 * Builds list items from the value range of one UI parameter and the slot names held by the
 * exchange. init declares the parameter slot and subscribes to name changes, which come back
 * through onUpdateSlotNames as a list refresh. getItems yields nothing until that parameter is
 * active, then walks its range and lets parseSlotEntry separate each name from its options.
 */
#include "UI/CDynListAudioExportSlots.h"

#include "Audio/CVizExchange.h"
#include "UI/CColorSwatch.h"
#include "UI/CUIParam.h"
#include "UI/CViewNumbers.h"

namespace qel {

CDynListAudioExportSlots::~CDynListAudioExportSlots()
{
    m_swatch.reset();
    m_exchange.reset();
}

void CDynListAudioExportSlots::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    QEL_EVENT_HANDLER(info, "update-slot-names", CDynListAudioExportSlots, onUpdateSlotNames);
}

CError* CDynListAudioExportSlots::init()
{
    if (CError* e = CDynListAudio::init()) return QEL_PASS(e, getFullName());
    m_swatch.init(this, CString::empty(), CString::empty(), nullptr, CString("color-swatch"));
    m_swatch.required = true;
    m_import = getAttrBool("is-import");
    m_exchange.init(this, CString("ui.viz-exchange"));
    m_exchange.required = true;
    // The exchange's event is delivered under the name that registerHandlers binds to
    // onUpdateSlotNames; the two strings must stay equal.
    m_exchange.listenEvent(CString("export-slot-names-changed"), CString("update-slot-names"));
    // The base class starts out ready. The slot added below is still inactive, so readiness is
    // withdrawn here until setParamActive recomputes it.
    setReady(false);
    CParamSlot& slot = addParamSlot(kExportSlotParam);
    slot.name = "ui-param-export-slot";
    slot.countsForReady = true;
    slot.required = true;
    return nullptr;
}

CError* CDynListAudioExportSlots::onUpdateSlotNames()
{
    if (CError* e = notifyListUpdated()) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CDynListAudioExportSlots::parseSlotEntry(const CString& entry, CString& name, int32_t* opt1, int32_t* opt2)
{
    // Setting the defaults first means an entry without options keeps its whole text as the name
    // and gives -1 for both numbers.
    name = entry;
    if (opt1) *opt1 = -1;
    if (opt2) *opt2 = -1;
    CStringArray parts;
    entry.split('`', parts, false, true);
    if (parts.count() < 2) return;
    name = parts[0];
    static const CString kOpt1("opt1="), kOpt2("opt2=");
    for (int i = 1; i < parts.count(); ++i) {
        // Both prefixes are five characters long, which fixes the cut. "Lead`opt1=3`opt2=x" gives
        // the name "Lead", 3 for opt1 and -1 for opt2, as x is no number.
        const CString head = CString::substring(parts[i], 0, 5);
        int32_t* out = head == kOpt1 ? opt1 : head == kOpt2 ? opt2 : nullptr;
        if (out) *out = CString::substring(parts[i], 5).toInt(-1);
    }
}

void CDynListAudioExportSlots::getSlotInfo(const CVizExchange* exchange, int32_t slotIndex, CString& name, int32_t* opt1,
                                           int32_t* opt2)
{
    parseSlotEntry(exchange ? exchange->getExportSlotName(slotIndex) : CString(), name, opt1, opt2);
}

void CDynListAudioExportSlots::getItems(int32_t listId, CStringArray& texts)
{
    const CParamSlot* slot = findParamSlot(kExportSlotParam);
    if (!isReady() || !slot || !slot->active || !slot->param) return;
    const int32_t lo = int32_t(roundHalfAway(slot->param->getMinValue(0)));
    const int32_t hi = int32_t(roundHalfAway(slot->param->getMaxValue(0)));
    if (lo > hi) return;
    CVizExchange* exchange = m_exchange.resolve();
    CColorSwatch* swatch = nullptr;
    int32_t item = 0;
    for (int32_t v = lo; v <= hi; ++v) {
        if (v == 0) {
            itemSlot(listId, item++).value = 0;
            texts.addCStr("---");
            continue;
        }
        // Parameter values number the slots from 1 and the exchange from 0, so value 1 reads slot
        // 0.
        const CString entry = exchange ? exchange->getExportSlotName(v - 1) : CString();
        // Skipping before item advances keeps item numbers contiguous: importing over 0 to 3 with
        // value 2 unnamed puts values 0, 1 and 3 at items 0, 1 and 2.
        if (entry.isEmpty() && m_import) continue;
        CItemSlot& itemData = itemSlot(listId, item++);
        itemData.value = v;
        if (entry.isEmpty() || (isCompactItems() && !m_import)) {
            texts.add(CString::fromInt(v));
            continue;
        }
        // Another instance exports there already.
        if (!m_import) itemData.notAvailable = true;
        CString name;
        int32_t opt1 = -1;
        parseSlotEntry(entry, name, &opt1, nullptr);
        if (opt1 >= 0) {
            // The swatch is looked up when the first coloured entry turns up, so lists without
            // colours never resolve it.
            if (!swatch) swatch = m_swatch.resolve();
            name.appendCStr(" [IMG=is.button#Color:");
            if (swatch) name.append(swatch->colorName(opt1));
            name.appendCStr("]");
        }
        texts.add(name);
    }
}

}  // namespace qel
