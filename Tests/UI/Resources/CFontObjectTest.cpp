/*
 * Checks how a font object turns its style children into faces. A helper builds the object with
 * its children, and initChilds then loads the files and reports the first error. The tests read
 * the face slots afterwards, telling fonts apart by image count and ascent. One test runs
 * initChilds again after changing a child's file, to see which face the slot then holds.
 */
#include "UI/Resources/CFontObject.h"

#include <gtest/gtest.h>

#include "Other/CFont.h"
#include "ResourceTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

class CFontObjectTest : public CResourceFixture {
protected:
    // A font object whose style children are (name, is-font-style, file); not initialised.
    CFontObject* fontWith(const std::vector<std::tuple<const char*, bool, std::string>>& styles)
    {
        // Each call names its font "base", so a test finishes with one font before it asks for the
        // next.
        CObject* made = nullptr;
        CError* e = shared->addChild(&made, CString("restest:font"), CString("base"), false);
        EXPECT_EQ(e, nullptr) << errorText(e);
        for (const auto& [name, isStyle, file] : styles) {
            CObject* child = add(made, "core:object", name);
            // The marker is left unset, not set to false, for children that are no style.
            if (isStyle) {
                EXPECT_EQ(child->setAttr(CString("is-font-style"), CString("true"), true), nullptr);
            }
            EXPECT_EQ(child->setAttr(CString("file"), CString(file.c_str()), true), nullptr);
        }
        // Null when the creator made some other type.
        return dynamic_cast<CFontObject*>(made);
    }
};

TEST_F(CFontObjectTest, StyleChildrenFillTheirFaces)
{
    // "bold" has a loadable file but no marker, so a face in its slot would mean the marker was
    // ignored. "notes" is no style name and must raise no error.
    CFontObject* font = fontWith({{"regular", true, kFontName}, {"bold", false, kFontName}, {"notes", false, ""}});
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(errorText(font->initChilds()), "");
    // The array has its full size even with one face loaded; slots without a style child hold
    // null.
    ASSERT_EQ(font->faces().count(), CFontObject::kFaceCount);
    for (int i = 0; i < CFontObject::kFaceCount; ++i)
        EXPECT_EQ(font->face(i) != nullptr, i == CFontObject::kRegular) << "only the style child counts: " << i;
    EXPECT_EQ(font->face(CFontObject::kRegular)->imageCount(), 200);
    EXPECT_EQ(font->face(CFontObject::kRegular)->ascent, 14.5);

    // Every style name, from a file path as well as from the embedded table.
    const std::string path = writeFile("italic.fnt", fontBytes(5, 9.0));
    CFontObject* all = fontWith({{"bold", true, kFontName},
                                 {"bold-italic", true, kFontName},
                                 {"italic", true, path},
                                 {"regular", true, kFontName},
                                 {"superscript", true, kFontName}});
    ASSERT_EQ(errorText(all->initChilds()), "");
    for (int i = 0; i < CFontObject::kFaceCount; ++i) EXPECT_NE(all->face(i), nullptr) << i;
    // The file was written with ascent 9.0 and the embedded font has 14.5, so this proves that the
    // italic face came from the path.
    EXPECT_EQ(all->face(CFontObject::kItalic)->ascent, 9.0);
}

TEST_F(CFontObjectTest, UnknownStylesAndFailedLoadsStop)
{
    // Style names are case-sensitive: "Bold" is rejected where "bold" is accepted.
    CFontObject* capital = fontWith({{"Bold", true, kFontName}, {"regular", true, kFontName}});
    EXPECT_EQ(errorText(capital->initChilds()), "Unknown font style 'Bold'.");
    EXPECT_EQ(capital->face(CFontObject::kRegular), nullptr) << "children after it are not processed";

    CFontObject* damaged = fontWith({{"regular", true, kDamagedFontName}, {"bold", true, kFontName}});
    // Asks for all lines, because the text holds both the reader's cause and the message naming
    // the font.
    const std::string text = errorText(damaged->initChilds(), true);
    EXPECT_NE(text.find("Premature end of memory resource"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("Unable to load font '") + kDamagedFontName + "'."), std::string::npos) << text;
    EXPECT_EQ(damaged->face(CFontObject::kRegular), nullptr) << "no half-loaded face";
    EXPECT_EQ(damaged->face(CFontObject::kBold), nullptr);
}

// A face that fails to load leaves the face the slot held before, not a half-loaded one.
TEST_F(CFontObjectTest, AFailedLoadKeepsThePreviousFace)
{
    CFontObject* font = fontWith({{"regular", true, kFontName}});
    ASSERT_EQ(errorText(font->initChilds()), "");
    const CFont* before = font->face(CFontObject::kRegular);
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(font->childAt(0)->setAttr(CString("file"), CString(kDamagedFontName), true), nullptr);
    EXPECT_NE(errorText(font->initChilds()), "");
    EXPECT_EQ(font->face(CFontObject::kRegular), before);
    // An equal pointer would not reveal a face overwritten in place, so the contents are checked
    // as well.
    EXPECT_EQ(before->imageCount(), 200);
    EXPECT_EQ(before->ascent, 14.5);
    // A working file replaces it.
    ASSERT_EQ(font->childAt(0)->setAttr(CString("file"), CString(writeFile("small.fnt", fontBytes(7)).c_str()), true),
              nullptr);
    // Running initChilds again reads the changed attribute; 7 images instead of 200 show the new
    // face.
    ASSERT_EQ(errorText(font->initChilds()), "");
    EXPECT_EQ(font->face(CFontObject::kRegular)->imageCount(), 7);
}

}  // namespace
