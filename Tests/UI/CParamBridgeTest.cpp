// The parameter bridge against a real instance: mirroring the description and values, edits
// as the audio side receives them (clamped, gaps filled with defaults), undo steps and resets
// as the audio side's history records them, and what a bridge ignores.
#include <gtest/gtest.h>

#include "UIParamTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// Runs a parameter bridge against a live plugin instance and checks both ends of the connection.
// Edits made through the bridge are read back from the audio side and its undo history, while
// changes made there reach the bridge's local mirror when the editor is polled. Some messages are
// built by hand and given to the connector directly, to show what the bridge ignores or how it
// reacts when its parameter goes away. Undo tests follow a fixed order: begin a change, write,
// then submit.
class ParamBridge : public UIParamFixture {
protected:
    // Group names as the audio side's group-names parameter gives them.
    void nameGroups(std::initializer_list<const char*> names)
    {
        int32_t i = 0;
        // The element index is the number of the group being named, so "Side", the second name,
        // belongs to group 1. The poll afterwards brings the names to the editor side.
        for (const char* n : names) param("io-params.group-names")->setString(0, i++, CString(n), this, nullptr, {});
        editor.poll();
    }
    // Two components are read whatever the element size is, so tests of one-component parameters
    // look at the first entry alone.
    std::vector<double> values(CParamBridge* b, int32_t group, int32_t element)
    {
        CUIParamValue v;
        b->getValues(group, element, v);
        return {v[0], v[1]};
    }
    CEventLog* log(CObject* sender, const char* event)
    {
        auto* l = build<CEventLog>(ui, "uiptest:event-log", "log", {});
        l->follow(sender, event);
        return l;
    }
};

TEST_F(ParamBridge, MirrorsTheParameterAndFollowsItsChanges)
{
    CParamBridge* b = bridgeTo("bands");
    ASSERT_TRUE(b->hasInfo());
    EXPECT_EQ(str(b->visualName()), "Bands");
    EXPECT_EQ(b->getElementCount(0), 3);
    EXPECT_EQ(values(b, 0, 1), (std::vector<double>{1000, 0}));
    EXPECT_EQ(values(b, 2, 7), (std::vector<double>{100, 0})) << "beyond the mirror: element 0's default";
    EXPECT_DOUBLE_EQ(b->getDefaultValue(2, 0), 10000.0);
    // Element 1 defaults to 1000, so its normalized default must equal what the bridge's own
    // conversion gives for 1000.
    EXPECT_NEAR(b->getDefaultNormalized(1, 0), b->toNormalized(0, 1000.0), 1e-12);
    CString text;
    b->getValueText(0, 1, 1, text, 0);
    EXPECT_EQ(str(text), "0.00");
    b->getValueText(0, 1, 2, text, 0);
    EXPECT_EQ(str(text), "") << "a component beyond the element size";

    // A change made on the audio side reaches the mirror and is announced.
    CEventLog* heard = log(b, "param-change");
    std::vector<double> v{440, 6};
    // The write goes to group 1, element 0, with a layout of two components: 440 and 6.
    param("bands")->setValue(changeOf(1, 0, v, layoutOf(2)), nullptr, {});
    editor.poll();
    EXPECT_EQ(values(b, 1, 0), (std::vector<double>{440, 6}));
    EXPECT_EQ(heard->take(), std::vector<std::string>{"param-change"});

    // A record of another layout is ignored and not announced.
    const Bytes stray = cat({wireStr("update-param"), i32(b->listenerId()), saved(changeOf(1, 0, {7}, layoutOf(1)))});
    CByteBuffer message;
    message.assignBytes(stray.data(), int(stray.size()));
    // Handing the message over directly means that the checks below need no poll.
    editor.connector->receiveBaseData(message);
    EXPECT_EQ(values(b, 1, 0), (std::vector<double>{440, 6}));
    EXPECT_TRUE(heard->take().empty());

    // The audio side reports the parameter gone: description and values go with it.
    const Bytes gone = cat({wireStr("update-param-info"), i32(b->listenerId()), i32(0)});
    message.assignBytes(gone.data(), int(gone.size()));
    editor.connector->receiveBaseData(message);
    EXPECT_FALSE(b->hasInfo());
    EXPECT_EQ(b->values().groupCount, 0);
    EXPECT_EQ(heard->take(), std::vector<std::string>{"param-change"}) << "its UI parameters must learn it now";
    // Without a description there is no range to convert with, so the bridge falls back to the
    // middle, 0.5, and to a display value of 0.
    EXPECT_DOUBLE_EQ(b->getDefaultNormalized(0, 0), 0.5);
    EXPECT_DOUBLE_EQ(b->toDisplay(0, 1.0), 0.0);
}

