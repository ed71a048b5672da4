// A spectrum panel for the spectrum display's control tests: palette colours, the test font,
// frequency and level ranges, a colour swatch and a visualisation exchange under "ui", spectrum
// records of a tone over a floor, and a window of black "Back" to lay out and paint.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../PaintTestSupport.h"
#include "../TextTestSupport.h"
#include "Audio/CAudioVizDataSpectrum.h"
#include "Audio/CVizExchange.h"
#include "Core/CObjectTemplate.h"
#include "UI/CValueList.h"

namespace qeltest {

class CSpectrumPanelFixture : public CPaintFixture {
protected:
    void SetUp() override
    {
        CPaintFixture::SetUp();
        m_previousBuilder = qel::CObject::templateBuilder();
        qel::CObjectTemplate::installBuilder();
        font = addTextResources(qel::CObject::sharedRoot());
        ASSERT_NE(font, nullptr);
        back = paletteColor("Back", 0, 0, 0);
        spec = paletteColor("Spec", 240, 120, 40);
        paletteColor("Spec2", 40, 200, 240);
        paletteColor("SpectrumFillOpacity", 255, 255, 255, 0.5);
        paletteColor("SpectrumLineOpacity", 255, 255, 255, 1.0);
        paletteColor("SpectrumSecondaryOpacity", 255, 255, 255, 0.5);
        grid = paletteColor("Grid", 70, 70, 70);
        paletteColor("Hair", 160, 160, 160);
        paletteColor("Label", 220, 220, 220);
        ASSERT_EQ(build(DefNode::object("ui:min-max", "range-f", {{"min", "20"}, {"max", "20000"}, {"is-log", "true"}, {"scale-power", "1"}})), "");
        ASSERT_EQ(build(DefNode::object("ui:min-max", "range-db", {{"min", "-100"}, {"max", "0"}, {"scale-power", "1"}})), "");
        ASSERT_EQ(build(DefNode::object("ui:color-swatch", "swatch", {},
                                        {DefNode::object("core:object", "c0", {{"is-color", "true"}, {"index", "0"}, {"color", "Spec"}}),
                                         DefNode::object("core:object", "c1", {{"is-color", "true"}, {"index", "1"}, {"color", "Spec2"}})})),
                  "");
        // Not initialised: its timer and client are the editor's, and records come by hand.
        qel::CObject* made = nullptr;
        ASSERT_EQ(errorText(bridge->addChild(&made, qel::CString("ui:viz-exchange"), qel::CString("viz-exchange"), false)), "");
        exchange = dynamic_cast<qel::CVizExchange*>(made);
        ASSERT_NE(exchange, nullptr);
    }
    void TearDown() override
    {
        qel::CObject::setTemplateBuilder(m_previousBuilder);
        CPaintFixture::TearDown();
    }

    // A root view of w × h painting "Back" with `children`.
    std::string buildPanel(std::vector<DefNode> children, int w = 600, int h = 400)
    {
        return build(rootView(std::move(children), {{"width", std::to_string(w)}, {"height", std::to_string(h)}, {"color", "Back"}},
                              "viewtest:swatch"));
    }

    // 2048-point spectrum at 48 kHz: a floor, and the bin nearest `toneHz` at `toneDb`.
    static qel::CAudioVizDataSpectrum* spectrumRecord(int32_t group, int32_t channel, int32_t slot = -1,
                                                      double toneHz = 1000.0, double toneDb = -20.0,
                                                      double floorDb = -90.0, int32_t block = 2048)
    {
        auto* r = new qel::CAudioVizDataSpectrum;
        const int32_t n = block / 2 + 1;
        EXPECT_TRUE(r->setBinCount(n));
        const int32_t tone = int32_t(std::lround(toneHz * block / 48000.0));
        for (int32_t k = 0; k < n; ++k) r->bins()[k] = std::pow(10.0, (k == tone ? toneDb : floorDb) / 20.0);
        r->sampleRate = 48000.0;
        r->blockSize = block;
        r->group = group;
        r->channel = channel;
        r->sourceSlot = slot;
        return r;
    }
    static void setItems(qel::CValueList* list, const std::vector<const char*>& items)
    {
        qel::CStringArray values;
        for (const char* i : items) values.addCStr(i);
        EXPECT_EQ(errorText(list->setValues(values)), "");
    }
    static uint32_t rgb(const qel::CColor* c) { return c->shadePixel(255) & 0xFFFFFF; }

    qel::CFontObject* font = nullptr;
    qel::CColor* back = nullptr;
    qel::CColor* spec = nullptr;
    qel::CColor* grid = nullptr;
    qel::CVizExchange* exchange = nullptr;

private:
    const qel::CObject::CTemplateBuilder* m_previousBuilder = nullptr;
};

}  // namespace qeltest
