// The sentence that tells when the user last asked for the version-check page
// ("ui:last-check-date"): "check" opens the page through the ".url-opener" child and stores
// today's date in the local application data; the title template's "%date%" shows it, and
// the view shows nothing before the first check. A check that cannot be made (no network, no
// opener, an opener that fails) leaves the date as it was and shows "title-offline" or
// "title-failed" instead. User-interface thread only.
#pragma once

#include "Core/CTarget.h"
#include "UI/CTextView.h"

namespace qel {

class CURLOpener;

class CLastCheckDate : public CTextView {
public:
    CLastCheckDate() = default;
    ~CLastCheckDate() override;

    CError* initChilds() override;
    virtual CError* onCheck();
    // Posted to the view itself when the opener it started ended in failure ("previous": the
    // date before the check).
    virtual CError* onCheckFailed(CAttrMap& params);

    static void registerHandlers(CClassInfo* info);

    // "Jun 3, 2025" from a ctime text ("Tue Jun  3 10:00:00 2025\n"); empty unless the text
    // has exactly five blank-separated pieces.
    static CString dateFromCtime(const char* text);
    // The template with every "%date%" replaced by `date`, left to right.
    static CString expand(const CString& tmpl, const CString& date);

    const CString& dateText() const { return m_date; }

private:
    CError* updateTitle();
    // Shows the text of the attribute `which` and keeps (or puts back) `date`.
    CError* showFailure(const char* which, const CString& date);

    CString m_date;
    CString m_template;
    CTarget<CURLOpener*> m_urlOpener;
};

}  // namespace qel
