// A small synthetic font and image sets for the text tests, built with the image-set writer
// and loaded through the resource map as the shipped ones are: five faces told apart by
// their advances, the rule image "is.button#HR" and an icon set. Plus a wrapper owner that
// records what the wrapper asks of its view.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "../Core/CObjectTestSupport.h"
#include "Core/CByteBuffer.h"
#include "Core/CResourceReader.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "UI/CTextWrapper.h"
#include "UI/CTextWrapperOwner.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"

namespace qeltest {

// Metrics of the shipped base font.
constexpr double kAscent = 14.5;
constexpr double kDescent = 3.25;
constexpr double kCenterHeight = 10.5;
// Character advances per face, in face order (bold, bold-italic, italic, regular,
// superscript): fractional, so that floored and rounded advances differ.
constexpr double kFaceAdvance[5] = {8.5, 9.5, 7.25, 7.5, 5.5};
// Icon "is.icons#Star": 26 x 48 pixels at layer scale 2 with a horizontal offset of 1,
// so 13.5 wide (advance 13) and 24 high at window scale 1. "is.button#HR": 80 x 3 at scale 1.
constexpr int kRuleHeight = 3;

class CTextOwner : public qel::CTextWrapperOwner {
public:
    double getTextWindowScale() const override { return scale; }
    void requestTextAreaUpdate() override { ++areaUpdates; }
    void invalidateTextRect(double x, double y, double width, double height) override
    {
        rects.push_back({x, y, width, height});
    }
    void invalidateAllText() override { ++wholeRedraws; }

    double scale = 1.0;
    int areaUpdates = 0;
    int wholeRedraws = 0;
    std::vector<qel::CTextWrapper::CRect> rects;
};

inline std::vector<uint8_t> savedBytes(qel::CDataSet& set)
{
    qel::CByteBuffer out;
    qel::CError* e = set.saveToBuffer(out);
    EXPECT_EQ(e, nullptr) << errorText(e);
    std::vector<uint8_t> blob(4 + size_t(out.length()));
    const uint32_t n = uint32_t(out.length());
    std::memcpy(blob.data(), &n, 4);
    if (n) std::memcpy(blob.data() + 4, out.data(), n);
    return blob;
}

// One layer of opaque white pixels.
inline void addLayer(qel::CImage* image, int w, int h, double advance, double scale, int ox, int oy)
{
    const std::vector<uint8_t> px(size_t(w) * size_t(h) * 4, 255);
    qel::CError* e = image->addLayer()->setBitmap(0, px.data(), w, h, 32, advance, scale, ox, oy, 0, 0, 0, 1, false, 0, 128);
    EXPECT_EQ(e, nullptr) << errorText(e);
}

// Glyphs for 32..126 and the replacement glyph 164, each 6 x 10 above the baseline.
inline std::vector<uint8_t> faceBytes(double advance)
{
    qel::CFont font;
    for (int code = 32; code <= 126; ++code) addLayer(font.createImage(code), 6, 10, advance, 1.0, 0, -10);
    addLayer(font.createImage(164), 6, 10, advance, 1.0, 0, -10);
    font.ascent = kAscent;
    font.descent = kDescent;
    font.extra = 3.0;
    font.centerHeight = kCenterHeight;
    return savedBytes(font);
}

inline const char* const kFaceFiles[5] = {"texttest-b.fnt", "texttest-bi.fnt", "texttest-i.fnt", "texttest-r.fnt",
                                          "texttest-sup.fnt"};
inline const char* const kFaceStyles[5] = {"bold", "bold-italic", "italic", "regular", "superscript"};

inline void registerTextTestResources()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static const qel::CCreatorTableEntry table[] = {
            {"texttest:font", QEL_CREATOR(qel::CFontObject), qel::CFontObject::registerHandlers},
            {"texttest:imageset", QEL_CREATOR(qel::CImageSetObject), qel::CImageSetObject::registerHandlers},
            {"", nullptr, nullptr},
        };
        qel::CError* e = qel::CClassInfo::registerCreators(table);
        EXPECT_EQ(e, nullptr);
        qel::CError::release(e);

        static std::vector<std::vector<uint8_t>> blobs;
        for (double advance : kFaceAdvance) blobs.push_back(faceBytes(advance));
        {
            // A face without metrics: rows get their height from inline images only.
            qel::CFont flat;
            for (int code = 32; code <= 126; ++code) addLayer(flat.createImage(code), 6, 10, 7.5, 1.0, 0, -10);
            blobs.push_back(savedBytes(flat));
        }
        {
            qel::CImageSet button;
            addLayer(button.createImage(0), 80, kRuleHeight, 0.0, 1.0, 0, 0);
            addLayer(button.createImage(1), 6, 8, 0.0, 1.0, 0, 0);
            button.setRange(qel::CString("HR"), 0, 0);
            button.setRange(qel::CString("DynListArrow"), 1, 1);
            blobs.push_back(savedBytes(button));
        }
        {
            qel::CImageSet icons;
            addLayer(icons.createImage(0), 26, 48, 0.0, 2.0, 1, 0);
            addLayer(icons.createImage(1), 8, 8, 0.0, 2.0, 0, 0);
            icons.setRange(qel::CString("Star"), 0, 0);
            icons.setRange(qel::CString("Dot"), 1, 1);
            blobs.push_back(savedBytes(icons));
        }
        static std::vector<qel::CResourceEntry> entries;
        for (int i = 0; i < 5; ++i) entries.push_back({blobs[size_t(i)].data(), kFaceFiles[i]});
        entries.push_back({blobs[5].data(), "texttest-flat.fnt"});
        entries.push_back({blobs[6].data(), "texttest-button.is"});
        entries.push_back({blobs[7].data(), "texttest-icons.is"});
        entries.push_back({nullptr, ""});
        qel::CResourceReader::registerTable(entries.data());
    });
}

