// The editor view a VST3 host embeds in its X11 window: size negotiation with the wrapper and
// the host's run loop, which carries the framework's UI timers and posts while attached.
// Host main thread (the framework's UI thread).
#pragma once

#include "public.sdk/source/vst/vsteditcontroller.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

namespace qel {

class CAudioWrapper;
class CHostRunLoop;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class CAudioWrapperVST3Editor final : public Steinberg::Vst::EditorView,
                                      public Steinberg::IPlugViewContentScaleSupport {
public:
    // controller: the instance, which is also the wrapper; the rectangle is its editor size.
    CAudioWrapperVST3Editor(Steinberg::Vst::EditController* controller, CAudioWrapper* wrapper);
    ~CAudioWrapperVST3Editor() override;

    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onWheel(float distance) override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    // The host's run loop, when its frame offers one, carries the UI's timers and posts (and
    // the instances' idle work) from setFrame until removed or the frame goes; meanwhile the
    // module's service thread stands down.
    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
    Steinberg::tresult PLUGIN_API canResize() override;
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;
    // The scale follows the user's setting, not the host's factor.
    Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override { return Steinberg::kResultFalse; }

    bool isAttached() const { return m_attached; }
    CHostRunLoop* hostRunLoop() const { return m_runLoop; }
    double visualScale() const { return m_visualScale; }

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
    void dropRunLoop();

    CAudioWrapper* m_wrapper;
    CHostRunLoop* m_runLoop = nullptr;
    double m_visualScale;
    bool m_attached = false;
};

#pragma GCC diagnostic pop

}  // namespace qel
