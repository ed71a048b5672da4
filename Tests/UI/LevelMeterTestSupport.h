// Level-meter test trees: a running visualisation exchange that the tests hand replies to, a
// group selector, a -48…+18 range and the meter colours beside the paint fixture's window; an
// owner that notes what its listeners tell it, a ruler that notes the scale ends it is given,
// a knob that notes the mouse it is handed; and definitions of listeners and meters.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/CAudioStreamIO.h"
#include "Audio/CAudioVizDataLoudness.h"
#include "Audio/CAudioVizDataMeter.h"
#include "Audio/CVizExchange.h"
#include "Core/CMemoryReader.h"
#include "Core/CProcessState.h"
#include "Core/CWriteSeqBuffer.h"
#include "PaintTestSupport.h"
#include "UI/CAxisScale.h"
#include "UI/CLevelMeterBase.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CLevelMeterListenerOwner.h"
#include "UI/CMinMax.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/Controls/CLevelMeter.h"

namespace qeltest {

inline std::string meterText(double v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

// An owner that notes every call its listeners make, e.g. "value 0 1" or "values 0 -1".
// "is-raw-data", "accept-other-groups" and "position-filter" set its answers.
class CRecordingMeterOwner : public qel::CView, public qel::CLevelMeterListenerOwner {
public:
    using qel::CView::operator new;
    using qel::CView::operator delete;

    qel::CError* init() override
    {
        if (qel::CError* e = qel::CView::init()) return e;
        m_acceptOtherGroups = getAttrBool("accept-other-groups");
        const qel::CString& filter = getAttrString("position-filter");
        m_positionFilter = filter.isEmpty() ? -1 : filter.toInt(-1);
        return nullptr;
    }
    qel::CError* initChilds() override
    {
        if (qel::CError* e = qel::CView::initChilds()) return e;
        return initOwner(this);
    }
    qel::CError* updateValues() override
    {
        calls.push_back("update");
        return nullptr;
    }
    void onMeterValues(int32_t listener, int32_t band, double) override
    {
        calls.push_back("values " + std::to_string(listener) + " " + std::to_string(band));
    }
    void onMeterValue(int32_t listener, int32_t slot, double) override
    {
        calls.push_back("value " + std::to_string(listener) + " " + std::to_string(slot));
    }
    void onMeterValuesDirect(int32_t listener, int32_t slot, double, double level, double peak) override
    {
        calls.push_back("direct " + std::to_string(listener) + " " + std::to_string(slot) + " " + meterText(level) + " " +
                        meterText(peak));
    }
    bool isRawData() override { return getAttrBool("is-raw-data"); }
    void onChannelCountChanged(int32_t listener) override { calls.push_back("channels " + std::to_string(listener)); }
    void onChannelGroupsChanged() override { calls.push_back("groups"); }

    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    std::vector<std::string> calls;
};

// A value scale over "min"…"max" that keeps the ends it is given.
class CTestRuler : public qel::CView, public qel::CAxisScale {
public:
    using qel::CView::operator new;
    using qel::CView::operator delete;

    qel::CError* init() override
    {
        if (qel::CError* e = qel::CView::init()) return e;
        range.min = getAttrDouble("min");
        range.max = getAttrDouble("max");
        return nullptr;
    }
    double mapValueToPos(double value, bool invert, bool absolute) override
    {
        return map(range, value, invert, absolute);
    }
    void setScaleEnds(double pos0, double pos1) override
    {
        range.pos0 = pos0;
        range.pos1 = pos1;
        ++endsSet;
    }
    qel::CAxisScale::CRange range;
    int endsSet = 0;
};

// A knob that notes the mouse events it is handed, with the level meter's parameters.
class CKnobProbe : public qel::CView {
public:
    qel::CError* onMouseEnter() override { return note("enter", nullptr); }
    qel::CError* onMouseMove(qel::CAttrMap& p) override { return note("move", &p); }
    qel::CError* onMousePress(qel::CAttrMap& p) override { return note("press", &p); }
    qel::CError* onMouseRelease(qel::CAttrMap& p) override { return note("release", &p); }
    qel::CError* note(const char* what, const qel::CAttrMap* p)
    {
        std::string line = what;
        if (p)
            line += " " + std::to_string(p->getInt("is-from-level-meter")) +
                    std::to_string(p->getInt("is-level-meter-inverse")) +
                    std::to_string(p->getInt("is-level-meter-vertical"));
        events.push_back(line);
        return nullptr;
    }
    std::vector<std::string> events;
};

inline void registerMeterTestTypes()
{
    registerPaintTestTypes();
    static std::once_flag once;
    std::call_once(once, [] {
        const qel::CCreatorTableEntry table[] = {
            {"metertest:owner", QEL_CREATOR(CRecordingMeterOwner), qel::CView::registerHandlers},
            {"metertest:ruler", QEL_CREATOR(CTestRuler), qel::CView::registerHandlers},
            {"metertest:knob", QEL_CREATOR(CKnobProbe), qel::CView::registerHandlers},
            {"", nullptr, nullptr},
        };
        EXPECT_EQ(errorText(qel::CClassInfo::registerCreators(table)), "");
    });
}

// A listener as the shipped editor declares one, with `extra` attributes after those.
inline DefNode meterListener(const std::string& vizName, Attrs extra = {}, std::vector<DefNode> children = {})
{
    Attrs a = {{"viz-name", vizName},          {"group-selector", "ui.groupsel"},
               {"init-band-count", "1"},       {"inactive-timeout", "0.35"},
               {"interval-timer-tag", "ui:interval-timer"}};
    a.insert(a.end(), extra.begin(), extra.end());
    return DefNode::object("ui:level-meter-listener", "listener", std::move(a), std::move(children));
}

// A meter view of `tag` at (x, y) of w × h with the shipped defaults, one listener to `vizName`.
inline DefNode meterView(const std::string& tag, const std::string& name, double x, double y, double w, double h,
                         Attrs extra, const std::string& vizName = "meter", std::vector<DefNode> more = {},
                         std::vector<DefNode> listenerChildren = {})
{
    Attrs a = {{"combo-mode", "sum"},
               {"combo-mode-peak", "max"},
               {"group-selector", "ui.groupsel"},
               {"accept-single-band", "-1"},
               {"out-format", "%0.1f"},
               {"color", "LevelMeter"}};
    if (tag == "ui:level-meter") a.insert(a.end(), {{"min-max", "ui.range"}, {"lamp-size", "4"}, {"is-vertical", "true"}});
    // `extra` replaces a default of the same name ("false" is not stored, so it cannot follow it).
    for (const auto& [key, value] : extra) {
        for (auto it = a.begin(); it != a.end();) it = it->first == key ? a.erase(it) : it + 1;
        a.emplace_back(key, value);
    }
    std::vector<DefNode> children = {meterListener(vizName, {}, std::move(listenerChildren))};
    children.insert(children.end(), more.begin(), more.end());
    return box(tag, name, x, y, w, h, std::move(a), std::move(children));
}

inline DefNode meterParam(const std::string& name, const std::string& value)
{
    return DefNode::object("ui:ui-param", name, {{"is-simple-attr", "true"}, {"shared-attribute-value", value}});
}
// The listener's list of one group per channel slot, its items set by the test.
inline DefNode groupList() { return DefNode::object("ui:value-list-manual", "group-per-channel-values"); }

struct MeterRecord {
    int32_t channel = 0;
    double level = 0.0;
    double peak = 0.0;
    int32_t group = 0;
    int32_t position = 0;
    bool loudness = false;  // a loudness reading, which holds the programme's level
    double programmeLevel = 0.0;
    bool coversProgramme = false;
};

inline double toDb(double x) { return qel::CLevelMeterListener::toDecibels(x); }
inline double fromDb(double db) { return std::pow(10.0, db / 20.0); }

class CMeterFixture : public CPaintFixture {
protected:
    void SetUp() override
    {
        CPaintFixture::SetUp();
        registerMeterTestTypes();
        // No interface client: the replies are handed to the exchange here.
        qel::CObject* made = nullptr;
        ASSERT_EQ(errorText(bridge->addChild(&made, qel::CString("ui:viz-exchange"), qel::CString("viz-exchange"), false)),
                  "");
        exchange = dynamic_cast<qel::CVizExchange*>(made);
        ASSERT_NE(exchange, nullptr);
        exchange->onStartViz();
        {
            CCaptureConsole quiet;
            ASSERT_EQ(build(DefNode::object("ui:param-group-selector", "groupsel", {{"group-index", "0"}})), "");
        }
        groupSelector = at<qel::CParamGroupSelector>("groupsel");
        ASSERT_EQ(build(DefNode::object("ui:min-max", "range", {{"min", "-48"}, {"max", "18"}})), "");
        range = at<qel::CMinMax>("range");
        paletteColor("Back", 0, 0, 0);
        paletteColor("LevelMeter", 200, 200, 200);
        paletteColor("LevelMeterPeak", 255, 255, 255);
        paletteColor("LevelMeterPeakRed", 255, 0, 255);
        paletteColor("LevelMeterThreshold", 0, 0, 255);
        paletteColor("LevelMeterZone1", 0, 200, 0);
        paletteColor("LevelMeterZone2", 200, 200, 0);
        paletteColor("LevelMeterZone3", 240, 0, 0);
    }

    // A window of w × h painting "Back", holding `children`.
    std::string buildWindow(std::vector<DefNode> children, int w = 240, int h = 144)
    {
        return build(rootView(std::move(children), {{"width", std::to_string(w)}, {"height", std::to_string(h)}, {"color", "Back"}},
                              "viewtest:swatch"));
    }

    // One reply of the audio side at `reference` seconds: `records` of `name`, stamped then.
    void deliver(const std::string& name, const std::vector<MeterRecord>& records, double reference = 0.0)
    {
        qel::CWriteSeqBuffer out;
        EXPECT_EQ(errorText(qel::CAudioStreamIO::writeDouble(out, reference)), "");
        EXPECT_EQ(errorText(qel::CAudioStreamIO::writeInt32(out, int32_t(records.size()))), "");
        EXPECT_EQ(errorText(out.writeString(qel::CString(name.c_str()))), "");
        for (const MeterRecord& r : records) {
            qel::CAudioVizDataMeter plain;
            qel::CAudioVizDataLoudness loudness;
            qel::CAudioVizDataMeter& m = r.loudness ? loudness : plain;
            m.channel = r.channel;
            m.group = r.group;
            m.position = r.position;
            m.time = reference;
            m.value1 = r.level;
            m.value2 = r.peak;
            loudness.programmeLevel = r.programmeLevel;
            loudness.coversProgramme = r.coversProgramme;
            EXPECT_EQ(errorText(qel::CAudioVizData::writeFramed(out, m)), "");
        }
        EXPECT_EQ(errorText(qel::CAudioStreamIO::writeInt32(out, 0)), "");
        std::vector<uint8_t> bytes(size_t(out.getSize()));
        out.copyTo(bytes.data());
        qel::CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        EXPECT_EQ(errorText(exchange->onVizData(reader)), "");
    }

    qel::CLevelMeterListener* listenerOf(qel::CObject* meter)
    {
        return dynamic_cast<qel::CLevelMeterListener*>(meter->findChild("listener"));
    }
    qel::CValueList* groupListOf(qel::CObject* meter)
    {
        qel::CLevelMeterListener* l = listenerOf(meter);
        return l ? dynamic_cast<qel::CValueList*>(l->findChild("group-per-channel-values")) : nullptr;
    }

    // A value list "ui.<name>" whose items the test sets.
    qel::CValueList* valueList(const std::string& name, const std::vector<std::string>& items = {})
    {
        EXPECT_EQ(build(DefNode::object("ui:value-list-manual", name)), "");
        qel::CValueList* list = at<qel::CValueList>(name.c_str());
        if (list && !items.empty()) setItems(list, items);
        return list;
    }
    static void setItems(qel::CValueList* list, const std::vector<std::string>& items)
    {
        qel::CStringArray values;
        for (const std::string& s : items) values.addCStr(s.c_str());
        EXPECT_EQ(errorText(list->setValues(values)), "");
    }
    static std::vector<std::string> items(const qel::CValueList* list)
    {
        std::vector<std::string> out;
        for (int i = 0; i < list->count(); ++i) out.push_back(str(list->entries()[i]));
        return out;
    }

    qel::CVizExchange* exchange = nullptr;
    qel::CParamGroupSelector* groupSelector = nullptr;
    qel::CMinMax* range = nullptr;
};

}  // namespace qeltest
