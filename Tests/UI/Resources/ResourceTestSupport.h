// Fixture of the resource-object tests: the object-tree fixture with the two classes
// registered under test keys, and image sets and fonts embedded as resources or written
// as files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "../../Core/CObjectTestSupport.h"
#include "Core/CByteBuffer.h"
#include "Core/CResourceReader.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"

namespace qeltest {

// Gives resource tests their input: valid and damaged image sets and fonts, built in memory, saved
// to bytes and offered either as embedded resources or as files. The first SetUp in the process
// registers the classes and the resource table, and later ones reuse them. Each test gets its own
// temporary directory, which TearDown removes after the object tree is gone. The static helpers
// chain: fill makes the images, save serialises them, withVersion or cut damages the bytes, and
// blob adds the size that an embedded resource starts with.
class CResourceFixture : public CObjectFixture {
protected:
    // Lookup keys of the embedded blobs; nothing is written at these paths.
    static constexpr const char* kSetName = "../../../Gfx/Imagesets/restest-button.is";
    static constexpr const char* kOtherSetName = "../../../Gfx/Imagesets/restest-knob.is";
    static constexpr const char* kDamagedSetName = "../../../Gfx/Imagesets/restest-damaged.is";
    static constexpr const char* kFontName = "../../../Gfx/Fonts/restest-base.fnt";
    static constexpr const char* kDamagedFontName = "../../../Gfx/Fonts/restest-damaged.fnt";

    void SetUp() override
    {
        CObjectFixture::SetUp();
        static std::once_flag once;
        // The creator map and the resource table belong to the process, so a second test must not
        // register them again.
        std::call_once(once, [] {
            static const qel::CCreatorTableEntry table[] = {
                {"restest:imageset", QEL_CREATOR(qel::CImageSetObject), qel::CImageSetObject::registerHandlers},
                {"restest:font", QEL_CREATOR(qel::CFontObject), qel::CFontObject::registerHandlers},
                {"", nullptr, nullptr},
            };
            qel::CError* e = qel::CClassInfo::registerCreators(table);
            EXPECT_EQ(e, nullptr);
            qel::CError::release(e);
            // The map keeps pointers to the blobs for the life of the process.
            static const std::vector<uint8_t> set = blob(imageSet(6, 4));
            // Two images with "Glyph" at 9, so the range points past the end of the set.
            static const std::vector<uint8_t> other = blob(imageSet(2, 9));
            // Byte 0 holds the format version; 2 is one the loader refuses.
            static const std::vector<uint8_t> damaged = blob(withVersion(imageSet(3, 0), 0, 2));
            static const std::vector<uint8_t> font = blob(fontBytes(200));
            // Cut before the size is added, so the size matches the shortened data and the reader
            // meets its end early instead of running past the vector.
            static const std::vector<uint8_t> damagedFont = blob(cut(fontBytes(3), 10));
            static const qel::CResourceEntry entries[] = {
                {set.data(), kSetName},   {other.data(), kOtherSetName},          {damaged.data(), kDamagedSetName},
                {font.data(), kFontName}, {damagedFont.data(), kDamagedFontName}, {nullptr, ""},
            };
            qel::CResourceReader::registerTable(entries);
        });
        // A writable array, because mkdtemp replaces the X characters in place.
        char dir[] = "/tmp/qel_restest_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override
    {
        CObjectFixture::TearDown();
        std::filesystem::remove_all(m_dir);
    }

    // Takes the base class so that image sets and fonts share it. The bytes are copied because the
    // buffer ends with this call.
    static std::vector<uint8_t> save(qel::CDataSet& set)
    {
        qel::CByteBuffer out;
        qel::CError* e = set.saveToBuffer(out);
        EXPECT_EQ(e, nullptr) << errorText(e);
        return std::vector<uint8_t>(out.data(), out.data() + out.length());
    }
    // Images 0..count-1, each one layer of 2 × 2 pixels packed into the texture, its colour
    // slot the image's number; the range "Glyph" covers image `glyph`.
    template <class T>
    static void fill(T& set, int count, int glyph)
    {
        // The range is stored without regard to count, which lets a test place it beyond the last
        // image.
        set.setRange(qel::CString("Glyph"), glyph, glyph);
        // Four pixels of four bytes; the last has alpha 128, so the layer is not fully opaque.
        const uint8_t px[16] = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 1, 1, 1, 128};
        for (int n = 0; n < count; ++n) {
            qel::CImageLayer* layer = set.createImage(n)->addLayer();
            EXPECT_EQ(layer->setBitmap(n, px, 2, 2, 32, 1.0, 2.0, 0, 0, 0, 0, 0, 2, true, 0, -1), nullptr);
        }
    }
    static std::vector<uint8_t> imageSet(int count, int glyph)
    {
        qel::CImageSet set;
        fill(set, count, glyph);
        return save(set);
    }
    // Count and ascent are what tests recognise a loaded font by.
    static std::vector<uint8_t> fontBytes(int count, double ascent = 14.5)
    {
        qel::CFont font;
        fill(font, count, 0);
        font.ascent = ascent;
        return save(font);
    }
    // Works on its own copy of the bytes; `at` must lie inside them.
    static std::vector<uint8_t> withVersion(std::vector<uint8_t> bytes, size_t at, uint8_t version)
    {
        bytes[at] = version;
        return bytes;
    }
    // Drops the last `fromEnd` bytes; asking for more than there are gives an empty result.
    static std::vector<uint8_t> cut(const std::vector<uint8_t>& bytes, size_t fromEnd)
    {
        // A copy of the head rather than a resize, which GCC's overflow warning misreads at -O1.
        return std::vector<uint8_t>(bytes.begin(), bytes.end() - std::ptrdiff_t(std::min(fromEnd, bytes.size())));
    }
    // A resource blob: u32 size, then the bytes.
    static std::vector<uint8_t> blob(const std::vector<uint8_t>& bytes)
    {
        // The size leaves out its own four bytes: 3 bytes of data make a blob of 7 with size 3.
        const uint32_t n = uint32_t(bytes.size());
        std::vector<uint8_t> out(4 + bytes.size());
        std::memcpy(out.data(), &n, 4);
        // An empty vector may have a null data pointer, which memcpy must not be given.
        if (n) std::memcpy(out.data() + 4, bytes.data(), n);
        return out;
    }
    std::string writeFile(const char* name, const std::vector<uint8_t>& bytes) const
    {
        const std::string path = m_dir + "/" + name;
        // The temporary stream closes at the end of this statement, so the data is flushed before
        // the path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    std::string m_dir;
};

}  // namespace qeltest