TEST_F(ParamBridge, EditsAreClampedAndWritesBeyondTheEndCarryDefaults)
{
    CParamBridge* b = bridgeTo("bands");
    const double beyond[] = {30000, -30};
    // Group 0 has elements 0 to 2, so writing element 5 grows it to six and leaves 3 and 4 to be
    // filled. The value 30000 is cut to 20000 and -30 is raised to -24.
    b->setValues(0, 5, 1, beyond, false, true);
    EXPECT_EQ(dumpValues("bands"), "100 0,1000 0,10000 0,100 0,100 0,20000 -24")
        << "elements 3 and 4 carry element 0's default; the written one is clamped";
    EXPECT_EQ(b->getElementCount(0), 6) << "applied locally before the audio side answered";

    // Normalized writes are clamped to [0, 1] first; a negative group writes nothing.
    CUIParamValue n;
    // 1.5 is cut to 1 and -1.0 is raised to 0, which are the ends of the two ranges: 20000 and
    // -24.
    n[0] = 1.5;
    n[1] = -1.0;
    b->setNormalizedValues(1, 0, n);
    EXPECT_NEAR(values(b, 1, 0)[0], 20000.0, 1e-6);
    EXPECT_NEAR(values(b, 1, 0)[1], -24.0, 1e-9);
    b->setNormalizedValues(-1, 0, n);
    EXPECT_EQ(b->getElementCount(-1), 0);

    // Rows replace a group from their first element on.
    CUIParamValueArray rows;
    CUIParamValue r;
    r[0] = 0.0;
    r[1] = 1.0;
    rows.add(r);
    // One row written from element 0 leaves a group of one element, so elements after the last row
    // are dropped. Normalized 0 and 1 become 20 and 24.
    b->setNormalizedRows(1, 0, 1, rows, true);
    EXPECT_EQ(b->getElementCount(1), 1);
    EXPECT_NEAR(values(b, 1, 0)[0], 20.0, 1e-9);
    EXPECT_NEAR(values(b, 1, 0)[1], 24.0, 1e-9);
    editor.poll();
    EXPECT_EQ(b->getElementCount(1), 1) << "the audio side's answer agrees";

    // Texts: read by the component's converter as a user types them (with a unit too); a text
    // it cannot read changes nothing and is refused saying what it takes; a string parameter
    // stores the text.
    EXPECT_EQ(errorText(b->setValueText(0, 1, 0, CString("440"))), "");
    EXPECT_DOUBLE_EQ(num("bands", 0, 1), 440.0);
    EXPECT_EQ(errorText(b->setValueText(0, 1, 0, CString(" 1.5 kHz"))), "");
    EXPECT_DOUBLE_EQ(num("bands", 0, 1), 1500.0);
    EXPECT_EQ(errorText(b->setValueText(0, 1, 0, CString("nonsense"))),
              "'nonsense' cannot be read: type a number in Hz, or with Hz, kHz or k after it.");
    EXPECT_DOUBLE_EQ(num("bands", 0, 1), 1500.0) << "a text that does not parse changes nothing";
    CParamBridge* label = bridgeTo("label");
    // Counted before the edit and compared after the audio side's answer; otherwise each text edit
    // could make the table grow.
    const int items = label->values().data.count();
    EXPECT_EQ(errorText(label->setValueText(0, 0, 0, CString("Side"))), "");
    EXPECT_EQ(text("label"), "Side");
    CString shown;
    label->getValueText(0, 0, 0, shown, 0);
    EXPECT_EQ(str(shown), "Side");
    editor.poll();
    EXPECT_EQ(label->values().data.count(), items) << "an edit leaves no stray item in the mirror's table";
}

