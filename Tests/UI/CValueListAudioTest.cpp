// Audio value lists against a real instance: every mode's items from the interface client's
// counts and the UI parameters the list creates, the enumeration "Reserve" rules, the number
// format it accepts, and the routing labels (and the channel titles with mid and side named) of
// mono, stereo and 5.1 instances.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UI/CParamGroupSelector.h"
#include "UI/CValueListAudio.h"
#include "UIParamTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

std::vector<std::string> items(const CStringArray& a)
{
    std::vector<std::string> out;
    for (int i = 0; i < a.count(); ++i) out.push_back(str(a[i]));
    return out;
}

using Texts = std::vector<std::string>;

// Definition children that a value list reads as one item each.
std::vector<DefNode> childItems(const Texts& texts)
{
    // A ui:textview-p object goes between two texts and not before the first, so A, B, C become
    // five children: A, p, B, p, C. No texts give no children.
    std::vector<DefNode> children;
    for (const std::string& text : texts) {
        if (!children.empty()) children.push_back(DefNode::object("ui:textview-p", "p"));
        children.push_back(DefNode::object("content", "c", {{"value", text}}));
    }
    return children;
}

// Adds the parameters and converters that the lists read, and wraps the recurring steps of
// changing a value, waiting for the round trip and reading a list's texts.
class AudioValueLists : public UIParamFixture {
protected:
    void declareMore() override
    {
        CObject* paramcvt = shared->findObject("audio.paramcvt");
        ASSERT_NE(paramcvt, nullptr);
        // Reserve is state 0 here and state 2 in the next converter, because with hiding on its
        // place decides the result: in front, the states are listed by number from 1; later, the
        // list ends before it.
        build(paramcvt, "audio:cvt-enum", "enum-reserve-first", {{"is-discrete", "true"}, {"state-names", "Reserve;A;B"}});
        build(paramcvt, "audio:cvt-enum", "enum-reserve-late", {{"is-discrete", "true"}, {"state-names", "A;B;Reserve;C"}});
    }
    std::vector<ExtraParam> moreParams() const override
    {
        auto channels = [](const char* name, const char* def, const char* max) {
            return ExtraParam{name, name,
                              {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "0"},
                               {"max-values", max}, {"def-values", def}, {"is-single-group", "true"}}};
        };
        auto names = [](const char* name, const char* def) {
            return ExtraParam{name, name,
                              {{"element-size", "1"}, {"data-type", "string"}, {"converter", "shared::audio.paramcvt.text"},
                               {"def-values", def}, {"is-single-group", "true"}}};
        };
        // An enumeration's maximum is its last state, so three names go with 2 and four with 3.
        // The open one has a number converter and no state names, and a list over it comes out
        // empty. In the routing cases in-routing counts channels from 1, while grouping and
        // sidechain count from 0.
        return {
            channels("grouping", "0,0,0,0,0,0,0,0", "7"),
            channels("in-routing", "0,0,0,0,0,0,0,0", "16"),
            channels("ms-pairs", "0,0,0,0,0,0,0,0", "4"),
            channels("sidechain", "0,1,2,3,4,5,6,7", "7"),
            channels("sidechain-mute", "0,0,0,0,0,0,0,0", "1"),
            names("group-names", "Main,Side,Aux,G4,G5,G6,G7,G8"),
            names("in-channel-names", "A,B,C,D,E,F,G,H"),
            {"enum-first", "Enum first",
             {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.enum-reserve-first"}, {"min-values", "0"},
              {"max-values", "2"}, {"def-values", "0"}}},
            {"enum-late", "Enum late",
             {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.enum-reserve-late"}, {"min-values", "0"},
              {"max-values", "3"}, {"def-values", "0"}}},
            {"enum-open", "Enum open",
             {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "0"},
              {"max-values", "8388608"}, {"def-values", "0"}}},
        };
    }

    // The channel layout of an instance, as the wrapper would report it.
    void setCounts(int32_t inputs, int32_t outputs, int32_t sidechain, int32_t internal)
    {
        // The provider's numbers reach the lists through the two requests and the round trip, so
        // all three steps follow the change. Side chain channels are part of inputs: 4 inputs with
        // a side chain of 2 are listed as L, R, (SL), (SR).
        provider.inputs = inputs;
        provider.outputs = outputs;
        provider.sidechain = sidechain;
        provider.internal = internal;
        client->requestIOChannelCounts();
        client->requestInternalChannelCount();
        roundTrip();
    }
    void setNumbers(const char* name, std::vector<double> values)
    {
        // Writes elements 0 to values.size() - 1 and leaves later ones as they were, so a caller
        // that needs a known state passes all eight. The bridge has to exist already.
        at<CParamBridge>(std::string("ui.") + name + "-bridge")
            ->setValues(0, 0, int32_t(values.size()), values.data(), false, true);
        roundTrip();
    }
    void setNames(const char* name, const Texts& texts)
    {
        auto* b = at<CParamBridge>(std::string("ui.") + name + "-bridge");
        // Elements past the given names keep their text. After L, R, SL, SR the fifth is still its
        // default E, which the audio-param-values case relies on.
        for (size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(errorText(b->setValueText(0, int32_t(i), 0, CString(texts[i].c_str()))), "") << texts[i];
        roundTrip();
    }
    void routingBridges()
    {
        for (const char* name : {"grouping", "in-routing", "ms-pairs", "sidechain", "sidechain-mute", "group-names",
                                 "in-channel-names"})
            bridgeTo(name);
    }
    // A value list "ui.<name>" built from definitions; the error's first line, or "".
    std::string list(const std::string& name, Attrs attrs, std::vector<DefNode> children = {})
    {
        attrs.push_back({"ui-param-tag", "ui:ui-param"});
        return load(DefNode::object("ui:value-list", name, std::move(attrs), std::move(children)));
    }
    // With a separator-char a label is the part of its entry before that character, so the entry
    // 1;1 has the label 1; otherwise the two are equal. For a missing list both readers return a
    // text no case expects, so the comparison fails without a null pointer being read.
    Texts labels(const std::string& name)
    {
        auto* l = at<CValueListAudio>("ui." + name);
        return l ? items(l->labels()) : Texts{"<no list>"};
    }
    Texts entries(const std::string& name)
    {
        auto* l = at<CValueListAudio>("ui." + name);
        return l ? items(l->entries()) : Texts{"<no list>"};
    }
    void groupSelector(const char* index)
    {
        CCaptureConsole quiet;
        ASSERT_EQ(load(DefNode::object("ui:param-group-selector", "sel",
                                       {{"interface-client", "ui.interface-client"}, {"group-index", index}})),
                  "");
    }
};