// Adds and initialises a child of `owner`; fails the test on an error.
inline qel::CObject* addTextObject(qel::CObject* owner, const char* tag, const char* name)
{
    qel::CObject* child = nullptr;
    qel::CError* e = owner->addChild(&child, qel::CString(tag), qel::CString(name), false);
    if (!e) e = child->init();
    if (!e) e = child->initAttrs();
    if (!e) e = child->initChilds();
    EXPECT_EQ(e, nullptr) << errorText(e);
    return child;
}

// A font object `name` under `owner` with the listed faces (indices into kFaceFiles).
inline qel::CFontObject* makeTextFont(qel::CObject* owner, const char* name, const std::vector<int>& faces,
                                      const char* const* files = kFaceFiles)
{
    qel::CObject* made = nullptr;
    qel::CError* e = owner->addChild(&made, qel::CString("texttest:font"), qel::CString(name), false);
    EXPECT_EQ(e, nullptr) << errorText(e);
    for (int f : faces) {
        qel::CObject* style = addTextObject(made, "core:object", kFaceStyles[f]);
        EXPECT_EQ(style->setAttr(qel::CString("is-font-style"), qel::CString("true"), true), nullptr);
        EXPECT_EQ(style->setAttr(qel::CString("file"), qel::CString(files[f]), true), nullptr);
    }
    auto* object = dynamic_cast<qel::CFontObject*>(made);
    EXPECT_EQ(errorText(object->initChilds()), "");
    return object;
}

// "font.test" (all five synthetic faces), "is.button" and "is.icons" under `sharedRoot`.
inline qel::CFontObject* addTextResources(qel::CObject* sharedRoot)
{
    registerTextTestResources();
    qel::CObject* is = addTextObject(sharedRoot, "core:object", "is");
    for (const auto& [name, file] : {std::pair{"button", "texttest-button.is"}, {"icons", "texttest-icons.is"}}) {
        qel::CObject* set = addTextObject(is, "texttest:imageset", name);
        EXPECT_EQ(errorText(set->setAttr(qel::CString("file"), qel::CString(file), true)), "");
    }
    qel::CObject* fonts = addTextObject(sharedRoot, "core:object", "font");
    return makeTextFont(fonts, "test", {0, 1, 2, 3, 4});
}

// The object-tree fixture with "font.test" (five faces, or the listed ones), "is.button"
// and "is.icons" in the shared tree, and a wrapper owned by a recording view stand-in.
class CTextFixture : public CObjectFixture {
protected:
    void SetUp() override
    {
        CObjectFixture::SetUp();
        font = addTextResources(shared);
        ASSERT_NE(font, nullptr);
        wrapper = new qel::CTextWrapper(&owner);
        ASSERT_EQ(errorText(wrapper->setFontObject(font)), "");
    }
    void TearDown() override
    {
        delete wrapper;
        CObjectFixture::TearDown();
    }

    qel::CFontObject* makeFont(qel::CObject* owner, const char* name, const std::vector<int>& faces)
    {
        return makeTextFont(owner, name, faces);
    }

    // Paragraph texts, in order.
    void setTexts(const std::vector<std::string>& texts)
    {
        wrapper->clearParagraphs();
        for (const std::string& t : texts) wrapper->addParagraph(qel::CString(t.c_str()));
        wrapper->updateLayout();
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (int p = 0; p < wrapper->paragraphCount(); ++p) out.push_back(text(p));
        return out;
    }
    std::string text(int p) const
    {
        qel::CByteBuffer utf8;
        wrapper->paragraph(p).text.toUTF8(utf8);
        return std::string(reinterpret_cast<const char*>(utf8.data()));
    }
    const qel::CTextWrapper::CLine& line(int p, int l) const { return *wrapper->paragraph(p).line(l); }
    // The characters a line shows ('#' for an image glyph).
    std::string shown(int p, int l) const
    {
        std::string out;
        const qel::CTextWrapper::CLine& record = line(p, l);
        const qel::CString& t = wrapper->paragraph(p).text;
        for (const auto& g : record.glyphs) out += g.isChar ? char(t.charAt(g.charIndex)) : '#';
        return out;
    }
    int faceOf(const qel::CTextWrapper::CGlyph& g) const
    {
        for (int f = 0; f < 5; ++f)
            for (int code = 32; code < font->face(f)->imageCount(); ++code)
                if (font->face(f)->image(code) == g.image) return f;
        return -1;
    }

    CTextOwner owner;
    qel::CFontObject* font = nullptr;
    qel::CTextWrapper* wrapper = nullptr;
};

}  // namespace qeltest
