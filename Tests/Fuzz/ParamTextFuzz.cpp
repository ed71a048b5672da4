// Hands arbitrary parameter text to a real instance made from the shipped definitions, as a
// host and a user type it: the host's text entry of each host parameter (its normalised
// value must be a number in 0..1, and the text of that value must read back to itself),
// every component converter of every stored parameter and of the band editor's parameters
// (the frequency, gain and bandwidth texts, which only those global parameters read),
// clamped, unclamped and without a success flag as the interface's parameter bridges call it
// (a text that reads must give a value inside the component's range), the string's number
// parsers, and the track name a host sends. Input: a selector byte, a flag byte (bit 0: the
// text is UTF-16, else UTF-8; bit 1: one of the band editor's parameters, else a stored one)
// and the text.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioPreset.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "FuzzInstanceSupport.h"
#include "pluginterfaces/vst/ivstchannelcontextinfo.h"

using namespace qel;
using Steinberg::int32;
using Steinberg::kResultOk;
using Steinberg::Vst::TChar;
using Steinberg::Vst::ParameterInfo;
using Steinberg::Vst::ParamValue;
using Steinberg::Vst::String128;

namespace {

void host128(const CString& text, String128 out)
{
    int n = 0;
    for (; n < text.length() && n < 127; ++n) out[n] = TChar(text.charAt(n) < 0x10000 ? text.charAt(n) : '?');
    out[n] = 0;
}

CString fromHost(const String128 s)
{
    CString text;
    for (int i = 0; i < 128 && s[i] != 0; ++i) text.appendCodePoint(uint32_t(uint16_t(s[i])));
    return text;
}

void hostText(CAudioWrapperVST3* instance, int32 index, String128 typed)
{
    ParameterInfo info{};
    if (instance->getParameterInfo(index, info) != kResultOk) fuzzsupport::fail("getParameterInfo");
    ParamValue value = -1.0;
    if (instance->getParamValueByString(info.id, typed, value) != kResultOk) return;
    if (!(value >= 0.0 && value <= 1.0)) fuzzsupport::fail("a typed text gave a value outside 0..1");
    instance->setParamNormalized(info.id, value);
    String128 shown{};
    if (instance->getParamStringByValue(info.id, value, shown) != kResultOk) return;
    ParamValue again = -1.0;
    if (instance->getParamValueByString(info.id, shown, again) != kResultOk) fuzzsupport::fail("a shown text refused");
    String128 shownAgain{};
    instance->getParamStringByValue(info.id, again, shownAgain);
    if (fromHost(shown) != fromHost(shownAgain)) fuzzsupport::fail("a shown text does not read back to itself");
}

void converterText(CAudioParamEntry* entry, const CString& text)
{
    CAudioParamLock lock(entry, nullptr);
    const CAudioParamInfo* info = entry->info();
    for (int32_t c = 0; c < info->elementSize; ++c) {
        const CAudioParamConverter* converter = info->converter(c);
        if (!converter) continue;
        bool ok = false;
        const double v = converter->textToValue(*info, c, text, &ok);
        double lo = 0, hi = 0;
        CAudioParamConverter::getRange(*info, c, &lo, &hi);
        if (ok && !(v >= std::fmin(lo, hi) && v <= std::fmax(lo, hi)))
            fuzzsupport::fail("a text read to a value outside its range");
        converter->textToValue(*info, c, text, nullptr);
        converter->textToValueUnclamped(*info, c, text, &ok);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) { return fuzzsupport::enterModule(argc, argv); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 4096) return 0;
    static fuzzsupport::CInstance host;
    static const std::vector<CAudioParamEntry*> stored = fuzzsupport::storedParams(host.instance);
    static const std::vector<CAudioParamEntry*> bands = [] {
        std::vector<CAudioParamEntry*> entries;
        for (const char* name : {"freq", "gain", "bw", "mode", "band-count"}) {
            CAudioParamEntry* entry =
                host.instance->collector()->getParam(CString::concatCStrFirst("plugin.modMain.modVIRN.eq-params.", CString(name)));
            CAudioParamLock lock(entry, nullptr);
            if (!entry->info()) fuzzsupport::fail("a band editor's parameter without a description");
            entries.push_back(entry);
        }
        return entries;
    }();
    CAudioWrapperVST3* instance = host.instance;
    const uint8_t selector = data[0];
    const bool wide = data[1] & 1;

    CString text;
    if (wide) {
        for (size_t i = 2; i + 1 < size; i += 2) text.appendCodePoint(uint32_t(data[i]) | uint32_t(data[i + 1]) << 8);
    } else {
        text.setUTF8(data + 2, int(size - 2));
    }
    String128 typed{};
    host128(text, typed);

    const int32 count = instance->getParameterCount();
    if (count > 0) hostText(instance, selector % count, typed);
    if (data[1] & 2)
        converterText(bands[selector % bands.size()], text);
    else
        converterText(stored[selector % stored.size()], text);

    bool ok = false;
    text.toDouble(&ok);
    text.toInt(-1, &ok);
    // The host's track name: stored as given, whatever it holds.
    Steinberg::Vst::HostAttributeList list;
    list.setString(Steinberg::Vst::ChannelContext::kChannelNameKey, typed);
    instance->setChannelContextInfos(&list);
    // As a host processes between its calls: an active instance hands every change to the
    // audio side's queue, which only a block empties.
    host.process(1);
    return 0;
}