TEST_F(AudioValueLists, EveryModeListsItsItems)
{
    bridgeTo("group-names");
    bridgeTo("in-channel-names");
    bridgeTo("enum-first");
    bridgeTo("enum-late");
    bridgeTo("enum-open");
    bridgeTo("freq");
    // The counts differ from each other, so a list that used the wrong one would have the wrong
    // length: 5 internal channels, 3 outputs, and 4 inputs of which the last 2 are the side chain.
    setCounts(4, 3, 2, 5);
    setNames("in-channel-names", {"L", "R", "SL", "SR"});

    // An audio-min-max list spreads value-count numbers evenly with both ends included: 3 values
    // from 0 to 10 lie 10 / 2 = 5 apart, while a single value takes the middle. In the case with
    // flags, %+06.2lf writes a sign and pads with zeros to six characters, so -1 becomes -01.00.
    const struct {
        const char* name;
        Attrs attrs;
        Texts labels;
        Texts entries;  // empty: as the labels
        Texts children = {};
    } kCases[] = {
        {"channels", {{"mode", "audio-channels"}}, {"1", "2", "3", "4", "5"}, {}},
        {"outputs", {{"mode", "audio-outs"}}, {"OUT1", "OUT2", "OUT3"}, {}},
        {"inputs, the side chain in parentheses", {{"mode", "audio-ins"}}, {"L", "R", "(SL)", "(SR)"}, {}},
        {"groups", {{"mode", "audio-groups"}}, {"Main", "Side", "Aux"}, {}},
        {"current group without a selector", {{"mode", "audio-curgroup"}}, {"?"}, {}},
        {"range", {{"mode", "audio-min-max"}, {"value-count", "3"}, {"max-value", "10"}, {"format", "%.1f"}},
         {"0.0", "5.0", "10.0"}, {}},
        {"range of one value: its middle", {{"mode", "audio-min-max"}, {"value-count", "1"}, {"max-value", "10"}, {"format", "%.1f"}},
         {"5.0"}, {}},
        {"percent signs and flags", {{"mode", "audio-min-max"}, {"value-count", "2"}, {"min-value", "-1"}, {"format", "%%%+06.2lf%%"}},
         {"%-01.00%", "%+00.00%"}, {}},
        {"enumeration whose first text is Reserve: by number, 0 skipped",
         {{"mode", "audio-enum-value"}, {"bridge", "ui.enum-first-bridge"}, {"add-empty-value", "true"},
          {"separator-char", ";"}, {"is-hide-reserve", "true"}},
         {"---", "1", "2"}, {"---", "1;1", "2;2"}},
        {"a later Reserve ends the list", {{"mode", "audio-enum-value"}, {"bridge", "ui.enum-late-bridge"}, {"is-hide-reserve", "true"}},
         {"A", "B"}, {}},
        // A knob's scale over named states: the knob-circle form keeps three letters, the full
        // text the whole name.
        {"min-max in the knob-circle form",
         {{"mode", "audio-min-max"}, {"value-count", "4"}, {"bridge", "ui.enum-late-bridge"}, {"format-id", "knob-circle"}},
         {"A", "B", "Res", "C"}, {}},
        {"min-max in the full text",
         {{"mode", "audio-min-max"}, {"value-count", "4"}, {"bridge", "ui.enum-late-bridge"}, {"format-id", "full-text"}},
         {"A", "B", "Reserve", "C"}, {}},
        {"a later Reserve without hiding", {{"mode", "audio-enum-value"}, {"bridge", "ui.enum-late-bridge"}},
         {"A", "B", "Reserve", "C"}, {}},
        {"an open enumeration has no items", {{"mode", "audio-enum-value"}, {"bridge", "ui.enum-open-bridge"}}, {}, {}},
        {"index mode reads elements", {{"mode", "audio-enum-value"}, {"bridge", "ui.in-channel-names-bridge"},
                                       {"is-enum-index-mode", "true"}, {"enum-min-index", "1"}, {"enum-max-index", "3"}},
         {"R", "SL", "SR"}, {}},
        {"every element's text", {{"mode", "audio-param-values"}, {"bridge", "ui.in-channel-names-bridge"}, {"max-capacity", "5"}},
         {"L", "R", "SL", "SR", "E"}, {}},
        {"manual: the child texts, cut by the capacity",
         {{"mode", "manual"}, {"add-empty-value", "true"}, {"max-capacity", "2"}},
         {"---", "A", "B"}, {}, {"A", "B", "C"}},
        // Unlike a plain list, which would list them twice.
        {"manual items: listed once, as fixed items",
         {{"mode", "manual"}, {"add-empty-value", "true"}, {"max-capacity", "2"}, {"is-add-manual-items", "true"}},
         {"---", "A", "B", "C"}, {}, {"A", "B", "C"}},
    };
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Names follow the position in the table, and list0, list1 and list2 are read again at the
        // end of the test. The channels, outputs and inputs cases must therefore stay first, in
        // this order.
        const std::string name = "list" + std::to_string(n++);
        {
            CCaptureConsole quiet;  // "content" children are plain objects, which the tree reports
            ASSERT_EQ(list(name, c.attrs, childItems(c.children)), "");
        }
        EXPECT_EQ(labels(name), c.labels);
        EXPECT_EQ(entries(name), c.entries.empty() ? c.labels : c.entries);
    }

    // With a parameter, the range is its text at evenly spaced normalized positions.
    ASSERT_EQ(list("freq", {{"mode", "audio-min-max"}, {"value-count", "3"}, {"bridge", "ui.freq-bridge"}, {"format-id", "normal"}}), "");
    Texts expected;
    for (double x : {0.0, 0.5, 1.0}) {
        CString text;
        // The bridge itself supplies the expected texts, so the check is about the positions 0,
        // 0.5 and 1 and not about the wording of the format.
        at<CParamBridge>("ui.freq-bridge")->formatNormalized(text, 0, 2, x);
        expected.push_back(str(text));
    }
    EXPECT_EQ(labels("freq"), expected);
    // Keeps the comparison above meaningful: if both ends had the same text, wrong positions could
    // pass unnoticed.
    EXPECT_NE(expected[0], expected[2]);

    // The counts follow the instance.
    setCounts(2, 1, 0, 2);
    // These lists were loaded under the old counts and are not loaded again. With no side chain
    // left, the two remaining inputs stand without parentheses.
    EXPECT_EQ(labels("list0"), (Texts{"1", "2"}));
    EXPECT_EQ(labels("list1"), (Texts{"OUT1"}));
    EXPECT_EQ(labels("list2"), (Texts{"L", "R"}));
}

