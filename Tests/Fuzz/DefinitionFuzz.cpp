// Feeds arbitrary bytes to the definition reader, read in place (as an embedded resource) or
// copied (as a file), and makes objects from every template the load stored. The first byte
// picks the way; its third bit puts a fixed, valid string table in front of the remaining
// bytes, so that the fuzzer spends its time on the token stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Core/CError.h"
#include "Core/CListenerRegistry.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryReaderStatic.h"
#include "Core/CObject.h"
#include "Core/CObjectTemplate.h"

using namespace qel;

namespace {

std::vector<uint8_t> stringTable()
{
    static const char* const strings[] = {"",      "core:object", "template", "content", "a",  "b",
                                          "false", "1",           "x",        "{a}",     "^", "shared::s"};
    const uint32_t n = sizeof strings / sizeof strings[0];
    std::vector<uint8_t> pool;
    std::vector<uint32_t> offsets;
    for (const char* s : strings) {
        offsets.push_back(4 * n + uint32_t(pool.size()));
        pool.insert(pool.end(), s, s + std::strlen(s) + 1);
    }
    std::vector<uint8_t> out;
    auto put32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    put32(n);
    put32(4 * n + uint32_t(pool.size()));
    for (uint32_t o : offsets) put32(o);
    out.insert(out.end(), pool.begin(), pool.end());
    return out;
}

// Makes an object from each template under `owner`, and from the templates those hold.
void instantiate(CObject* owner, int depth)
{
    if (depth > 2) return;
    std::vector<std::string> names;
    for (int i = 0; i < owner->childCount() && names.size() < 8; ++i) {
        CObject* child = owner->childAt(i);
        if (CObjectTemplate::of(child)) names.push_back(child->getShortName().cstr());
    }
    for (const std::string& name : names) {
        CObject* made = nullptr;
        CError* e = owner->createChild(&made, CString(name.c_str()), "made", false, nullptr, nullptr);
        CError::release(e);
        if (!e && made) instantiate(made, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20)) return 0;
    static CObject* shared = [] {
        // Trees built while a shared root exists are not frozen.
        CObject* root = new CObject();
        root->initAsRoot(nullptr);
        CObject::setSharedRoot(root);
        CObjectTemplate::installBuilder();
        return root;
    }();
    (void)shared;

    const uint8_t mode = data[0];
    std::vector<uint8_t> bytes;
    if (mode & 4) bytes = stringTable();
    bytes.insert(bytes.end(), data + 1, data + size);

    // Exactly the definition, so that any read beyond it is caught; freed only after the
    // tree, whose templates may point into it.
    uint8_t* exact = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!bytes.empty()) std::memcpy(exact, bytes.data(), bytes.size());

    CObject* root = new CObject();
    root->initAsRoot(new CListenerRegistry());
    CError* e = nullptr;
    if (mode & 1) {
        CMemoryReaderStatic reader(exact, int32_t(bytes.size()));
        e = root->loadXMLDataStream(&reader, "fuzz", (mode & 2) != 0);
    } else {
        CMemoryReader reader(exact, int32_t(bytes.size()));
        e = root->loadXMLDataStream(&reader, "fuzz", (mode & 2) != 0);
    }
    CError::release(e);
    instantiate(root, 0);
    root->release();
    std::free(exact);
    return 0;
}