TEST_F(ParamBridge, AReversedRangeClampsAllTheSame)
{
    // The minimum 10 lies above the maximum -10. A clamp that relied on their order would push 3
    // to one of the ends, whereas it has to stay 3.
    build<CAudioParamDef>(modMainDef, "audio:param", "rev",
                          {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "10"},
                           {"max-values", "-10"}, {"def-values", "0"}, {"is-storable", "true"}});
    auto* def = dynamic_cast<CAudioParamDef*>(modMainDef->findChild("rev"));
    // The definition was added by hand, so its description is given to the live parameter before a
    // bridge looks at it.
    param("rev")->setInfo(&def->info(), nullptr, {nullptr, nullptr, true});
    CParamBridge* b = bridgeTo("rev");
    for (double in : {50.0, -50.0, 3.0}) {
        b->setValues(0, 0, 1, &in, false, true);
        EXPECT_DOUBLE_EQ(num("rev"), in > 10 ? 10.0 : (in < -10 ? -10.0 : in)) << in;
    }
}

TEST_F(ParamBridge, UndoStepsAreTitledAfterTheParameterAndItsGroups)
{
    nameGroups({"Main", "Side", "Rear"});
    CParamBridge* freq = bridgeTo("freq");
    CParamBridge* single = bridgeTo("single");
    const double v = 500;

    // The group passed to the begin call gives the title its suffix: group 1 is "Side".
    freq->beginChange(1, false, -1, nullptr, false);
    freq->setValues(1, 0, 1, &v, false, true);
    freq->submitUndo();
    CIntArray groups;
    groups.add(0);
    groups.add(2);
    // With a list of groups the title names all of them, here groups 0 and 2, even though the
    // write below touches group 0 alone.
    freq->beginChange(0, false, -1, &groups, false);
    freq->setValues(0, 0, 1, &v, false, true);
    freq->submitUndo();
    // For this parameter the title carries no group name, although group 2 is passed.
    single->beginChange(2, false, -1, nullptr, false);
    single->setValues(2, 0, 1, &v, false, true);
    single->submitUndo();
    EXPECT_EQ(undoTitles(), (std::vector<std::string>{"Frequency change (Side)", "Frequency change (Main, Rear)",
                                                      "Single change"}));

    // A second begin removes the first, still empty step.
    freq->beginChange(0, false, -1, nullptr, false);
    // The id is read before the second begin, which replaces it with a new one.
    const int32_t first = freq->undoId();
    freq->beginChange(0, false, -1, nullptr, false);
    EXPECT_FALSE(base->isUndoPending(first));
    EXPECT_TRUE(base->isUndoPending(freq->undoId()));
    freq->submitUndo();
    EXPECT_EQ(undoTitles().size(), 3u) << "a step with no change is not kept";
}

