// The text views' test fixture: a window of 240 x 144 pixels painting "Back", the synthetic text font and image sets,
// palette colours for text, selection and hover, a value list "ui.items" as text source, and text views with the
// definitions' defaults.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PaintTestSupport.h"
#include "TextTestSupport.h"
#include "UI/CTextView.h"
#include "UI/CValueList.h"

namespace qeltest {

class CTextViewFixture : public CPaintFixture {
protected:
    void SetUp() override
    {
        CPaintFixture::SetUp();
        font = addTextResources(qel::CObject::sharedRoot());
        ASSERT_NE(font, nullptr);
        back = paletteColor("Back", 0, 0, 0);
        fore = paletteColor("Fore", 250, 250, 250);
        paletteColor("Select", 20, 40, 200);
        paletteColor("SelectText", 250, 200, 20);
        paletteColor("Hover", 60, 160, 60);
    }

    // `base` with the keys of `over` replaced or added.
    static Attrs merged(Attrs base, const Attrs& over)
    {
        for (const auto& kv : over) {
            auto it = std::find_if(base.begin(), base.end(), [&](const auto& d) { return d.first == kv.first; });
            if (it != base.end())
                it->second = kv.second;
            else
                base.push_back(kv);
        }
        return base;
    }
    // A list of the value list's items that can be hovered, selected (row 1) and removed, in
    // the select and hover colours, then `extra`.
    static Attrs listAttrs(Attrs extra = {})
    {
        Attrs a = {{"text-source", "ui.items"},
                   {"text-source-single-value", "-1"},
                   {"is-paragraph-selectable", "true"},
                   {"is-paragraph-hoverable", "true"},
                   {"paragraph-select-color", "/Select"},
                   {"paragraph-select-text-color", "/SelectText"},
                   {"paragraph-hover-color", "/Hover"},
                   {"selected-paragraph", "1"},
                   {"is-paragraph-removable", "true"},
                   {"remove-paragraph-image-set", "shared::is.button"},
                   {"remove-paragraph-glyph", "DynListArrow"}};
        return merged(a, extra);
    }
    // The definitions' defaults of a text view, then `attrs`.
    static DefNode textView(const std::string& name, double x, double y, double w, double h, Attrs attrs,
                            std::vector<DefNode> children = {})
    {
        Attrs a = {
            {"font-name", "shared::font.test"}, {"text-color", "/Fore"},    {"disabled-paragraph-opacity", "0.33"},
            {"paragraph-spacing", "0"},         {"text-alignment", "left"}, {"text-alignment-v", "top"},
            {"is-text-wrapped", "true"},        {"is-read-only", "true"}};
        return box("ui:textview", name, x, y, w, h, merged(a, attrs), std::move(children));
    }
    // A window of 240 x 144 painting "Back" with `children` and a value list "ui.items".
    std::string buildWindow(std::vector<DefNode> children, const std::vector<std::string>& items = {})
    {
        std::string e = build(DefNode::object("ui:value-list-manual", "items"));
        if (!e.empty()) return e;
        setItems(items);
        DefNode root =
            rootView(std::move(children), {{"width", "240"}, {"height", "144"}, {"color", "Back"}}, "viewtest:swatch");
        if (!windowPath.empty())
            for (auto& kv : root.attrs)
                if (kv.first == "window") kv.second = windowPath;
        return build(root);
    }
    void setItems(const std::vector<std::string>& items)
    {
        qel::CStringArray values;
        for (const std::string& s : items) values.add(qel::CString(s.c_str()));
        qel::CValueList* list = at<qel::CValueList>("items");
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(errorText(list->setValues(values)), "");
    }
    static std::vector<std::string> texts(const qel::CTextView* v)
    {
        std::vector<std::string> out;
        for (int p = 0; p < v->getWrapper()->paragraphCount(); ++p) {
            qel::CByteBuffer utf8;
            v->getWrapper()->paragraph(p).originalText.toUTF8(utf8);
            out.push_back(reinterpret_cast<const char*>(utf8.data()));
        }
        return out;
    }

    qel::CFontObject* font = nullptr;
    qel::CColor* back = nullptr;
    qel::CColor* fore = nullptr;
    // The window object of the built window; empty: the fixture's "ui.win".
    std::string windowPath;
};

}  // namespace qeltest
