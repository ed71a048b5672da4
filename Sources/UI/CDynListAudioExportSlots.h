// The visualisation export slots as a dynamic list ("ui:dynlist-audio-export-slots"): for
// exporting, free slots by number and taken ones by name, not available; for importing,
// "---" and the taken slots with their names and colour marks. Refreshes when the exchange
// reports new slot names. User-interface thread only.
#pragma once

#include "Core/CTarget.h"
#include "UI/CDynListAudio.h"

namespace qel {

class CColorSwatch;
class CVizExchange;

class CDynListAudioExportSlots : public CDynListAudio {
public:
    static constexpr int32_t kExportSlotParam = 0;

    CDynListAudioExportSlots() = default;
    ~CDynListAudioExportSlots() override;

    CError* init() override;
    static void registerHandlers(CClassInfo* info);

    virtual CError* onUpdateSlotNames();
    void getItems(int32_t listId, CStringArray& texts) override;

    // A slot entry is "name`opt1=N`opt2=N", either option optional: the name, and the options
    // (-1 when absent or unreadable). Either output may be null.
    static void getSlotInfo(const CVizExchange* exchange, int32_t slotIndex, CString& name, int32_t* opt1,
                            int32_t* opt2);
    static void parseSlotEntry(const CString& entry, CString& name, int32_t* opt1, int32_t* opt2);

    bool isImport() const { return m_import; }

private:
    CTarget<CColorSwatch*> m_swatch;
    bool m_import = false;
    CTarget<CVizExchange*> m_exchange;
};

}  // namespace qel