TEST_F(ParamBridge, ResetsOpenAStepOnlyWhenAskedAndJoinAPendingOne)
{
    nameGroups({"Main", "Side", "Rear"});
    CParamBridge* freq = bridgeTo("freq");
    // Writes without beginning a change, so no undo step results: after the two resets below, the
    // history holds nothing but their titles.
    auto write = [&](int32_t group, double value) {
        freq->setValues(group, 0, 1, &value, false, true);
        editor.poll();
    };
    write(1, 300);
    write(2, 300);
    const size_t before = undoTitles().size();

    freq->resetValues(1, -1, -1, true, false);
    // A group of -1 resets all groups, and the title then names none.
    freq->resetValues(-1, -1, -1, true, false);
    EXPECT_EQ(undoTitles(), (std::vector<std::string>{"Frequency reset (Side)", "Frequency reset"}));
    editor.poll();
    EXPECT_EQ(values(freq, 1, 0)[0], 1000.0);
    EXPECT_EQ(values(freq, 2, 0)[0], 1000.0);

    write(1, 300);
    // With create-undo off, the values are reset but the history gains no entry.
    freq->resetValues(1, -1, -1, false, false);
    // This step is opened by the client, not the bridge. Passing its id makes the reset part of it
    // even though create-undo is on, so the total is three: two resets and "Given".
    const int32_t given = client->createUndoData(CString("Given"), false, -1);
    write(2, 300);
    freq->resetValues(2, -1, given, true, false);
    client->submitUndoData(given, CString::empty());
    EXPECT_EQ(undoTitles().size(), before + 3) << "no step of its own without create-undo or with an undo id";
    EXPECT_EQ(undoTitles().back(), "Given");

    // A pending edit takes the reset into its own step.
    freq->beginChange(1, false, -1, nullptr, false);
    write(1, 700);
    // The reset asks for a step of its own, but the one opened by beginChange is still pending and
    // takes it in. The title therefore says "change", and the history grows by one.
    freq->resetValues(1, -1, -1, true, false);
    EXPECT_TRUE(freq->isChanged());
    freq->submitUndo();
    EXPECT_EQ(undoTitles().back(), "Frequency change (Side)");
    EXPECT_EQ(undoTitles().size(), before + 4);

    // The "reset" event, as commands raise it.
    write(0, 250);
    CAttrMap p;
    p.setInt("group", 0);
    // An element of -1 stands for all elements of the group.
    p.setInt("element", -1);
    p.setBool("do-create-undo", true);
    EXPECT_EQ(errorText(freq->runEvent("reset", p)), "");
    editor.poll();
    EXPECT_EQ(values(freq, 0, 0)[0], 1000.0);
    EXPECT_EQ(undoTitles().back(), "Frequency reset (Main)");
}

TEST_F(ParamBridge, CopiesAGroupsStoredValuesAsAnotherGroup)
{
    CParamBridge* bands = bridgeTo("bands");
    const double v[] = {250, 3};
    // Element 3 comes right after the three defaults, so group 1 gets four elements and the copy
    // has to lengthen group 2 as well.
    bands->setValues(1, 3, 1, v, false, true);
    editor.poll();
    bands->copyGroupValues(1, 2, -1);
    editor.poll();
    EXPECT_EQ(dumpValues("bands"), "100 0,1000 0,10000 0;100 0,1000 0,10000 0,250 3;100 0,1000 0,10000 0,250 3");

    CParamBridge* single = bridgeTo("single");
    const std::string before = dumpValues("single");
    single->copyGroupValues(0, 1, -1);
    editor.poll();
    EXPECT_EQ(dumpValues("single"), before) << "a single-group parameter has nothing to copy";
}

TEST_F(ParamBridge, ChangingTheParameterFollowsTheNewOneAndReleasingStopsListening)
{
    CParamBridge* b = bridgeTo("freq");
    const int32_t firstId = b->listenerId();
    ASSERT_EQ(errorText(b->setAttr("param", "plugin.modMain.bands", true)), "");
    // Messages are addressed by listener id, so a new id separates the new parameter's records
    // from those meant for the old one.
    EXPECT_NE(b->listenerId(), firstId);
    EXPECT_FALSE(b->hasInfo()) << "the old description goes at once";
    editor.poll();
    EXPECT_EQ(str(b->visualName()), "Bands");
    // Taken after the switch, so the difference below comes from the release alone.
    const int listening = client->paramListenerCount();
    // The step is deliberately left open, as releasing the bridge has to discard it. Its id is
    // saved first because the bridge is not used after its release.
    b->beginChange(0, false, -1, nullptr, false);
    const int32_t open = b->undoId();
    b->release();
    EXPECT_EQ(client->paramListenerCount(), listening - 1);
    EXPECT_FALSE(base->isUndoPending(open));
}

}  // namespace
