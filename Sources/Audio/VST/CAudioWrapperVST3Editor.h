// The editor view a VST3 host embeds in its X11 window: builds the UI tree from
// "UserInterface.xml" when attached and releases it when removed; negotiates the size with the
// wrapper and the host, whose run loop carries the UI's timers, posts and X connection while
// attached. Any host thread, one call at a time with the UI's own work (the UI lock).
#pragma once

#include <atomic>
#include <cstdint>

#include "Platform/CHostWindowPlace.h"
#include "UI/CEditorHost.h"
#include "public.sdk/source/vst/vsteditcontroller.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

namespace qel {

class CAudioWrapper;
class CHostRunLoop;
class CObject;
class CWindowRenderer;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class CAudioWrapperVST3Editor final : public Steinberg::Vst::EditorView,
                                      public Steinberg::IPlugViewContentScaleSupport,
                                      public CEditorHost {
public:
    // controller: the instance, which is also the wrapper; the rectangle is its editor size.
    CAudioWrapperVST3Editor(Steinberg::Vst::EditController* controller, CAudioWrapper* wrapper);
    ~CAudioWrapperVST3Editor() override;

    // The host's calls: none lets an exception out (an attach that threw is undone).
    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    // `parent` is the host's X window (its id as the pointer value); none is kInvalidArgument.
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    // Keys and focus reach the editor's windows from the X server; of the keys a host passes
    // on from its own window only the history steps are taken, the rest stay the host's.
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                                            Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode,
                                          Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API onWheel(float distance) override;
    // The size the view took: the host's, held to what the editor can be (getSize answers it).
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) override;
    // The host's run loop, when its frame offers one, carries the UI's timers and posts (and
    // the instances' idle work) from setFrame until removed or the frame goes; meanwhile the
    // module's service thread stands down.
    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
    Steinberg::tresult PLUGIN_API canResize() override;
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;
    // The scale follows the user's setting, not the host's factor.
    Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override { return Steinberg::kResultFalse; }

    // The editor changed its own size (the wrapper's editor size followed its window-size
    // parameter): the host is asked for it at the next frame, for the last size wanted then.
    // Any thread but the audio thread; takes no lock.
    void sizeChanged(int32_t width, int32_t height);
    // What could not be read or stored and the user was not told yet (states this instance
    // refused; settings of any instance back at their defaults, whose files could not be
    // opened, or that could not be saved), in one error window; each is told once. When
    // attached, by the instance when it refuses a state, and at a frame after settings news.
    void showNotices();

    // CEditorHost: the room the host's window leaves on the screen showing it (before it is
    // measured, the room the editor counts on) judges the scales, and where the window stands
    // the scales larger than the one shown; the host's frame is asked for the size of a new
    // scale, and once a frame for a smaller size where the window cannot fit the work area.
    CScaleFit scaleFit(double scale) override;
    CScaleShown whyNotShown(double stored) override;
    bool applyScale(double scale) override;
    bool sizeLimit(double* width, double* height) override;
    void onFrame() override;
    void onHostWindowShown() override
    {
        m_measurePending = true;
        m_nextMeasure = 0.0;
    }
    void hostWindowResized(int32_t width, int32_t height) override;

    bool isAttached() const { return m_attached; }
    CHostRunLoop* hostRunLoop() const { return m_runLoop; }
    double visualScale() const { return m_visualScale; }
    CObject* uiRoot() const { return m_uiRoot; }
    CWindowRenderer* windowRenderer() const { return m_windowRenderer; }

