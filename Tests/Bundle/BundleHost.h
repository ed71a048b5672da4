// A host of the shipped bundle built on the SDK's hosting classes: the library loaded with
// dlopen and entered as a Linux host enters it, instances made through its factory and
// initialised with the SDK's host application. Main thread; the process call itself is the
// caller's, on whichever thread it processes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "BundleLibrary.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace bundlehost {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The bundle's library, loaded and entered for the life of the object; each test program keeps
// its settings in a folder of its own.
using CBundle = qeltest::CBundleLibrary;

// One instance of the bundle's class, its three interfaces and the host application it was
// initialised with.
class CInstance {
public:
    CInstance() = default;
    CInstance(const CInstance&) = delete;
    CInstance& operator=(const CInstance&) = delete;
    ~CInstance() { release(); }

    std::string make(IPluginFactory* factory)
    {
        PClassInfo info;
        if (factory->getClassInfo(0, &info) != kResultOk) return "getClassInfo";
        if (factory->createInstance(info.cid, IComponent::iid, reinterpret_cast<void**>(&component)) != kResultOk)
            return "createInstance";
        if (component->initialize(&m_hostApp) != kResultOk) return "initialize";
        m_initialised = true;
        component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&processor));
        component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller));
        if (!processor || !controller) return "an interface is missing";
        return "";
    }
    // As a host starts processing, on its main thread: buses (a side-chain switched on when
    // there is one), set-up, activation, processing.
    void start(SpeakerArrangement main, SpeakerArrangement side, bool is64, int32 maxBlock, double rate = 48000.0)
    {
        SpeakerArrangement ins[2] = {main, side};
        SpeakerArrangement out = main;
        processor->setBusArrangements(ins, side ? 2 : 1, &out, 1);
        if (side) {
            ASSERT_EQ(component->activateBus(kAudio, kInput, 1, true), kResultTrue);
        }
        ProcessSetup setup{kRealtime, is64 ? kSample64 : kSample32, maxBlock, rate};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(component->setActive(true), kResultOk);
        ASSERT_EQ(processor->setProcessing(true), kResultOk);
        m_started = true;
    }
    void release()
    {
        if (m_started) {
            processor->setProcessing(false);
            component->setActive(false);
        }
        m_started = false;
        if (controller) controller->release();
        if (processor) processor->release();
        controller = nullptr;
        processor = nullptr;
        if (component) {
            if (m_initialised) component->terminate();
            component->release();
        }
        component = nullptr;
        m_initialised = false;
    }

    // The identifier of the host parameter at `index`, its step count, or the program
    // parameter's (the one flagged as program change): -1 when there is none.
    bool parameterInfo(int32 index, ParameterInfo& info) { return controller->getParameterInfo(index, info) == kResultOk; }
    ParamID programParameter(int32* steps)
    {
        ParameterInfo info{};
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
            if (parameterInfo(i, info) && (info.flags & ParameterInfo::kIsProgramChange)) {
                *steps = info.stepCount;
                return info.id;
            }
        return ParamID(-1);
    }

    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;

private:
    // The SDK's host application counts no references: it lives as long as its owner.
    HostApplication m_hostApp;
    bool m_initialised = false;
    bool m_started = false;
};

}  // namespace bundlehost