TEST_F(AudioValueLists, RefusesModesAndFormatsItCannotUse)
{
    // A printf format decides which arguments are read: %s and %d expect another type than double,
    // %Lf a long double, %*f an extra int first, and %n a pointer to write through. %% takes no
    // argument, so 100%% converts nothing. The mode is matched with its case, and a missing one
    // leaves the end of the message blank.
    const struct {
        const char* name;
        Attrs attrs;
        std::string error;
    } kCases[] = {
        {"mode in another case", {{"mode", "Audio-Groups"}}, "Invalid value list mode specified: Audio-Groups"},
        {"no mode", {}, "Invalid value list mode specified: "},
        {"routing mode", {{"mode", "audio-routing-labels"}, {"routing-label-mode", "all"}},
         "Invalid routing label mode specified: all"},
        // The format is given one double: anything else reads what is not there.
        {"a string", {{"mode", "audio-min-max"}, {"format", "%s"}}, "Value format '%s' must convert exactly one floating-point number."},
        {"two numbers", {{"mode", "audio-min-max"}, {"format", "%f-%f"}}, "Value format '%f-%f' must convert exactly one floating-point number."},
        {"an integer", {{"mode", "audio-min-max"}, {"format", "%d"}}, "Value format '%d' must convert exactly one floating-point number."},
        {"a written count", {{"mode", "audio-min-max"}, {"format", "%f%n"}}, "Value format '%f%n' must convert exactly one floating-point number."},
        {"a width argument", {{"mode", "audio-min-max"}, {"format", "%*f"}}, "Value format '%*f' must convert exactly one floating-point number."},
        {"a long double", {{"mode", "audio-min-max"}, {"format", "%Lf"}}, "Value format '%Lf' must convert exactly one floating-point number."},
        {"nothing to convert", {{"mode", "audio-min-max"}, {"format", "100%%"}}, "Value format '100%%' must convert exactly one floating-point number."},
        {"no format and no parameter", {{"mode", "audio-min-max"}}, "Value format '' must convert exactly one floating-point number."},
    };
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CCaptureConsole quiet;
        EXPECT_EQ(list("bad" + std::to_string(n++), c.attrs), c.error);
    }
}

