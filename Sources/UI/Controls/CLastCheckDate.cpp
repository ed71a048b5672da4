/*
 * Opens a page on request and shows the date of the last request in a text template. onCheck
 * records the date as soon as the opener has started, and hands the opener a small record with the
 * former date. If the opener later ends in failure, onOpenerEnded sends "check-failed" back to the
 * view, and onCheckFailed restores that date through showFailure.
 */
#include "UI/Controls/CLastCheckDate.h"

#include <ctime>
#include <new>

#include "Core/CAppData.h"
#include "Core/CListenerRegistry.h"
#include "UI/CURLOpener.h"

namespace qel {

namespace {

const char* const kDateItem = "last-check-date";

// A check whose opener still runs: where to say that it failed.
struct CPendingCheck {
    // The view is named by tree and path, not by pointer, because it may be gone when the opener
    // ends.
    int32_t treeId;
    CString view;
    CString previous;
};

void onOpenerEnded(void* user, int32_t status)
{
    auto* check = static_cast<CPendingCheck*>(user);
    // Nothing is known of an opener reaped elsewhere: no failure is claimed.
    if (status > 0 || status == CDesktopLauncher::kKilled) {
        // Lookup and dispatch share one lock, which is released before the error is reported.
        CAttrMap params;
        params.setText("previous", check->previous);
        CListenerRegistry::lockTrees();
        CError* e = nullptr;
        // A view closed meanwhile hears nothing.
        if (CListenerRegistry* tree = CListenerRegistry::findTree(check->treeId))
            e = tree->dispatch(check->view, CString("check-failed"), params, true);
        CListenerRegistry::unlockTrees();
        CError::report(e);
    }
    delete check;
}

}  // namespace

CLastCheckDate::~CLastCheckDate() { m_urlOpener.reset(); }

void CLastCheckDate::registerHandlers(CClassInfo* info)
{
    CTextView::registerHandlers(info);
    QEL_VIEW_EVENT_HANDLER(info, "check", CLastCheckDate, onCheck);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "check-failed", CLastCheckDate, onCheckFailed);
}

CError* CLastCheckDate::initChilds()
{
    if (CError* e = CTextView::initChilds()) return QEL_PASS(e, getFullName());
    m_urlOpener.init(this, CString(".url-opener"));
    m_urlOpener.required = true;
    // The template must be read before updateTitle, which overwrites the same "title" attribute.
    m_template = getAttrString("title");
    m_date = CAppData::getString(CAppData::local(), CString(kDateItem), CString());
    listenObject(getFullName(), CString("check-failed"), CString("check-failed"));
    if (CError* e = updateTitle()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CString CLastCheckDate::dateFromCtime(const char* text)
{
    CStringArray pieces;
    CString(text ? text : "").split(' ', pieces, true, true);
    if (pieces.count() != 5) return CString();
    CString date(pieces[1]);
    date.append(" ");
    // Going through an integer drops any padding of the day; the year piece below is trimmed of
    // ctime's line end.
    date.append(CString::fromInt(CString::trim(pieces[2]).toInt(0)));
    date.append(", ");
    date.append(CString::trim(pieces[4]));
    return date;
}

CString CLastCheckDate::expand(const CString& tmpl, const CString& date)
{
    CString out(tmpl);
    const CString placeholder("%date%");
    // The search resumes behind the inserted text: in "Last: %date%" an 11-character date goes in
    // at 6 and the search continues at 17. A date that itself held the placeholder could not loop
    // forever.
    for (int at = out.find(placeholder); at >= 0; at = out.find(placeholder, at + date.length()))
        out.replace(at, placeholder.length(), date);
    return out;
}

CError* CLastCheckDate::updateTitle()
{
    const CString title = m_date.isEmpty() ? CString() : expand(m_template, m_date);
    if (CError* e = setAttr(CString("title"), title, true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CLastCheckDate::showFailure(const char* which, const CString& date)
{
    // onCheck passes m_date itself, so nothing is stored then; a restored earlier date differs and
    // is written back.
    if (!(date == m_date)) {
        m_date = date;
        CError::report(CAppData::setString(CAppData::local(), CString(kDateItem), m_date, this));
    }
    if (CError* e = setAttr(CString("title"), getAttrString(which), true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CLastCheckDate::onCheckFailed(CAttrMap& params)
{
    if (CError* e = showFailure("title-failed", params.getString("previous"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CLastCheckDate::onCheck()
{
    // A page that cannot load checks nothing.
    if (!CDesktopLauncher::isOnline()) return showFailure("title-offline", m_date);
    CURLOpener* opener = m_urlOpener.get();
    // Holds the date before this check. If the allocation fails, the opener gets no callback and a
    // later failure goes unreported.
    auto* check = new (std::nothrow) CPendingCheck{getTreeId(), getFullName(), m_date};
    CError* failed = opener ? opener->open(check ? &onOpenerEnded : nullptr, check) : nullptr;
    if (!opener || failed) {
        CError::report(failed);
        // Without a started opener the record still belongs to this method; otherwise
        // onOpenerEnded deletes it.
        delete check;
        return showFailure("title-failed", m_date);
    }
    // Recorded once the browser has the page; a browser that cannot show it says so itself.
    const time_t now = time(nullptr);
    char buffer[64] = {};
    // If ctime_r returns null the date comes out empty, and the former one is kept.
    const CString date = dateFromCtime(ctime_r(&now, buffer));
    if (!date.isEmpty()) {
        m_date = date;
        CError::report(CAppData::setString(CAppData::local(), CString(kDateItem), m_date, this));
    }
    // Rebuilding the title from the template also replaces a failure text left by an earlier
    // check.
    if (CError* e = updateTitle()) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
