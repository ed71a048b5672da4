// The bundle in a host that holds dozens of libraries, whose order it does not choose: it takes
// none of the static TLS room glibc keeps for libraries loaded after a process starts (no
// STATIC_TLS flag, a few words of thread-local storage), so it loads after and before a library
// that takes 1,024 bytes of that room, and beside a second copy of itself from another folder.
// Each order in a fresh process, as a host is: the room is the process's.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../Tools/ToolRunner.h"

namespace {

namespace fs = std::filesystem;

// What the library's program headers say of its thread-local storage.
struct CTlsFacts {
    std::string error;
    bool staticTls = false;
    uint64_t bytes = 0;
};

CTlsFacts readTlsFacts(const std::string& path)
{
    CTlsFacts facts;
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < sizeof(Elf64_Ehdr)) {
        facts.error = "not an ELF file";
        return facts;
    }
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_phoff + uint64_t(header.e_phnum) * sizeof(Elf64_Phdr) > bytes.size()) {
        facts.error = "not a 64-bit ELF file";
        return facts;
    }
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        std::memcpy(&segment, bytes.data() + header.e_phoff + uint64_t(i) * sizeof segment, sizeof segment);
        if (segment.p_type == PT_TLS) facts.bytes = segment.p_memsz;
        if (segment.p_type != PT_DYNAMIC || segment.p_offset + segment.p_filesz > bytes.size()) continue;
        for (uint64_t at = segment.p_offset; at + sizeof(Elf64_Dyn) <= segment.p_offset + segment.p_filesz;
             at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, bytes.data() + at, sizeof entry);
            if (entry.d_tag == DT_NULL) break;
            if (entry.d_tag == DT_FLAGS && (entry.d_un.d_val & DF_STATIC_TLS)) facts.staticTls = true;
        }
    }
    return facts;
}

// A fresh folder of the build tree with a copy of `library` in it.
std::string copyInto(const std::string& folder, const std::string& library)
{
    std::error_code error;
    fs::remove_all(folder, error);
    fs::create_directories(folder);
    const fs::path copy = fs::path(folder) / fs::path(library).filename();
    fs::copy_file(library, copy);
    return copy.string();
}

const std::string kBundle = QEL_BUNDLE_LIBRARY;
const std::string kStaticTls = QEL_STATIC_TLS_LIBRARY;

}  // namespace

TEST(BundleBesideOtherLibraries, TakesNoStaticTlsRoom)
{
    const CTlsFacts bundle = readTlsFacts(kBundle);
    ASSERT_EQ(bundle.error, "");
    EXPECT_FALSE(bundle.staticTls) << "the STATIC_TLS flag";
    EXPECT_LE(bundle.bytes, 64u) << "thread-local storage beyond a few words";
    // The check reads what the loader reads: the library of the next test carries the flag.
    const CTlsFacts other = readTlsFacts(kStaticTls);
    ASSERT_EQ(other.error, "");
    EXPECT_TRUE(other.staticTls);
    EXPECT_GE(other.bytes, 1024u);
}

TEST(BundleBesideOtherLibraries, LoadsAfterBeforeAndBesideThemInAnyOrder)
{
    const std::string work = QEL_TLS_WORK_DIR;
    const std::string bundleCopy = copyInto(work + "/another-version", kBundle);
    const std::string otherCopy = copyInto(work + "/another-library", kStaticTls);
    const struct {
        const char* what;
        std::vector<std::string> order;
        bool loads;
    } cases[] = {
        {"after a library with 1,024 bytes of initial-exec thread-locals", {kStaticTls, kBundle}, true},
        {"before that library", {kBundle, kStaticTls}, true},
        {"beside a second copy of itself in another folder", {kBundle, bundleCopy}, true},
        {"beside its copy, after that library", {kStaticTls, kBundle, bundleCopy}, true},
        // The room is really there to be taken: two such libraries do not fit in it.
        {"two libraries of 1,024 bytes each", {kStaticTls, otherCopy}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string command = QEL_LOAD_IN_ORDER;
        for (const std::string& library : c.order) command += " '" + library + "'";
        std::string printed;
        const int status = qeltest::runTool(command, printed);
        if (c.loads) {
            EXPECT_EQ(status, 0) << printed;
        } else {
            EXPECT_EQ(status, 1) << printed;
            EXPECT_NE(printed.find("cannot allocate memory in static TLS block"), std::string::npos) << printed;
        }
    }
    std::error_code error;
    fs::remove_all(work, error);
}
