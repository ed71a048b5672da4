// The editor's window state shared by all its windows ("ui.window-shared-data"): the frame
// time that states and animations follow, the input state, the cursor hide balance, the
// popup counter and the requests to open popups, the hover chain, the hit test across
// windows, and the per-frame pool of prepared image layers. So far a stand-in that serves
// the views; the window registry, modal blocking, key focus, the window opener and the
// parallel image preparation join it with the window system. UI thread only.
#pragma once

#include "Core/CArray.h"
#include "Core/CAttrMap.h"
#include "Core/CObject.h"
#include "Core/CStringArray.h"
#include "UI/CHIDInfo.h"

namespace qel {

class CColor;
class CImageLayer;
class CView;
class CWindowRenderer;
struct CPreparedImage;

class CWindowSharedData : public CObject {
public:
    // A popup asked for, waiting for the window opener.
    struct CPopupRequest : CCheckedObject {
        CString opener;
        CString tag;
        CString name;
        CAttrMap params;
        CString waitFor;
        bool showError = false;
    };
    static constexpr int32_t kPreparedImagePage = 2048;

    CWindowSharedData() = default;
    ~CWindowSharedData() override;

    // Seconds since load, sampled once per rendered frame so that everything animated in
    // one frame sees the same instant.
    double getCurrentTime() const { return m_currentTime; }
    void updateCurrentTime();
    // A frame loop that has sampled the clock itself hands the instant over here.
    void setCurrentTime(double seconds) { m_currentTime = seconds; }

    CHIDInfo& getHIDInfo() { return m_hid; }
    // Hides and shows the cursor with a balanced counter; a show without a hide is logged.
    void showCursor(bool show);

    // Popups are named "popup-" and this number; the first is 1.
    int32_t nextPopupNumber() { return ++m_popupCounter; }
    int32_t getPopupCounter() const { return m_popupCounter; }
    // Queues a popup for the window opener: it is made from the template of `tag` once the
    // window named `waitFor` has gone, and "popup-created" is raised on the opener.
    CError* openPopup(const CString& opener, const CString& tag, const CString& name, const CAttrMap& params,
                      const CString& waitFor, bool showError);
    int32_t getPopupRequestCount() const { return m_popupRequests.count(); }
    const CPopupRequest& getPopupRequest(int32_t i) const { return *m_popupRequests[i]; }
    void clearPopupRequests();

    // The view under a point in screen points, in `window`; null outside its content.
    CView* findViewAt(double x, double y, CWindowRenderer* window, bool requireHint, bool skipClickThrough);
    // The chain of views under the cursor now ends at `view` (and its view ancestors):
    // "mouse-exit-top" goes to those that left it, then "mouse-enter-top" to those that joined.
    CError* setMouseTopView(CView* view);

    // ---- Prepared image layers of the current frame ---------------------------------------
    // A record for this frame, from pages of kPreparedImagePage records.
    CPreparedImage* takePreparedImage();
    // Returns every record of the frame to the pool; only when no drawing can read them.
    void releasePreparedImages();
    int32_t getPreparedImagesInUse() const { return m_preparedInUse; }
    // Fills `record` for a layer whose pixels lie in a texture page, drawn at `scale` from
    // the layer's run-length copy for that scale.
    void queueImagePrepare(CPreparedImage& record, CImageLayer& layer, const CColor& color, bool ignoreColorOpacity,
                           double opacity, double scale);

private:
    struct CPreparedRecord;

    double m_currentTime = 0.0;
    CHIDInfo m_hid;
    int32_t m_popupCounter = 0;
    CArray<CPopupRequest*, 4> m_popupRequests;
    CStringArray m_hoverChain;
    CArray<CPreparedRecord*, 4> m_preparedPages;
    CPreparedRecord* m_preparedFree = nullptr;
    CPreparedRecord* m_preparedUsed = nullptr;
    int32_t m_preparedInUse = 0;
};

}  // namespace qel
