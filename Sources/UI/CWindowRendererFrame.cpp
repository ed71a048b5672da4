// CWindowRenderer's frame loop: the render timer turns redraw marks into dirty tiles and asks
// the content view for a redraw; the view's "paint" paints the dirty tiles on render workers
// beside the UI thread and shows them.
#include <cmath>
#include <cstdio>

#include "Core/CConsole.h"
#include "Core/CNumberFormat.h"
#include "Core/CProcessState.h"
#include "Core/CWorkerThreadPool.h"
#include "Other/CImageLayer.h"
#include "Platform/CX11ContentView.h"
#include "Platform/CX11Window.h"
#include "UI/CEditorHost.h"
#include "UI/CRenderJob.h"
#include "UI/CRenderTileGrid.h"
#include "UI/CView.h"
#include "UI/CViewAreaList.h"
#include "UI/CViewLayoutQueues.h"
#include "UI/CViewNumbers.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowRendererThread.h"
#include "UI/CWindowSharedData.h"

namespace qel {

namespace {

// Work a render worker is worth: 400 per view entry plus one per pixel.
constexpr int64_t kWorkPerViewEntry = 400;
constexpr double kWorkersPerUnit = 1.0 / 600000.0;

}  // namespace

int32_t CWindowRenderer::renderThreadLimit(int32_t processors)
{
    return CWindowSharedData::prepareThreadLimit(processors);
}

int32_t CWindowRenderer::renderWorkersFor(int64_t work, int32_t limit)
{
    const double w = roundHalfAway(double(work) * kWorkersPerUnit);
    if (!(w > 0.0)) return 0;
    return w < double(limit) ? int32_t(w) : limit;
}

CPixelRect CWindowRenderer::dirtyBoundsOf(const CViewRect& dirty, double unit, const CPixelRect& surface)
{
    const double u = unit > 0.0 ? unit : 1.0;
    const int32_t left = CViewNumbers::roundToInt(std::floor(dirty.x / u) * u);
    const int32_t top = CViewNumbers::roundToInt(std::floor(dirty.y / u) * u);
    const int32_t right = CViewNumbers::roundToInt(std::ceil((dirty.x + dirty.width) / u) * u);
    const int32_t bottom = CViewNumbers::roundToInt(std::ceil((dirty.y + dirty.height) / u) * u);
    const int32_t l = left > surface.x ? left : surface.x, t = top > surface.y ? top : surface.y;
    const int32_t r = right < surface.right() ? right : surface.right();
    const int32_t b = bottom < surface.bottom() ? bottom : surface.bottom();
    if (r <= l || b <= t) return CPixelRect{left, top, 0, 0};
    return CPixelRect{l, t, r - l, b - t};
}

CPixelRect CWindowRenderer::getDirtyBounds() const
{
    if (!m_tileGrid) return CPixelRect{};
    return dirtyBoundsOf(m_tileGrid->dirtyRect(), m_tileGrid->scale(), m_tileGrid->bounds());
}

void CWindowRenderer::setNeedsDisplay(const CPixelRect& r)
{
    const CViewArea* area = m_rootView ? m_rootView->getArea() : nullptr;
    double b = area ? area->getBackingScale() : 1.0;
    if (!(b > 0.0)) b = 1.0;
    const double k = 1.0 / b;
    const int32_t x = CViewNumbers::roundToInt(r.x * k), y = CViewNumbers::roundToInt(r.y * k);
    const int32_t w = CViewNumbers::roundToInt(r.width * k), h = CViewNumbers::roundToInt(r.height * k);
    if (w > 0 && h > 0 && m_contentView) m_contentView->setNeedsDisplayInRect(x, y, w, h);
}

CError* CWindowRenderer::sendRender()
{
    // One failing listener must not stop the frames: morphs, timers and painting of every
    // other view go on, and the failure is logged each time it happens.
    if (CError* e = sendEvent(CString("render"))) {
        CError::print(e);
        CError::release(e);
    }
    return nullptr;
}

CError* CWindowRenderer::onRenderTimer()
{
    CWindowSharedData* shared = m_windowSharedData.resolve();
    if (shared) shared->updateCurrentTime();
    // The host's window takes the editor's size once a frame at most.
    if (m_mainWindow && m_embedded)
        if (CEditorHost* host = editorHostOf(this)) host->onFrame();
    if (m_paintCount == 0) return nullptr;
    // A hidden window renders nothing: its marks wait for it to show.
    if (m_hidden) return nullptr;
    ++m_renderCount;
    if (CError* e = sendRender()) return QEL_PASS(e, getFullName());
    if (CError* e = processRedrawList()) return QEL_PASS(e, getFullName());
    if (m_resizePending) {
        resizeNativeWindow();
        return nullptr;
    }
    if (m_tileGrid && !m_tileGrid->dirtySet().isEmpty()) setNeedsDisplay(getDirtyBounds());
    return nullptr;
}

void CWindowRenderer::showTiles(const CPixelRect& clip)
{
    const CRenderTileGrid::CTileRange range =
        m_tileGrid->getTileRange(CViewRect{double(clip.x), double(clip.y), double(clip.width), double(clip.height)});
    for (int32_t row = range.firstRow; row <= range.lastRow; ++row)
        for (int32_t column = range.firstColumn; column <= range.lastColumn; ++column)
            m_tileGrid->tile(column, row)->bitmap.drawToView(m_contentView, clip);
}

CError* CWindowRenderer::onUpdateVisibility(CAttrMap& params)
{
    // Only an unmapped editor takes its windows along: one that is merely covered may be
    // covered by them.
    const bool viewable = params.getBool("is-viewable", m_viewable);
    if (m_mainWindow && m_embedded && viewable != m_viewable) {
        m_viewable = viewable;
        if (CWindowSharedData* shared = m_windowSharedData.resolve()) shared->setOwnWindowsHidden(!viewable);
        if (viewable)
            if (CEditorHost* host = editorHostOf(this)) host->onHostWindowShown();
    }
    const bool hidden = !params.getBool("is-visible", true);
    if (hidden == m_hidden) return nullptr;
    m_hidden = hidden;
    if (CWindowSharedData* shared = m_windowSharedData.resolve()) shared->updateShownState();
    if (hidden) return nullptr;
    return showAgain();
}

CError* CWindowRenderer::showAgain()
{
    if (m_paintCount == 0 || !m_contentView) return nullptr;
    // The server kept nothing of the window: one paint of all of it, the views changed
    // meanwhile drawn again and the rest shown from the tiles.
    if (CError* e = processRedrawList()) return QEL_PASS(e, getFullName());
    m_showAll = true;
    m_contentView->setNeedsDisplay();
    return nullptr;
}

void CWindowRenderer::setHiddenWithEditor(bool hidden)
{
    if (m_embedded || !m_open || !m_nativeWindow || hidden == m_hiddenWithEditor) return;
    m_hiddenWithEditor = hidden;
    m_hidden = hidden;
    if (hidden) {
        m_nativeWindow->orderOut();
        return;
    }
    m_nativeWindow->orderFront();
    CError::report(showAgain());
}

CError* CWindowRenderer::processRedrawList()
{
    if (!m_rootView) return nullptr;
    if (CError* e = m_rootView->updateViewArea()) return QEL_PASS(e, getFullName());
    CViewLayoutQueues* queues = m_rootView->getArea() ? m_rootView->getArea()->getLayoutQueues() : nullptr;
    CViewAreaList* list = queues ? queues->takeList(CViewLayoutQueues::kRedrawList) : nullptr;
    if (!list) return nullptr;
    CArray<CViewRect, 8> rects;
    for (int32_t s = 0; s < list->slotCount(); ++s) {
        if (!list->at(s)) continue;
        auto* view = dynamic_cast<CView*>(CViewBasePlacement::fromArea(list->at(s)));
        if (!view) continue;
        rects.clear();
        view->collectRedrawRects(rects);
        if (m_tileGrid)
            for (const CViewRect& r : rects) m_tileGrid->invalidateRect(r, view);
    }
    CViewLayoutQueues::releaseList(list);
    return nullptr;
}

bool CWindowRenderer::takeRenderJob(bool show)
{
    bool more = false;
    CRenderJob* tile = m_tileGrid->takeJob(&more);
    if (!tile) return false;
    CRenderTileGrid::paintJob(tile);
    if (show && m_contentView) {
        // The parts leave the list: the paint's show finds them empty.
        for (int32_t i = tile->unshownFirst; i < tile->unshownEnd && i < m_unshown.count(); ++i) {
            tile->bitmap.drawToView(m_contentView, m_unshown[i]);
            m_unshown[i] = CPixelRect{};
        }
        m_shownWhilePainting = true;
    }
    return more;
}

CError* CWindowRenderer::paintPendingTiles(int32_t frame, bool showAsPainted)
{
    m_lastPaintWorkers = 0;
    const int64_t entries = m_tileGrid->queueDirtyJobs(frame);
    for (int32_t i = 0; i < m_tileGrid->queuedJobCount(); ++i) {
        CRenderJob* t = m_tileGrid->queuedJob(i);
        t->unshownFirst = m_unshown.count();
        auto unshown = [&](const CPixelRect& c) {
            const CPixelRect r{t->tileRect.x + c.x, t->tileRect.y + c.y, c.width, c.height};
            if (!r.isEmpty()) m_unshown.append(r);
        };
        if (t->passClips.isEmpty())
            unshown(t->clip);
        else
            for (const CPixelRect& c : t->passClips) unshown(c);
        t->unshownEnd = m_unshown.count();
    }
    if (m_tileGrid->queuedJobCount() == 0) return nullptr;
    const int32_t limit =
        m_renderThreadLimit >= 0 ? m_renderThreadLimit : renderThreadLimit(CProcessState::processorCount());
    if (CWindowSharedData* shared = m_windowSharedData.resolve()) shared->runPreparePass(limit);
    const int64_t work = entries * kWorkPerViewEntry + m_tileGrid->queuedPixelTotal();
    const int32_t workers = renderWorkersFor(work, limit);
    if (workers <= 0) {
        while (takeRenderJob(showAsPainted)) {
        }
        return nullptr;
    }
    CWorkerThreadPool pool;
    CArray<CWindowRendererThread*, 8> tasks;
    for (int32_t i = 0; i < workers; ++i) {
        auto* task = new CWindowRendererThread(this);
        if (!task) break;
        if (CError* e = pool.addWorker(task)) {
            // The tasks added so far never started; the tiles wait for the next paint.
            delete task;
            pool.clear();
            return QEL_PASS(e, getFullName());
        }
        tasks.append(task);
    }
    for (CWindowRendererThread* t : tasks) t->start();
    m_lastPaintWorkers = tasks.count();
    while (takeRenderJob(showAsPainted)) {
    }
    CError* error = pool.wait(true);
    pool.clear();
    if (error) return QEL_PASS(error, getFullName());
    return nullptr;
}

CError* CWindowRenderer::onPaint(CAttrMap& params)
{
    const uint64_t start = CProcessState::ticksNow();
    CWindowSharedData* shared = m_windowSharedData.resolve();
    if (shared) shared->updateCurrentTime();
    const int32_t n = m_paintCount++;
    if (n == 0) {
        if (CError* e = updateScale(false)) return QEL_PASS(e, getFullName());
        if (CError* e = sendRender()) return QEL_PASS(e, getFullName());
    }
    if (CError* e = processRedrawList()) return QEL_PASS(e, getFullName());
    if (n == 0) resizeNativeWindow();
    if (!m_tileGrid) return nullptr;

    // A paint that shows only what it paints (no new view, no exposure) shows each tile the UI
    // thread paints as soon as it is painted.
    const bool showAll = n == 0 || m_showAll || params.getBool("is-exposed", false);
    CError* error = paintPendingTiles(m_paintCount, !showAll);
    const bool shownWhilePainting = m_shownWhilePainting;
    m_shownWhilePainting = false;
    if (!error) {
        const CViewArea* area = m_rootView->getArea();
        double b = area ? area->getBackingScale() : 1.0;
        if (!(b > 0.0)) b = 1.0;
        const CViewRect p{params.getDouble("x") * b, params.getDouble("y") * b, params.getDouble("width") * b,
                          params.getDouble("height") * b};
        const CPixelRect r{CViewNumbers::roundToInt(p.x), CViewNumbers::roundToInt(p.y), CViewNumbers::roundToInt(p.width), CViewNumbers::roundToInt(p.height)};
        const CPixelRect d = getDirtyBounds();
        CPixelRect clip = r;
        if (r.width == 0 || r.height == 0) {
            clip = d;
        } else if (d.width != 0 && d.height != 0) {
            const int32_t l = r.x < d.x ? r.x : d.x, t = r.y < d.y ? r.y : d.y;
            const int32_t rr = r.right() > d.right() ? r.right() : d.right();
            const int32_t bb = r.bottom() > d.bottom() ? r.bottom() : d.bottom();
            clip = CPixelRect{l, t, rr - l, bb - t};
        }
        m_tileGrid->clearDirtyRect();
        if (m_contentView && (!clip.isEmpty() || shownWhilePainting)) {
            if (showAll) {
                // Every tile under the clip, not only those the request named: what was marked
                // after the request (pointer moves, layout between the render tick and this
                // paint) is painted now and its dirty union consumed, so no later paint would
                // show it.
                showTiles(clip);
                m_showAll = false;
            } else {
                // The view still shows the rest: only what was painted anew goes to the server.
                for (const CPixelRect& u : m_unshown)
                    if (!u.isEmpty()) showTiles(u);
            }
            m_unshown.clear();
            m_contentView->finishDraw();
        }
    } else if (shownWhilePainting && m_contentView) {
        m_contentView->finishDraw();  // the server must have read what was shown before the next paint
    }
    // The frame's prepared image records and retired scaled copies are no longer read.
    if (shared) shared->releasePreparedImages();
    CImageLayer::releaseRetiredCopies();
    if (error) return QEL_PASS(error, getFullName());

    if (n == 0) {
        char line[96];
        CNumberFormat::print(line, sizeof line, "First render time: %.4f s @ %.4f s",
                             CProcessState::ticksToSeconds(CProcessState::ticksNow() - start),
                             CProcessState::secondsSinceLoad());
        CConsole::printNamed(CString(line), getFullName());
    }
    return nullptr;
}

}  // namespace qel
