// The editor's visualisation exchange: the frame rate it measures and asks for, records held
// back until the audio side's time reaches them, listeners told when their data stops, the
// listener filters, export slot names and its timer. Replies are handed to it by hand through
// its interface client.
#include <gtest/gtest.h>

#include <cmath>

#include "Audio/CAudioVizDataMeter.h"
#include "Core/CWriteSeqBuffer.h"
#include "ParamInterfaceFixture.h"

using namespace qel;
using namespace qeltest;

namespace {

constexpr uint64_t kSecond = 1000000000ull;

class VizExchange : public ParamInterfaceFixture {
protected:
    void SetUp() override
    {
        ParamInterfaceFixture::SetUp();
        e = addRecordingEditor("ui", 0);
    }
    CVizExchange* addExchange(const AttrList& extra = {{"fps", "40"}, {"inactive-timeout", "1.0"}})
    {
        AttrList attrs = {{"interface-client", "^interface-client"}, {"timer-tag", "prototest-timer"}};
        attrs.insert(attrs.end(), extra.begin(), extra.end());
        return build<CVizExchange>(e.ui, "ui:viz-exchange", "viz-exchange", attrs);
    }

    // The frame rates of the "request-viz-data" messages sent since the last call.
    std::vector<double> requestedRates()
    {
        std::vector<double> out;
        for (const Bytes& m : e.connector->sent) {
            CMemoryReader r(m.data(), int32_t(m.size()));
            CString name;
            int32_t client = 0;
            double rate = 0;
            EXPECT_EQ(errorText(r.readString(name)), "");
            if (str(name) != "request-viz-data") continue;
            EXPECT_EQ(errorText(CAudioStreamIO::readInt32(r, client)), "");
            EXPECT_EQ(errorText(CAudioStreamIO::readDouble(r, rate)), "");
            out.push_back(rate);
        }
        e.connector->sent.clear();
        return out;
    }
    // Ticks `n` times, `interval` seconds apart.
    void ticks(CVizExchange* x, int n, double interval = 0.025)
    {
        for (int i = 0; i < n; ++i) x->tick(x->lastTick() + uint64_t(std::llround(interval * double(kSecond))));
    }

    static Bytes framed(double value, double time, int32_t group = 0, int32_t channel = 0, int32_t slot = -1)
    {
        CAudioVizDataMeter m;
        m.value1 = value;
        m.time = time;
        m.group = group;
        m.channel = channel;
        m.sourceSlot = slot;
        CWriteSeqBuffer out;
        EXPECT_EQ(errorText(CAudioVizData::writeFramed(out, m)), "");
        Bytes b(size_t(out.getSize()));
        out.copyTo(b.data());
        return b;
    }
    struct Group {
        std::string name;
        std::vector<Bytes> records;
    };
    // A "viz-data" message: reference time, groups, end marker.
    void reply(double reference, const std::vector<Group>& groups)
    {
        Bytes m = cat({wireStr("viz-data"), f64(reference)});
        for (const Group& g : groups) {
            m = cat({m, i32(int32_t(g.records.size())), wireStr(g.name)});
            for (const Bytes& r : g.records) m = cat({m, r});
        }
        e.connector->deliver(cat({m, i32(0)}));
    }

