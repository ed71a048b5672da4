// The editor's window state shared by all its windows ("ui.window-shared-data"): frame time,
// window registry with modal blocking, key focus, hint line, hover chain, pointer snapshot
// and cursor hide balance, the pointer capture of the input dispatch, the open popup, the
// hit test across windows, the update-timer groups and the parallel image-prepare pass; its
// children "window-opener" and "window-closer" make and close windows. UI thread only,
// except the prepare workers.
#pragma once

#include "Core/CArray.h"
#include "Core/CAttrMap.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CSpinLock.h"
#include "Core/CStringArray.h"
#include "Core/CTarget.h"
#include "UI/CHIDInfo.h"

namespace qel {

class CColor;
class CImageLayer;
class CUpdateTimer;
class CUpdateTimerGroup;
class CView;
class CWindowCloser;
class CWindowOpener;
class CWindowRenderer;
struct CPreparedImage;

class CWindowSharedData : public CObject {
public:
    static constexpr int32_t kPreparedImagePage = 2048;
    // No button held.
    static constexpr int32_t kNoButton = 63;

    CWindowSharedData() = default;
    ~CWindowSharedData() override;

    CError* initChilds() override;
    // The editor goes: the file dialogs its views opened go with it.
    void detach() override;

    // Seconds since load, sampled once per rendered frame so that everything animated in
    // one frame sees the same instant.
    double getCurrentTime() const { return m_currentTime; }
    void updateCurrentTime();
    // A frame loop that has sampled the clock itself hands the instant over here.
    void setCurrentTime(double seconds) { m_currentTime = seconds; }

    // ---- Window registry -------------------------------------------------------------------
    CError* addWindow(CWindowRenderer* window);
    // Leaving the registry never ends the process: the host owns it. A popup request waiting
    // for the window is tried again once its release is over.
    CError* removeWindow(CWindowRenderer* window);
    // "is-blocked" on every registered root view: 1 outside the newest modal window.
    CError* updateModalState();
    // Asks the closer to close `window` with the windows inside it: the root views of the
    // modal ones first, newest first, then the others.
    CError* closeWindow(CWindowRenderer* window);
    const CStringArray& getWindows() const { return m_windows; }

    // While no open window of the editor can be seen: the visualisation exchange pauses and
    // the update-timer groups slow down; when one can again, they resume and the exchange's
    // listeners are fed at once. Windows call it when they open, close, hide or show.
    void updateShownState();
    // Every window of the editor but the one inside the host's window leaves the screen, or
    // comes back (the host hid that one, or showed it again); hidden, its file dialogs end and
    // their answers go nowhere.
    void setOwnWindowsHidden(bool hidden);
    bool isEditorShown() const { return m_editorShown; }

    void setMainWindow(CWindowRenderer* window);
    CWindowRenderer* getMainWindow() const;
    void setPopup(CView* opener, CWindowRenderer* popup);
    CWindowRenderer* getPopupWindow() const;
    CView* getPopupRootView() const;
    const CString& getPopupOpener() const { return m_popupOpener; }

    // ---- Input state -----------------------------------------------------------------------
    CHIDInfo& getHIDInfo() { return m_hid; }
    // The pointer capture across a press: the view pressed, the intercepting view (both full
    // names), the button held (kNoButton when none) and whether the press was a
    // Control-click made a right click.
    CString& pressedView() { return m_pressedView; }
    CString& interceptingView() { return m_interceptingView; }
    int32_t getCapturedButton() const { return m_capturedButton; }
    void setCapturedButton(int32_t button) { m_capturedButton = button; }
    bool isRightClickSimulated() const { return m_rightClickSimulated; }
    void setRightClickSimulated(bool on) { m_rightClickSimulated = on; }
    // Hides and shows the cursor with a balanced counter; a show without a hide is logged.
    void showCursor(bool show);
    // The window is closing: whatever hides are pending, the cursor comes back.
    void unhideCursor();

    CError* setKeyFocus(CView* view, bool isTab);
    CView* getKeyFocusView() const;
    const CString& getKeyFocusWindow() const { return m_keyFocusWindow; }

    // The hint of `view` (or its owners') goes to the status line of `window` (default: the
    // view's window, then the last hint window).
    CError* setHintSource(CView* view, CWindowRenderer* window);
    // Writes the hint text to the status object of the hint window.
    CError* setHintView();

    // The view under the pointer snapshot in `window`; an open popup under it wins. Null over
    // a blocked window, outside the content or within the root view's outer border.
    CView* findViewAt(CWindowRenderer* window, bool requireHint, bool skipClickThrough);
    // The same for a point in screen points.
    CView* findViewAt(double x, double y, CWindowRenderer* window, bool requireHint, bool skipClickThrough);
    // The innermost view under the pointer is now `view`: enter/exit events along the owner
    // chain. Re-entrant calls are deferred until the running update ends.
    CError* setMouseTopView(CView* view);
    const CStringArray& getHoverChain() const { return m_hoverChain; }

