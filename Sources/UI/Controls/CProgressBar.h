// The small window a long operation shows while it runs ("ui:win-progress", made from the
// run-time template "ui:progress-bar"): a caption for the current step, a bar for it, an
// optional bar for the whole job and an optional pause button; its buttons reach `cancel`
// and `togglePause` through the events "cancel" and "toggle-pause". User-interface thread only.
#pragma once

#include "Core/CTarget.h"
#include "UI/Controls/CWinDrag.h"

namespace qel {

class CProgressBar : public CWinDrag {
public:
    static constexpr int32_t kEventsPerReport = 10;

    CProgressBar();
    ~CProgressBar() override;

    // Makes the window "progress-bar" as a child of `owner`, at the position of the owner's
    // window; `*out` is cleared first and holds the window once it exists.
    static CError* create(CView* owner, CProgressBar** out, const CString& title, bool showPauseButton,
                          bool showOverallProgress);

    CError* init() override;
    CError* initChilds() override;
    virtual CError* cancel();
    virtual CError* togglePause();

    // The fraction done of the current step (1.0 complete) as the current bar's width; then
    // up to kEventsPerReport pending events of the editor's loop run (unless this is inside one
    // already), without waiting. No open window left cancels. A pause never holds the caller
    // here: the work waits on its own thread.
    CError* setProgress(double fraction);
    CError* setOverallProgress(double fraction);
    CError* setCurrentCaption(const CString& text);
    CError* close();

    bool isCancelled() const { return m_cancelled; }
    bool isPaused() const { return m_paused; }
    // The width text of a fraction: a percentage with four decimals ("25.0000%").
    static CString widthText(double fraction);

    static void registerHandlers(CClassInfo* info);

private:
    // Also as the window's own attribute "is-paused" (0 or 1).
    CError* setPaused(bool paused);
    CError* setBarWidth(CTarget<CView*>& bar, double fraction);

    CTarget<CView*> m_currentBar;
    CTarget<CView*> m_overallBar;
    bool m_cancelled = false;
    bool m_paused = false;
    // Whether an operation made the window ("has-job", which `create` sets); one opened by
    // itself says that nothing runs, and its Cancel closes it.
    bool m_hasJob = false;
};

}  // namespace qel