    RecordingEditor e;
};

TEST_F(VizExchange, MeasuresTheFrameRateItAsksFor)
{
    CVizExchange* x = addExchange();
    requestedRates();
    ticks(x, 5);
    EXPECT_EQ(requestedRates(), std::vector<double>(5, 40.0)) << "ticks 1/40 s apart keep 40";
    EXPECT_NEAR(x->rateEstimate(), 40.0, 1e-9);

    // One gap of 3 s at 40: k = 0.248, the rate falls to 4.8 and the estimate to about 31.3.
    ticks(x, 1, 3.0);
    EXPECT_NEAR(x->rateEstimate(), 31.3, 0.05);
    EXPECT_EQ(requestedRates(), std::vector<double>{31.0});

    // Above the clamp the requests start high and fall towards 144; none is below 1.
    e.connector->sent.clear();
    CVizExchange* fast = build<CVizExchange>(e.ui, "ui:viz-exchange", "fast-exchange",
                                             {{"interface-client", "^interface-client"},
                                              {"timer-tag", "prototest-timer"},
                                              {"fps", "200"}});
    requestedRates();
    ticks(fast, 200, 0.005);
    std::vector<double> rates = requestedRates();
    EXPECT_GT(rates.front(), 144.0);
    EXPECT_LT(rates.back(), rates.front());
    for (size_t i = 1; i < rates.size(); ++i) EXPECT_LE(rates[i], rates[i - 1]);
    ticks(fast, 3, 1000.0);
    for (double r : requestedRates()) EXPECT_GE(r, 1.0);
}

TEST_F(VizExchange, HoldsBackRecordsUntilTheReplyTimeReachesThem)
{
    CVizExchange* x = addExchange();
    CVizRecorder a, b;
    x->addListener(&a, "A", -1, -1, -1);
    x->addListener(&b, "B", -1, -1, -1);

    reply(1.0, {{"A", {framed(1, 1.1), framed(2, 1.2)}}, {"B", {framed(3, 1.0), framed(4, 1.1)}}});
    EXPECT_EQ(b.take(), std::vector<std::string>{"B 3 g0 c0 s-1"}) << "only what is not ahead of 1.0";
    EXPECT_TRUE(a.events.empty());
    EXPECT_EQ(x->heldBackCount(), 3);

    reply(1.05, {});
    EXPECT_EQ(x->heldBackCount(), 3);
    // Due records go out first, oldest stamp first, arrival order within a stamp.
    std::vector<std::string> order;
    a.hook = [&] { order.push_back(a.events.back()); };
    b.hook = [&] { order.push_back(b.events.back()); };
    reply(1.1, {{"B", {framed(5, 1.1)}}});
    EXPECT_EQ(order, (std::vector<std::string>{"A 1 g0 c0 s-1", "B 4 g0 c0 s-1", "B 5 g0 c0 s-1"}));
    EXPECT_EQ(x->heldBackCount(), 1);

    // A reply with only its time releases what became due.
    order.clear();
    reply(2.0, {});
    EXPECT_EQ(order, std::vector<std::string>{"A 2 g0 c0 s-1"});

    // The audio side's time line restarts: what was stamped ahead of the old one is dropped.
    reply(2.0, {{"A", {framed(6, 9.0)}}});
    EXPECT_EQ(x->heldBackCount(), 1);
    order.clear();
    reply(0.5, {});
    EXPECT_EQ(x->heldBackCount(), 0);
    reply(10.0, {});
    EXPECT_TRUE(order.empty());

    // A record on no time line at all would wait for ever: it goes out at once.
    reply(10.0, {{"A", {framed(7, INFINITY), framed(8, NAN)}}});
    EXPECT_EQ(order, (std::vector<std::string>{"A 7 g0 c0 s-1", "A 8 g0 c0 s-1"}));
    EXPECT_EQ(x->heldBackCount(), 0);
}

TEST_F(VizExchange, TellsListenersOnceWhenTheirDataStops)
{
    struct Limit {
        const char* timeout;
        const char* fps;
        int32_t expected;
    } limits[] = {{"1.0", "40", 40}, {"0", "40", 20}, {"0.005", "40", 20}, {"1.0", "0.5", 1}, {"0.3", "25", 8}};
    for (const Limit& l : limits) {
        CVizExchange* probe = build<CVizExchange>(e.ui, "ui:viz-exchange", "probe",
                                                  {{"interface-client", "^interface-client"},
                                                   {"timer-tag", "prototest-timer"},
                                                   {"fps", l.fps},
                                                   {"inactive-timeout", l.timeout}});
        EXPECT_EQ(probe->inactiveLimit(), l.expected) << l.timeout << " s at " << l.fps;
        probe->release();
    }

    CVizExchange* x = addExchange();
    CVizRecorder fed, never;
    x->addListener(&fed, "M", -1, -1, -1);
    x->addListener(&never, "M2", -1, -1, -1);
    reply(0.0, {{"M", {framed(1, 0.0)}}});
    fed.take();
    ticks(x, 40);
    EXPECT_TRUE(fed.events.empty());
    ticks(x, 1);
    EXPECT_EQ(fed.take(), std::vector<std::string>{"inactive"}) << "on tick 41, once";
    ticks(x, 10);
    EXPECT_TRUE(fed.events.empty());
    EXPECT_TRUE(never.events.empty()) << "a listener never fed is never told";

    // While stopped nothing counts.
    reply(0.0, {{"M", {framed(2, 0.0)}}});
    fed.take();
    x->onStopViz();
    ticks(x, 100);
    EXPECT_TRUE(fed.events.empty());
    x->onStartViz();
    ticks(x, 40);
    EXPECT_TRUE(fed.events.empty());

    // A lowered limit below the running count tells at the next tick.
    ASSERT_EQ(errorText(x->setAttr("inactive-timeout", "0.5", true)), "");
    ASSERT_EQ(errorText(x->setAttr("fps", "40", true)), "");
    EXPECT_EQ(x->inactiveLimit(), 20);
    ticks(x, 1);
    EXPECT_EQ(fed.take(), std::vector<std::string>{"inactive"});

    // clear-client: every listener is told, fed or not, and held records go unseen.
    reply(0.0, {{"M", {framed(3, 0.0), framed(4, 5.0)}}});
    fed.take();
    x->onClearClient();
    EXPECT_EQ(fed.take(), std::vector<std::string>{"inactive"});
    EXPECT_EQ(never.take(), std::vector<std::string>{"inactive"});
    EXPECT_EQ(x->heldBackCount(), 0);
}

TEST_F(VizExchange, ListenersGetOnlyTheRecordsTheirFiltersPass)
{
    CVizExchange* x = addExchange();
    struct Sub {
        int32_t slot, group, channel;
        CVizRecorder rec;
    };
    Sub subs[] = {{-1, -1, -1, {}}, {-1, 1, -1, {}}, {-1, -1, 2, {}}, {4, 1, -1, {}}};
    for (Sub& s : subs) x->addListener(&s.rec, "S", s.slot, s.group, s.channel);
    struct Record {
        int32_t group, channel, slot;
        bool expected[4];
    } records[] = {
        {0, 0, -1, {true, false, false, false}},
        {1, 0, -1, {true, true, false, false}},
        {0, 2, -1, {true, false, true, false}},
        {0, -1, -1, {true, false, true, false}},  // a record of no channel passes channel filters
        {0, 0, 4, {false, false, false, true}},   // export data ignores the group filter
        {1, 0, 5, {false, false, false, false}},
    };
    int n = 0;
    for (const Record& r : records) {
        reply(0.0, {{"S", {framed(++n, 0.0, r.group, r.channel, r.slot)}}});
        for (int i = 0; i < 4; ++i) EXPECT_EQ(subs[i].rec.take().size(), r.expected[i] ? 1u : 0u) << n << "/" << i;
    }

    // A listener that removes itself (and another) from its call.
    subs[0].rec.hook = [&] {
        x->removeListener(&subs[0].rec, "S");
        x->removeListener(&subs[1].rec, "S");
    };
    reply(0.0, {{"S", {framed(9, 0.0, 1, 0, -1)}}});
    EXPECT_EQ(subs[0].rec.take().size(), 1u);
    EXPECT_TRUE(subs[1].rec.events.empty());

    // Adding twice listens once; removing twice unlistens once; an unknown listener nothing.
    e.connector->sent.clear();
    CVizRecorder twice;
    x->addListener(&twice, "T", -1, -1, -1);
    x->addListener(&twice, "T", -1, 3, -1);
    x->removeListener(&twice, "T");
    x->removeListener(&twice, "T");
    x->removeListener(&subs[0].rec, "nothing");
    EXPECT_EQ(e.connector->sentNames(), (std::vector<std::string>{"listen-viz", "unlisten-viz"}));
}

TEST_F(VizExchange, KeepsTheExportSlotNames)
{
    CVizExchange* x = addExchange();
    EXPECT_EQ(e.connector->sentNames().back(), "request-export-slot-names") << "asked for at init";
    auto* changed = build<CObject>(e.ui, "objtest:recorder", "changed", {});
    changed->listenObject(x->getFullName(), CString("export-slot-names-changed"), CString("ping"));
    auto pings = [&] { return static_cast<CRecorder*>(changed)->pings.load(); };

    e.connector->deliver(cat({wireStr("export-slot-names"), i32(2), i32(3), wireStr("Bus"), i32(10), wireStr("Mix")}));
    EXPECT_EQ(str(x->getExportSlotName(3)), "Bus");
    EXPECT_EQ(str(x->getExportSlotName(10)), "Mix");
    EXPECT_EQ(pings(), 1);
    {
        CCaptureConsole console;
        e.connector->deliver(cat({wireStr("export-slot-names"), i32(2), i32(4), wireStr("Kept"), i32(5)}));
    }
    EXPECT_EQ(str(x->getExportSlotName(4)), "Kept") << "what was read before the failure stays";
    EXPECT_EQ(str(x->getExportSlotName(3)), "");
    EXPECT_EQ(pings(), 1) << "no event after a failure";
    e.connector->deliver(cat({wireStr("export-slot-names"), i32(0)}));
    EXPECT_EQ(str(x->getExportSlotName(4)), "");
    EXPECT_EQ(pings(), 2);
}

TEST_F(VizExchange, MakesAndRetunesItsTimer)
{
    CVizExchange* x = addExchange();
    auto* timer = dynamic_cast<CTestTimer*>(x->timer());
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(str(timer->getShortName()), "timer");
    EXPECT_EQ(timer->fps, 40.0);
    EXPECT_EQ(timer->order, -1000) << "its request goes out first in each round";
    ASSERT_EQ(errorText(x->setAttr("fps", "25", true)), "");
    EXPECT_EQ(x->timer(), timer) << "retuned, not made again";
    EXPECT_EQ(timer->fps, 25.0);
    EXPECT_EQ(x->childCount(), 1);

    // The timer's tick runs the exchange's tick.
    e.connector->sent.clear();
    ASSERT_EQ(errorText(timer->sendEvent("tick")), "");
    EXPECT_EQ(requestedRates().size(), 1u);

    CObject* failed = nullptr;
    EXPECT_EQ(errorText(tryBuild(e.ui, "ui:viz-exchange", "no-template",
                                 {{"interface-client", "^interface-client"}, {"timer-tag", "missing"}, {"fps", "40"}},
                                 &failed)),
              "Run-time template 'missing' does not exist.");
    EXPECT_EQ(errorText(tryBuild(e.ui, "ui:viz-exchange", "no-client", {{"interface-client", "^nobody"}})),
              "No interface client '^nobody' found.");
}

}  // namespace
