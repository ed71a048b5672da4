#include "UI/Controls/CLastCheckDate.h"

#include <ctime>

#include "Core/CAppData.h"
#include "UI/CURLOpener.h"

namespace qel {

namespace {

const char* const kDateItem = "last-check-date";

}  // namespace

CLastCheckDate::~CLastCheckDate() { m_urlOpener.reset(); }

void CLastCheckDate::registerHandlers(CClassInfo* info)
{
    CTextView::registerHandlers(info);
    QEL_VIEW_EVENT_HANDLER(info, "check", CLastCheckDate, onCheck);
}

CError* CLastCheckDate::initChilds()
{
    if (CError* e = CTextView::initChilds()) return QEL_PASS(e, getFullName());
    m_urlOpener.init(this, CString(".url-opener"));
    m_urlOpener.required = true;
    m_template = getAttrString("title");
    m_date = CAppData::getString(CAppData::local(), CString(kDateItem), CString());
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
    date.append(CString::fromInt(CString::trim(pieces[2]).toInt(0)));
    date.append(", ");
    date.append(CString::trim(pieces[4]));
    return date;
}

CString CLastCheckDate::expand(const CString& tmpl, const CString& date)
{
    CString out(tmpl);
    const CString placeholder("%date%");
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

CError* CLastCheckDate::onCheck()
{
    if (CURLOpener* opener = m_urlOpener.get()) {
        CAttrMap none;
        opener->postEventBridged(getFullName(), CString("open-url"), none);
    }
    // Recorded whether or not the browser shows the page.
    const time_t now = time(nullptr);
    char buffer[64] = {};
    const CString date = dateFromCtime(ctime_r(&now, buffer));
    if (!date.isEmpty()) {
        m_date = date;
        CError::report(CAppData::setString(CAppData::local(), CString(kDateItem), m_date, this));
    }
    if (CError* e = updateTitle()) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