    static Steinberg::FClassID getFClassID() { return "CPluginView"; }
    Steinberg::FClassID isA() const override { return getFClassID(); }
    bool isA(Steinberg::FClassID s) const override { return isTypeOf(s, false); }
    bool isTypeOf(Steinberg::FClassID s, bool askBaseClass = true) const override
    {
        return classIDsEqual(s, getFClassID()) || (askBaseClass && FObject::isTypeOf(s, true));
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    REFCOUNT_METHODS(EditorView)

private:
    // The bodies of the host's calls of the same names, which guard them.
    Steinberg::tresult attach(void* parent, Steinberg::FIDString type);
    Steinberg::tresult remove();
    Steinberg::tresult resize(Steinberg::ViewRect* newSize);
    Steinberg::tresult takeFrame(Steinberg::IPlugFrame* frame);
    Steinberg::tresult constrain(Steinberg::ViewRect* rect);
    // A failed attach: no tree, the host's loop back to the service, the parent forgotten.
    void undoAttach();
    // The view's rectangle at the editor's size, after a size of the host's own was stored.
    void takenSize();
    Steinberg::tresult hostKey(Steinberg::char16 key, Steinberg::int16 modifiers, bool press);
    void dropRunLoop();
    // Unattached, the view's size is the last one wanted.
    void takeWantedSize();
    void releaseTree();
    // A size the host gave (onSize, or its window's own): what the editor asked for, the size it
    // has, another scale's layout, or a size the window-size parameter takes: true then, and
    // the view takes what the editor can be of it.
    bool takeHostSize(int32_t width, int32_t height);
    // A size the host gave: the window-size parameter takes it at this editor's scale.
    void storeHostSize(int32_t width, int32_t height);
    // The editor is never held smaller than a host's window of that size, past its room if
    // need be; and its window follows a new limit.
    void holdLimitTo(int32_t width, int32_t height);
    void followLimit();
    // The scale a size of the host's window holds: the instance's layout at another scale, given
    // soon after the editor opened or changed its scale (a host restoring its window's size, or
    // keeping it); false for any other size.
    bool heldScale(int32_t width, int32_t height, double* scale);
    // This opening of the editor shows `scale` from now on (the user's setting stays): its
    // windows take it. `takeScale` also ends the time in which a size the host gives may hold
    // another scale: from then on such a size is the user's.
    void takeScale(double scale);
    void showScale(double scale);
    // A size asked of the host's frame, and what the editor does with the answer: a size it
    // wants (kSize), the size of the scale it was opened with (kOpened: the host's window was
    // `hostWidth` × `hostHeight`), a size that fits the room (kFit) or a new scale's (kScale);
    // `before`, the view's size when asked.
    struct CHostRequest {
        enum Kind { kSize, kOpened, kFit, kScale } kind = kSize;
        Steinberg::ViewRect wanted;
        double scale = 0.0;
        int32_t hostWidth = 0, hostHeight = 0;
        Steinberg::ViewRect before;
    };
    // Asks the host once this thread lets go of the UI's lock (the instance's mutex is never
    // held then either): its resizeView may wait for a thread of the host's that calls the
    // view meanwhile. The latest request not yet sent stands for the others.
    void askHost(const CHostRequest& request);
    static void sendRequest(void* self);
    void send();
    // The host took the size asked (answering with no other size), or what it answered.
    void openedAnswered(const CHostRequest& request, bool taken, bool answered, const Steinberg::ViewRect& answer);
    void fitAnswered(const CHostRequest& request, bool taken, bool answered, const Steinberg::ViewRect& answer);
    void scaleAnswered(const CHostRequest& request, bool taken, bool answered, const Steinberg::ViewRect& answer);
    // The host put a size of its own on its window as the editor opened: it is asked once for
    // the size of the scale the editor was opened with; where it refuses, the editor shows the
    // scale its window holds (refused without a size: the editor's is `before`).
    void askOpenedSize(int32_t hostWidth, int32_t hostHeight, const Steinberg::ViewRect& before);
    // Measures the host's window (its frame, its screen) through the UI's connection; once the
    // window manager framed it, the room it leaves bounds the editor, which keeps its size
    // unless the window cannot fit the work area at all (then it is made smaller).
    void measureHostWindow();
    void fitInto(const CHostWindowPlace& place);
    // The host's window measured again where it was measured a while ago (moved since?).
    void refreshPlace();
    // The work area of the screen that shows the editor.
    CScreenRect screenShown();
    // The editor's size at `scale` in the room of the host's window as measured (before, within
    // the bound it has). Under the instance's mutex.
    void sizeInRoomAt(double scale, int32_t* width, int32_t* height);

    CAudioWrapper* m_wrapper;
    CObject* m_uiRoot = nullptr;
    CWindowRenderer* m_windowRenderer = nullptr;
    CHostRunLoop* m_runLoop = nullptr;
    double m_visualScale;
    bool m_attached = false;
    bool m_inHostResize = false;
    // The size wanted for the next frame's request (width and height packed, 0 for none), from
    // any thread; and the last one asked and not yet answered.
    std::atomic<uint64_t> m_wanted{0};
    int32_t m_askedWidth = 0, m_askedHeight = 0;
    bool m_asked = false;
    // The request waiting to be sent.
    CHostRequest m_request;
    bool m_hasRequest = false;
    // While a new scale's size is asked of the host: what the host answered.
    bool m_askingScale = false;
    bool m_scaleAnswered = false;
    int32_t m_answerWidth = 0, m_answerHeight = 0;
    // Until then (seconds since load) a size the host gives may hold another scale; counted
    // again from the first frame of an opening (`m_framed`).
    double m_settleUntil = 0.0;
    bool m_framed = false;
    // The window the host embeds the editor in (its X id), and its size as last seen.
    unsigned long m_parentWindow = 0;
    int32_t m_parentWidth = 0, m_parentHeight = 0;
    // The host's window as last measured framed; its screen's room bounds the editor.
    CHostWindowPlace m_place;
    bool m_placeKnown = false;
    double m_placeTime = 0.0;
    // The host's window is measured at a frame from `m_nextMeasure` on (not framed yet, or
    // shown again).
    bool m_measurePending = false;
    double m_nextMeasure = 0.0;
    // The scale this opening was made for, asked of a host that puts a size of its own on its
    // window as the editor opens: once, at the next frame when `m_askOpened`.
    double m_openedScale = 0.0;
    bool m_openedAsked = false;
    bool m_askOpened = false;
    int32_t m_restoredWidth = 0, m_restoredHeight = 0;
    // The host refused the opened scale's size and keeps its window's.
    bool m_keepsSize = false;
    // The editor opened below the user's scale (the room it counted on held no more), and no
    // scale was taken since.
    bool m_openedBelow = false;
    // The settings stores' notice serial when this editor last told their news.
    uint32_t m_settingsNoticeSerial = 0;
};

#pragma GCC diagnostic pop

}  // namespace qel