    // Lets a long operation keep the interface alive: runs up to `maxEvents` events of the
    // UI loop (waiting for the first with `wait`). Does not nest. False once no registered
    // window is open any more.
    bool pumpEvents(bool wait, int32_t maxEvents);
    bool isPumpDispatching() const { return m_pumpDispatching; }

    // ---- Popups ----------------------------------------------------------------------------
    // Popups are named "popup-" and this number; the first is 1.
    int32_t nextPopupNumber() { return ++m_popupCounter; }
    int32_t getPopupCounter() const { return m_popupCounter; }
    // Hands the request to the window opener: the window is made from the template of `tag`
    // once the window named `waitFor` has gone, and "popup-created" is raised on the opener.
    CError* openPopup(const CString& opener, const CString& tag, const CString& name, const CAttrMap& params,
                      const CString& waitFor, bool showError);

    // ---- Update timers (groups are children named "group-timer", one per period) ---------
    CError* getUpdateTimerGroup(CUpdateTimer* timer);
    void removeUpdateTimer(CUpdateTimer* timer);
    CUpdateTimerGroup* findUpdateTimerGroup(int32_t periodMs) const;
    int32_t getUpdateTimerGroupCount() const { return m_timerGroups.count(); }

    // ---- Image preparation -----------------------------------------------------------------
    // A record for this frame, from pages of kPreparedImagePage records.
    CPreparedImage* takePreparedImage();
    // Returns every record handed out to the pool; only when no drawing can read them.
    void releasePreparedImages();
    int32_t getPreparedImagesInUse() const { return m_preparedInUse; }
    // Prepares `record` for a texture layer drawn at `scale`: at once when the layer's copy
    // for that scale is known, else at the next `runPreparePass`.
    void queueImagePrepare(CPreparedImage& record, CImageLayer& layer, const CColor& color, bool ignoreColorOpacity,
                           double opacity, double scale);
    // Resamples every queued layer, on up to `maxExtraThreads` workers beside the caller, and
    // prepares the draws waiting for it. Then the records handed out go back to the pool.
    void runPreparePass(int32_t maxExtraThreads);
    // Extra threads of a pass for the machine: min(ceil(0.37 × processors), 9) − 1.
    static int32_t prepareThreadLimit(int32_t processors);
    // Workers a pass starts for an estimate, before the limits of threads and layers.
    static int64_t prepareWorkersFor(int64_t pixels, int64_t bytes);
    // Pixels and bytes a draw of `layer` at `scale` adds to a pass's estimate.
    static void prepareEstimate(const CImageLayer& layer, double scale, int64_t* pixels, int64_t* bytes);
    // Workers the last pass started, over all scales (for tests and benchmarks).
    int32_t getLastPassWorkers() const { return m_lastPassWorkers; }

private:
    struct CPreparedRecord;
    struct CScaleEntry;
    class CPrepareThread;
    using CPendingList = CArray<CPreparedRecord*, 4>;

    CScaleEntry* scaleEntry(double scale);
    bool prepareNextLayer(CScaleEntry& entry);
    void forgetPreparedCopies();
    CWindowRenderer* resolveWindow(const CString& name) const;
    CView* resolveView(const CString& name) const;
    CError* resolveRegistered(CArray<CWindowRenderer*, 8>& out);
    CError* runHoverUpdate(CView* view);

    double m_currentTime = 0.0;
    CHIDInfo m_hid;
    CString m_keyFocusView;
    CString m_keyFocusWindow;
    CMap<int32_t, CUpdateTimerGroup*> m_timerGroups;
    bool m_editorShown = true;
    CString m_hintView;
    CString m_hintWindow;
    CStringArray m_hoverChain;
    bool m_hoverBusy = false;
    bool m_hoverPending = false;
    bool m_pumpDispatching = false;
    CString m_mainWindow;
    int32_t m_popupCounter = 0;
    CString m_popupOpener;
    CString m_popupWindow;
    CString m_pendingHoverView;
    CTarget<CWindowCloser*> m_closer;
    CTarget<CWindowOpener*> m_opener;
    CStringArray m_windows;
    CString m_pressedView;
    CString m_interceptingView;
    int32_t m_capturedButton = kNoButton;
    bool m_rightClickSimulated = false;

    CSpinLock m_prepareLock;
    CArray<CScaleEntry*, 4> m_scaleEntries;
    uint64_t m_copyGeneration = 0;
    int32_t m_lastPassWorkers = 0;
    CArray<CPreparedRecord*, 4> m_preparedPages;
    CPreparedRecord* m_preparedFree = nullptr;
    CPreparedRecord* m_preparedUsed = nullptr;
    int32_t m_preparedInUse = 0;
};

}  // namespace qel
