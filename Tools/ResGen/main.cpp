// qel_resgen: builds the embedded fonts and image sets from their sources.
//
//   qel_resgen <resource list> <source root> <output root> <font folder> [<contact sheet.png>]
//
// Every "gfx" line of the resource list names a file under Gfx/ that is written below the
// output root: Gfx/Fonts/<name>.fnt from its line of Gfx/Fonts/fonts.list, Gfx/Imagesets/
// <name>.is from the art in Gfx/Imagesets/<name>/. The same sources give the same bytes.
// With a sheet path, every written file is read back and drawn into one PNG for a person to
// look at. Exit status 0 on success; each failure is one "file:line: error: ..." line.
#include "../ToolUsage.h"
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../ResourceList.h"
#include "ContactSheet.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "FontBuilder.h"
#include "Other/CFont.h"
#include "Other/CImageSet.h"
#include "SetBuilder.h"
#include "SetManifest.h"

using namespace qeltools;
namespace fs = std::filesystem;

namespace {

struct Job {
    std::string source;  // "Gfx/Imagesets/button.is"
    std::string stem;    // "button"
    bool isFont = false;
};

bool readJobs(const std::string& listPath, std::vector<Job>& jobs, std::string& error)
{
    std::vector<ResourceListEntry> entries;
    if (!readResourceList(listPath, entries, error)) return false;
    for (const ResourceListEntry& e : entries) {
        if (e.kind != "gfx") continue;
        const fs::path p(e.source);
        Job job{e.source, p.stem().string(), p.extension() == ".fnt"};
        const std::string dir = p.parent_path().string();
        if (!((job.isFont && dir == "Gfx/Fonts") || (p.extension() == ".is" && dir == "Gfx/Imagesets"))) {
            error = listPath + ":" + std::to_string(e.line) + ": error: generated resources are Gfx/Fonts/*.fnt or " +
                    "Gfx/Imagesets/*.is, not " + e.source;
            return false;
        }
        jobs.push_back(job);
    }
    return true;
}

bool save(qel::CDataSet& data, const std::string& path, std::string& error)
{
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    qel::CError* e = data.saveToFile(qel::CString(path.c_str()));
    if (!e) return true;
    error = path + ": error: cannot be written: " + qel::CError::getText(e).cstr();
    qel::CError::release(e);
    return false;
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv)
{
    const bool help = qeltools::isHelpRequest(argc, argv);
    if (help || (argc != 5 && argc != 6)) {
        std::fprintf(help ? stdout : stderr,
                     "usage: qel_resgen <resource list> <source root> <output root> <font folder> [<sheet.png>]\n");
        return help ? 0 : 2;
    }
    const std::string listPath = argv[1], sourceRoot = argv[2], outputRoot = argv[3], fontDir = argv[4];
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    std::vector<Job> jobs;
    std::vector<FontEntry> fonts;
    if (!readJobs(listPath, jobs, error) || !readFontList(sourceRoot + "/Gfx/Fonts/fonts.list", fonts, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    SvgRaster raster;
    SetBuilder setBuilder(raster);
    FontBuilder fontBuilder(fontDir);
    std::vector<SheetItem> written;
    double fontSeconds = 0, setSeconds = 0;
    for (const Job& job : jobs) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::string out = outputRoot + "/" + job.source;
        bool ok;
        if (job.isFont) {
            const FontEntry* entry = nullptr;
            for (const FontEntry& f : fonts)
                if (f.file == job.stem + ".fnt") entry = &f;
            qel::CFont font;
            ok = entry ? fontBuilder.build(*entry, font, error) && save(font, out, error)
                       : (error = sourceRoot + "/Gfx/Fonts/fonts.list: error: no line for " + job.stem + ".fnt", false);
            written.push_back(SheetItem{out, job.stem, true, {}});
            fontSeconds += seconds(t0);
        } else {
            SetManifest manifest;
            qel::CImageSet set;
            ok = readSetManifest(sourceRoot + "/Gfx/Imagesets/" + job.stem, job.stem, manifest, error) &&
                 setBuilder.build(manifest, set, error) && save(set, out, error);
            SheetItem item{out, job.stem, false, {}};
            for (const SetEntry& e : manifest.entries)
                if (e.kind == SetEntry::Kind::Frame9) item.frames.push_back(e.first);
            written.push_back(item);
            setSeconds += seconds(t0);
        }
        if (!ok) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    std::printf("qel_resgen: %zu resources in %.2f s (fonts %.2f s, image sets %.2f s)\n", jobs.size(), seconds(start),
                fontSeconds, setSeconds);
    if (argc == 6) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!drawContactSheet(written, argv[5], error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        std::printf("qel_resgen: contact sheet %s in %.2f s\n", argv[5], seconds(t0));
    }
    return 0;
}
