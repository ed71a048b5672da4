#include "UI/CWindowSharedData.h"

#include <new>

#include "Core/CConsole.h"
#include "Core/CMemPool.h"
#include "Core/CProcessState.h"
#include "Other/CColor.h"
#include "Other/CImageLayer.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPreparedImage.h"
#include "UI/CRenderTileGrid.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"

namespace qel {

struct CWindowSharedData::CPreparedRecord {
    CPreparedImage image;  // first: a record is found from its image
    CPreparedRecord* next = nullptr;
};

CWindowSharedData::~CWindowSharedData()
{
    clearPopupRequests();
    for (CPreparedRecord* page : m_preparedPages) {
        for (int32_t i = 0; i < kPreparedImagePage; ++i) page[i].~CPreparedRecord();
        CMemPool::free(page);
    }
}

void CWindowSharedData::updateCurrentTime()
{
    m_currentTime = CProcessState::secondsSinceLoad();
}

void CWindowSharedData::showCursor(bool show)
{
    if (!show) {
        ++m_hid.cursorHideCount;
        return;
    }
    if (m_hid.cursorHideCount <= 0) {
        CConsole::print("ERROR: Number of cursor hide/show calls mismatch");
        return;
    }
    --m_hid.cursorHideCount;
}

CError* CWindowSharedData::openPopup(const CString& opener, const CString& tag, const CString& name,
                                     const CAttrMap& params, const CString& waitFor, bool showError)
{
    auto* request = new CPopupRequest();
    if (!request)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CWindowSharedData_openPopup_NoMemory No memory to open popup '%1'.",
                         tag);
    request->opener = opener;
    request->tag = tag;
    request->name = name;
    request->params = params;
    request->waitFor = waitFor;
    request->showError = showError;
    m_popupRequests.append(request);
    if (m_popupRequests.isEmpty() || m_popupRequests.last() != request) {
        delete request;
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CWindowSharedData_openPopup_NoMemory No memory to open popup '%1'.",
                         tag);
    }
    return nullptr;
}

void CWindowSharedData::clearPopupRequests()
{
    for (CPopupRequest* r : m_popupRequests) delete r;
    m_popupRequests.clear();
}

CView* CWindowSharedData::findViewAt(double x, double y, CWindowRenderer* window, bool requireHint,
                                     bool skipClickThrough)
{
    CView* root = window ? window->getRootView() : nullptr;
    CRenderTileGrid* grid = root ? root->getRenderTileGrid() : nullptr;
    if (!grid || !root->getArea()) return nullptr;
    const double b = root->getArea()->getBackingScale();
    return grid->findViewAt((x - window->getContentX()) * b, (y - window->getContentY()) * b, requireHint,
                            skipClickThrough);
}

CError* CWindowSharedData::setMouseTopView(CView* view)
{
    CStringArray chain;
    for (CViewBasePlacement* v = view; v; v = v->getParentView()) chain.add(v->getFullName());
    CStringArray old(m_hoverChain);
    m_hoverChain = chain;
    for (int i = 0; i < old.count(); ++i) {
        if (chain.indexOf(old[i]) >= 0) continue;
        if (CObject* left = findObject(old[i]))
            if (CError* e = left->runEvent("mouse-exit-top")) return QEL_PASS(e, getFullName());
    }
    for (int i = chain.count() - 1; i >= 0; --i) {
        if (old.indexOf(chain[i]) >= 0) continue;
        if (CObject* joined = findObject(chain[i]))
            if (CError* e = joined->runEvent("mouse-enter-top")) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

CPreparedImage* CWindowSharedData::takePreparedImage()
{
    if (!m_preparedFree) {
        void* block = CMemPool::alloc(sizeof(CPreparedRecord) * kPreparedImagePage);
        if (!block) return nullptr;
        auto* page = static_cast<CPreparedRecord*>(block);
        m_preparedPages.append(page);
        if (m_preparedPages.isEmpty() || m_preparedPages.last() != page) {
            CMemPool::free(block);
            return nullptr;
        }
        for (int32_t i = kPreparedImagePage - 1; i >= 0; --i) {
            CPreparedRecord* r = new (&page[i]) CPreparedRecord();
            r->next = m_preparedFree;
            m_preparedFree = r;
        }
    }
    CPreparedRecord* r = m_preparedFree;
    m_preparedFree = r->next;
    r->next = m_preparedUsed;
    m_preparedUsed = r;
    ++m_preparedInUse;
    r->image = CPreparedImage();
    return &r->image;
}

void CWindowSharedData::releasePreparedImages()
{
    while (m_preparedUsed) {
        CPreparedRecord* r = m_preparedUsed;
        m_preparedUsed = r->next;
        r->next = m_preparedFree;
        m_preparedFree = r;
    }
    m_preparedInUse = 0;
}

void CWindowSharedData::queueImagePrepare(CPreparedImage& record, CImageLayer& layer, const CColor& color,
                                          bool ignoreColorOpacity, double opacity, double scale)
{
    CImageLayer* scaled = layer.getScaled(scale);
    CLinearBitmap::prepareImage(record, scaled ? *scaled : layer, color, ignoreColorOpacity, opacity, scale);
}

}  // namespace qel
