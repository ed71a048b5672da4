// Shared fixture of the converter, description and declaration tests: the classes bound to
// their creator-table rows and the application started once (so the compiled shared tree is
// built from the same registry), then per test a fresh shared root holding "audio.paramcvt"
// with the shipped converters built in code, helpers that build objects the way the
// definition loader does (attributes, init, initAttrs, initChilds), and descriptions with
// one converter and a range.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../Core/ApplicationTestSupport.h"
#include "Audio/AudioParamClasses.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Other/OtherClasses.h"

namespace qeltest {

using AttrList = std::vector<std::pair<const char*, const char*>>;

// Binds the classes (the audio layer's and the in-process interface connectors), then starts
// the application once for the whole test program.
inline const CStartRecord& startWithAudioParamClasses()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qel::CError* e = qel::bindAudioParamClasses();
        EXPECT_EQ(e, nullptr) << errorText(e, true);
        e = qel::bindOtherClasses();
        EXPECT_EQ(e, nullptr) << errorText(e, true);
    });
    return startApplicationOnce();
}

inline std::string utf8Of(const qel::CString& s)
{
    std::string out;
    for (int i = 0; i < s.length(); ++i) out += char(s.charAt(i));
    return out;
}

class ParamConverterFixture : public CObjectFixture {
protected:
    void SetUp() override
    {
        const CStartRecord& start = startWithAudioParamClasses();
        ASSERT_EQ(start.error, "");
        CObjectFixture::SetUp();
        qel::CObject* audio = build<qel::CObject>(shared, "core:object", "audio", {});
        paramcvt = build<qel::CObject>(audio, "core:object", "paramcvt", {});
        // The shipped converter set.
        build(paramcvt, "audio:cvt-gain", "gain",
              {{"scale-power", "1.0"}, {"scale-threshold", "-1.0"}, {"decimals", "1"}, {"label", "dB"}});
        build(paramcvt, "audio:cvt-freq", "freq", {{"scale-power", "1.0"}, {"scale-threshold", "-1.0"}, {"label", "Hz"}});
        build(paramcvt, "audio:cvt-bw", "bw", {{"label", "Oct"}});
        build(paramcvt, "audio:cvt-text", "text", {{"is-discrete", "true"}});
        build(paramcvt, "audio:cvt-real", "real", {{"decimals", "2"}});
        build(paramcvt, "audio:cvt-percent", "percent", {{"label", "%"}});
        build(paramcvt, "audio:cvt-time", "time",
              {{"scale", "0.001"}, {"is-log", "false"}, {"is-exact", "false"}, {"is-precise", "false"}, {"label", "ms"}});
        build(paramcvt, "audio:cvt-enum", "enum", {{"is-discrete", "true"}});
        build(paramcvt, "audio:cvt-enum", "enum-enable",
              {{"is-discrete", "true"}, {"is-boolean", "true"}, {"state-names", "Off;On"}});
        // Those of the readouts a user types into, with the units they show.
        build(paramcvt, "audio:cvt-gain", "level",
              {{"scale-power", "1.0"}, {"scale-threshold", "-1.0"}, {"decimals", "1"}, {"label", "dB"},
               {"typed-units", "dBFS"}});
        build(paramcvt, "audio:cvt-real", "slope", {{"decimals", "2"}, {"typed-units", "dB/oct;dB/octave;dB per octave;dB"}});
        build(paramcvt, "audio:cvt-enum", "octaves", {{"is-discrete", "true"}, {"typed-units", "oct;octave;octaves"}});
        build(paramcvt, "audio:cvt-enum", "samples", {{"is-discrete", "true"}, {"typed-units", "samples"}});
    }

    // Creates a child and runs the loader's steps; the first failure is returned (the child,
    // when created, stays in *out).
    qel::CError* tryBuild(qel::CObject* owner, const char* tag, const char* name, const AttrList& attrs,
                          qel::CObject** out = nullptr)
    {
        qel::CObject* child = nullptr;
        qel::CError* e = owner->addChild(&child, qel::CString(tag), qel::CString(name), false);
        if (out) *out = child;
        for (const auto& a : attrs) {
            if (!e) e = child->setAttr(qel::CString(a.first), qel::CString(a.second), false);
        }
        if (!e) e = child->init();
        if (!e) e = child->initAttrs();
        if (!e) e = child->initChilds();
        return e;
    }

    template <class T = qel::CAudioParamConverter>
    T* build(qel::CObject* owner, const char* tag, const char* name, const AttrList& attrs)
    {
        qel::CObject* child = nullptr;
        qel::CError* e = tryBuild(owner, tag, name, attrs, &child);
        EXPECT_EQ(e, nullptr) << errorText(e, true);
        T* typed = dynamic_cast<T*>(child);
        EXPECT_NE(typed, nullptr) << tag;
        return typed;
    }

    template <class T = qel::CAudioParamConverter>
    T* cvt(const char* name)
    {
        T* c = dynamic_cast<T*>(paramcvt->findChild(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    // A numeric description of element size 1 with one converter and a plain-value range.
    static void describe(qel::CAudioParamInfo& info, const char* converterName, double lo, double hi)
    {
        info.elementSize = 1;
        info.converterNames.clear();
        info.converters.clear();
        info.converterNames.add(qel::CString::concat(qel::CString("shared::audio.paramcvt."), converterName));
        qel::CError* e = info.parseConverterNames();
        EXPECT_EQ(e, nullptr) << errorText(e);
        info.minValues.clear();
        info.maxValues.clear();
        info.minValues.add(lo);
        info.maxValues.add(hi);
    }

    qel::CObject* paramcvt = nullptr;
};

}  // namespace qeltest
