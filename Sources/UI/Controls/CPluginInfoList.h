// One entry at a time of a fixed list of recommended plug-ins ("ui:plugin-infolist"): the
// entries are the children of its ".plugins" object (title, text, url), "sel-next" and
// "sel-prev" step through them with wrap-around, and the shown one is published as
// "current-title", "current-text" and "current-url" for the card's views to bind to.
// User-interface thread only.
#pragma once

#include "Core/CArray.h"
#include "UI/CView.h"

namespace qel {

class CPluginInfoList : public CView {
public:
    struct CEntry : CCheckedObject {
        CString text;
        CString title;
        CString url;
    };

    CPluginInfoList() = default;
    ~CPluginInfoList() override;

    CError* initChilds() override;
    virtual CError* onSelNext();
    virtual CError* onSelPrev();

    static void registerHandlers(CClassInfo* info);

    // Moves the current entry by `delta`, wrapping at both ends, and publishes it.
    CError* step(int32_t delta);

    int32_t currentIndex() const { return m_index; }
    int32_t entryCount() const { return m_entries.count(); }

private:
    int32_t m_index = -1;
    CArray<CEntry*, 8> m_entries;
};

}  // namespace qel
