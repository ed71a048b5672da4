// A project's state that holds stored spectra, for the acceptance tests: a spectrum as the
// editor stores one, put into a slot of an instance's stored spectra, the instance's state taken
// and given back as a host does, and a file dropped on the editor's window. The host's main
// thread.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioVizDataSpectrum.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "UI/CSpectrumData.h"
#include "public.sdk/source/common/memorystream.h"

namespace qeltest {

inline constexpr const char* kStoredSpectra = "plugin.modMain.modVIRN.static-spectra.";

// A gently falling line of 1025 levels, as the editor stores a spectrum.
inline qel::CByteBuffer storedSpectrumBlock()
{
    qel::CAudioVizDataSpectrum record;
    EXPECT_TRUE(record.setBinCount(1025));
    for (int i = 0; i < record.binCount(); ++i) record.bins()[i] = -30.0 - 20.0 * double(i) / 1024.0;
    record.sampleRate = 48000.0;
    record.blockSize = 2048;
    qel::CSpectrumData data;
    data.fromVizData(record, qel::CString("Stereo"), qel::CString("L+R"), false);
    qel::CByteBuffer block;
    EXPECT_EQ(data.saveToBuffer(block), nullptr);
    return block;
}

// Element `element` of a number parameter (its full name) set on the instance's side.
inline void setParamNumber(qel::CAudioWrapperVST3* instance, const std::string& name, int element, double value)
{
    qel::CAudioParamEntry* e = instance->collector()->getParam(qel::CString(name.c_str()));
    ASSERT_NE(e, nullptr) << name;
    qel::CAudioParamLock lock(e, nullptr);
    qel::CAudioParamChange c;
    c.group = 0;
    c.elementOffset = element;
    c.elementCount = 1;
    c.setLayout(e->values().layout());
    c.values = &value;
    c.data = &e->values().data;
    e->setValue(c, &lock, qel::CAudioParamChangeContext{});
}

// Slot `slot` of the instance's stored spectra holds `block`, shown.
inline void storeSpectrum(qel::CAudioWrapperVST3* instance, int slot, const qel::CByteBuffer& block)
{
    qel::CAudioParamEntry* data = instance->collector()->getParam(qel::CString((std::string(kStoredSpectra) + "data").c_str()));
    ASSERT_NE(data, nullptr);
    {
        qel::CAudioParamLock lock(data, nullptr);
        data->setRaw(0, slot, block, nullptr, &lock, qel::CAudioParamChangeContext{});
    }
    setParamNumber(instance, std::string(kStoredSpectra) + "enable", slot, 1.0);
}

// What the window's drop target raises once a file manager dropped `path` at (x, y) of the
// window (the host's window sits at the screen's origin).
inline qel::CError* dropFile(qel::CObject* window, double x, double y, const std::string& path)
{
    qel::CAttrMap drop;
    drop.setString("0", qel::CString(path.c_str()));
    drop.setInt("count", 1);
    drop.setDouble("x", x);
    drop.setDouble("y", y);
    return window->runEvent(qel::CString("drop-files"), drop);
}

// The instance's state as a host stores it; empty when the instance gave none.
inline std::vector<char> stateOf(Steinberg::Vst::IComponent* component)
{
    Steinberg::MemoryStream saved;
    if (component->getState(&saved) != Steinberg::kResultOk) return {};
    return std::vector<char>(saved.getData(), saved.getData() + saved.getSize());
}

// The bytes given to the instance as a host restores a project.
inline Steinberg::tresult giveState(Steinberg::Vst::IComponent* component, const std::vector<char>& bytes)
{
    Steinberg::MemoryStream stream;
    Steinberg::int32 written = 0;
    stream.write(const_cast<char*>(bytes.data()), Steinberg::int32(bytes.size()), &written);
    stream.seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
    return component->setState(&stream);
}

}  // namespace qeltest
