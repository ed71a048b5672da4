/*
 * Checks that setting the "file" attribute of an image set object loads the set at once, and that
 * images are then found by object path and range name. The sets come from the fixture's embedded
 * resources or from a file in its temporary directory. Failed loads are compared by set pointer,
 * to show that the object still holds the set it had. The last test covers an object that is
 * frozen before it gets a file.
 */
#include "UI/Resources/CImageSetObject.h"

#include <gtest/gtest.h>

#include "Other/CImageSet.h"
#include "Other/CImageTexture.h"
#include "ResourceTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

class CImageSetObjectTest : public CResourceFixture {
protected:
    // Returns the error text, empty on success. With allLines the cause comes first and the
    // message naming the file follows.
    std::string setFile(CImageSetObject* object, const std::string& name, bool allLines = false)
    {
        return errorText(object->setAttr(CString("file"), CString(name.c_str()), true), allLines);
    }
};

TEST_F(CImageSetObjectTest, LoadsTheNamedResourceOrFile)
{
    auto* object = add<CImageSetObject>(shared, "restest:imageset", "button");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->imageSet(), nullptr);
    ASSERT_EQ(setFile(object, kSetName), "");
    ASSERT_NE(object->imageSet(), nullptr);
    EXPECT_EQ(object->imageSet()->imageCount(), 6);
    // Six layers of 2 × 2 pixels fit on one texture page.
    EXPECT_EQ(object->imageSet()->texture()->pageCount(), 1);

    // Empty: nothing changes. Unknown or damaged: an error naming the file, the set stays.
    const CImageSet* loaded = object->imageSet();
    EXPECT_EQ(setFile(object, ""), "");
    EXPECT_EQ(object->imageSet(), loaded);
    // Neither a registered resource nor a file has this name, so both ways of loading fail.
    const std::string missing = setFile(object, "../../../Gfx/Imagesets/none.is", true);
    EXPECT_NE(missing.find("Unable to load image set '../../../Gfx/Imagesets/none.is'."), std::string::npos) << missing;
    EXPECT_EQ(object->imageSet(), loaded);
    const std::string damaged = setFile(object, kDamagedSetName, true);
    EXPECT_EQ(damaged.substr(0, damaged.find('\n')), "Unknown image set version 2.");
    EXPECT_NE(damaged.find(std::string("Unable to load image set '") + kDamagedSetName + "'."), std::string::npos);
    EXPECT_EQ(object->imageSet(), loaded);

    // A file path when no resource has the name.
    const std::string path = writeFile("other.is", imageSet(3, 1));
    ASSERT_EQ(setFile(object, path), "");
    EXPECT_EQ(object->imageSet()->imageCount(), 3);
}

TEST_F(CImageSetObjectTest, FindsImagesByPathAndRange)
{
    // A plain object as parent gives the sets dotted paths such as "is.button" below the shared
    // root.
    CObject* is = add(shared, "core:object", "is");
    auto* button = add<CImageSetObject>(is, "restest:imageset", "button");
    ASSERT_EQ(setFile(button, kSetName), "");
    auto* knob = add<CImageSetObject>(is, "restest:imageset", "knob");
    ASSERT_EQ(setFile(knob, kOtherSetName), "");
    add<CImageSetObject>(is, "restest:imageset", "empty");
    auto* font = add<CFontObject>(shared, "restest:font", "font");
    ASSERT_NE(font, nullptr);

    const CImageSet& set = *button->imageSet();
    // "Glyph" covers image 4 in this set; an empty range name counts from image 0.
    EXPECT_EQ(CImageSetObject::findImage(CString("is.button"), CString("Glyph"), false), set.image(4));
    EXPECT_EQ(CImageSetObject::findImage(CString("is.button"), CString(""), false), set.image(0));
    // The knob set's "Glyph" range starts beyond its two images: slot 0 with the fallback.
    EXPECT_EQ(CImageSetObject::findImage(CString("is.knob"), CString("Glyph"), false), nullptr);
    EXPECT_EQ(CImageSetObject::findImage(CString("is.knob"), CString("Glyph"), true), knob->imageSet()->image(0));
    EXPECT_EQ(CImageSetObject::findImage(CString("is.empty"), CString(""), true), nullptr) << "no set loaded";
    EXPECT_EQ(CImageSetObject::findImage(CString("is.none"), CString(""), true), nullptr);
    EXPECT_EQ(CImageSetObject::findImage(CString("font"), CString(""), true), nullptr) << "not an image set";
}

TEST_F(CImageSetObjectTest, ReadOnlyObjectsIgnoreTheFile)
{
    // Objects of a tree built before the shared root exists are frozen by initChilds.
    CObject::setSharedRoot(nullptr);
    auto* frozen = add<CImageSetObject>(root, "restest:imageset", "frozen");
    // Put back at once, since the shared root is static state that the rest of the fixture relies
    // on.
    CObject::setSharedRoot(shared);
    ASSERT_TRUE(frozen->isReadOnly());
    CAttrValue value;
    value.setString(CString(kSetName));
    // Calls the handler directly with a name that would load, so the missing set comes from the
    // read-only state. Ignoring the file is no error.
    EXPECT_EQ(frozen->attrFile(value), nullptr);
    EXPECT_EQ(frozen->imageSet(), nullptr);
}

}  // namespace