TEST_F(AudioValueLists, ReadinessAndGroupChanges)
{
    bridgeTo("group-names");
    groupSelector("1");
    ASSERT_EQ(list("cur", {{"mode", "audio-curgroup"}, {"group-selector", "ui.sel"}, {"add-empty-value", "true"}}), "");
    auto* l = at<CValueListAudio>("ui.cur");
    CEventLog* log = build<CEventLog>(ui, "uiptest:event-log", "log", {});
    // Attached after the list has loaded, so its first fill is not in the log and the next check
    // can expect nothing at all.
    log->follow(l, "values-changed");
    EXPECT_EQ(labels("cur"), (Texts{"---", "Side"}));

    auto* sel = at<CParamGroupSelector>("ui.sel");
    ASSERT_EQ(errorText(sel->setIndex(1)), "");
    EXPECT_TRUE(log->take().empty()) << "the current group again changes nothing";
    ASSERT_EQ(errorText(sel->setIndex(2)), "");
    EXPECT_EQ(labels("cur"), (Texts{"---", "Aux"}));
    EXPECT_EQ(log->take().size(), 1u);

    // A bridge that loses its parameter makes the list show nothing at all, not even "---".
    at<CParamBridge>("ui.group-names-bridge")->setAttr(CString("param"), CString("plugin.modMain.nothing"), true);
    {
        CCaptureConsole quiet;
        // The new path names no parameter, which shows once the round trip has run; checked
        // earlier, the list could still look ready.
        roundTrip();
    }
    EXPECT_FALSE(l->isReady());
    EXPECT_EQ(labels("cur"), Texts{});
}

// The routing of one instance and what each label mode makes of it.
struct RoutingCase {
    const char* instance;
    int32_t inputs;
    Texts names;
    // routing is indexed by input and holds a channel number, the other three are indexed by
    // channel. routing may be shorter than eight because the test pads it; the others need eight
    // values, or elements from the case before would remain.
    std::vector<double> routing, grouping, msPairs, sidechain;
    struct {
        const char* mode;
        Texts labels;
    } modes[7];
};

TEST_F(AudioValueLists, RoutingLabelsOfMonoStereoAnd51Instances)
{
    routingBridges();
    groupSelector("0");
    // Here each channel is its own side chain, which adds nothing to a label. In the 5.1 case the
    // second element is 0 instead, so channel 2 takes channel 1 and reads :sc(L+R).
    const std::vector<double> identity = {0, 1, 2, 3, 4, 5, 6, 7};
    const std::vector<double> none(8, 0.0);
    // Group 0 is current, so in the 5.1 case the modes bound to it list channels 1 and 2 and give
    // -1 for channels 3 and 4, which belong to group 1. active-groups follows the grouping alone,
    // while active-groups-with-channels also wants an input routed there: in the stereo case Side
    // owns channels 3 to 8, has no input, and is dropped.
    const RoutingCase kCases[] = {
        {"mono", 1, {"M"}, {1}, {0, 0, 0, 0, 0, 0, 0, 0}, none, identity,
         {{"full", {"M[SUP]1[/SUP]"}},
          {"active-channels", {"1"}},
          {"active-channel-names", {"M"}},
          {"active-in-channel-labels", {"M;1"}},
          {"active-groups", {"Main;1"}},
          {"active-groups-with-channels", {"Main;1"}},
          {"active-group-per-channel", {"0", "-1", "-1", "-1", "-1", "-1", "-1", "-1"}}}},
        {"stereo as a mid/side pair", 2, {"L", "R"}, {1, 2}, {0, 0, 1, 1, 1, 1, 1, 1}, {1, 1, 0, 0, 0, 0, 0, 0}, identity,
         {{"full", {"m(L & R)[SUP]1[/SUP]", "s(L & R)[SUP]2[/SUP]"}},
          {"active-channels", {"1", "2"}},
          {"active-channel-names", {"M", "S"}},
          {"active-in-channel-labels", {"M;1", "S;2"}},
          {"active-groups", {"Main;1", "Side;2"}},
          {"active-groups-with-channels", {"Main;1"}},
          {"active-group-per-channel", {"0", "0", "-1", "-1", "-1", "-1", "-1", "-1"}}}},
        // Fronts summed on channel 1, centre and LFE on channel 2 fed by the fronts' side chain,
        // surrounds a mid/side pair in group 2; the pair of channel 1 alone is ignored.
        {"5.1", 6, {"L", "R", "C", "LFE", "Ls", "Rs"}, {1, 1, 2, 2, 3, 4}, {0, 0, 1, 1, 2, 2, 2, 2},
         {3, 0, 1, 1, 0, 0, 0, 0}, {0, 0, 2, 3, 4, 5, 6, 7},
         {{"full", {"(L+R)[SUP]1[/SUP]", "(C+LFE):sc(L+R)[SUP]2[/SUP]"}},
          {"active-channels", {"1", "2"}},
          {"active-channel-names", {"L", "C"}},
          {"active-in-channel-labels", {"L;1", "C;2"}},
          {"active-groups", {"Main;1", "Side;2", "Aux;3"}},
          {"active-groups-with-channels", {"Main;1", "Side;2"}},
          {"active-group-per-channel", {"0", "0", "-1", "-1", "-1", "-1", "-1", "-1"}}}},
    };
    // The routing window's channel titles: each channel's number, and M or S for a channel that
    // carries mid or side.
    const Texts kChannelTitles[] = {
        {"1", "2", "3", "4", "5", "6", "7", "8"},
        {"1 M", "2 S", "3", "4", "5", "6", "7", "8"},
        {"1", "2", "3 M", "4 S", "5", "6", "7", "8"},
    };
    // One counter serves both kinds of list, so no name repeats: the first case makes routing0 to
    // routing6 and channels7, and the next goes on with routing8.
    int n = 0;
    for (const RoutingCase& c : kCases) {
        SCOPED_TRACE(c.instance);
        setCounts(c.inputs, c.inputs, 0, 8);
        setNames("in-channel-names", c.names);
        std::vector<double> routing = c.routing;
        // setNumbers leaves the elements it is not given, so the padding clears any routing from
        // the case before: {1} becomes 1 and seven zeros.
        routing.resize(8, 0.0);
        setNumbers("in-routing", routing);
        setNumbers("grouping", c.grouping);
        setNumbers("ms-pairs", c.msPairs);
        setNumbers("sidechain", c.sidechain);
        for (const auto& m : c.modes) {
            SCOPED_TRACE(m.mode);
            const std::string name = "routing" + std::to_string(n++);
            ASSERT_EQ(list(name, {{"mode", "audio-routing-labels"}, {"routing-label-mode", m.mode}, {"group-selector", "ui.sel"}}), "");
            EXPECT_EQ(labels(name), m.labels);
        }
        const std::string titles = "channels" + std::to_string(n++);
        ASSERT_EQ(list(titles, {{"mode", "audio-channels"}}), "");
        // c refers into kCases, so the pointer difference is the index of the case; a loop over
        // copies would break it. kChannelTitles needs one row per case, in the same order.
        EXPECT_EQ(labels(titles), kChannelTitles[&c - kCases]);
    }

    // The 5.1 routing as it stands: other groups shown, a channel muted, the current group marked.
    ASSERT_EQ(list("all", {{"mode", "audio-routing-labels"}, {"routing-label-mode", "full"}, {"group-selector", "ui.sel"},
                           {"routing-label-show-all-groups", "true"}}),
              "");
    // Reads the parameters as the loop left them, so the 5.1 case must stay last. Showing the
    // other groups adds channels 3 and 4, a mid/side pair because both hold pair number 1.
    EXPECT_EQ(labels("all"), (Texts{"(L+R)[SUP]1[/SUP]", "(C+LFE):sc(L+R)[SUP]2[/SUP]", "m(Ls & Rs)[SUP]3[/SUP]",
                                    "s(Ls & Rs)[SUP]4[/SUP]"}));
    ASSERT_EQ(list("groups", {{"mode", "audio-routing-labels"}, {"routing-label-mode", "active-groups"},
                              {"group-selector", "ui.sel"}, {"routing-label-disable-current", "true"},
                              {"separator-char", ";"}}),
              "");
    // The current group, 0, gets the [N/A] mark in front. The entry keeps its ;1, which the label
    // loses at the separator.
    EXPECT_EQ(entries("groups"), (Texts{"[N/A]Main;1", "Side;2", "Aux;3"}));
    EXPECT_EQ(labels("groups"), (Texts{"[N/A]Main", "Side", "Aux"}));
    ASSERT_EQ(list("perchannel", {{"mode", "audio-routing-labels"}, {"routing-label-mode", "active-group-per-channel"},
                                  {"group-selector", "ui.sel"}}),
              "");

    setNumbers("sidechain-mute", {1, 0, 0, 0, 0, 0, 0, 0});
    // Muting channel 1 removes its own label but not its use as a side chain, so channel 2 keeps
    // :sc(L+R). In the per-channel list element 0 goes from 0 to -1.
    EXPECT_EQ(labels("all"), (Texts{"(C+LFE):sc(L+R)[SUP]2[/SUP]", "m(Ls & Rs)[SUP]3[/SUP]", "s(Ls & Rs)[SUP]4[/SUP]"}));
    EXPECT_EQ(labels("perchannel"), (Texts{"-1", "0", "-1", "-1", "-1", "-1", "-1", "-1"}));

    ASSERT_EQ(errorText(at<CParamGroupSelector>("ui.sel")->setIndex(1)), "");
    // With group 1 current, channels 3 and 4 show its index and channel 2 falls to -1. The lists
    // loaded earlier follow the selector, so the mark moves from Main to Side as well.
    EXPECT_EQ(labels("perchannel"), (Texts{"-1", "-1", "1", "1", "-1", "-1", "-1", "-1"}));
    EXPECT_EQ(entries("groups"), (Texts{"Main;1", "[N/A]Side;2", "Aux;3"}));
}

}  // namespace
