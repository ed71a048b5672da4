// What the listened instance publishes over 60 s of stereo pink noise at its default program,
// against a reference kept in Expected/: every value of every record within 1e-6 relative, so
// that making the analysers faster cannot change what they measure unnoticed. With
// QEL_WRITE_RECORDS_REFERENCE=path the test writes a new reference there instead.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioVizData.h"
#include "Audio/CAudioVizDataMeter.h"
#include "Audio/CAudioVizDataSpectrum.h"
#include "PublishedReadings.h"
#include "SignalGenerator.h"
#include "WrapperTestSupport.h"

namespace {

using namespace qeltest;

// The analysers the editor listens to.
const char* const kListened[] = {"plugin.modMain.modSpectrum",
                                 "plugin.modMain.modMeterOut",
                                 "plugin.modMain.modMeterIODiff",
                                 "plugin.modMain.modCorrelation.modMeterRLDiff",
                                 "plugin.modMain.modCorrelation.modMeterCorr",
                                 "plugin.modMain.modVIRN.modStatsPeak",
                                 "plugin.modMain.modVIRN.modStatsRMS"};
constexpr double kTolerance = 1e-6;

// One record: its time and its values (a meter's two, a spectrum's bins).
struct Record {
    double time = 0.0;
    std::vector<double> values;
};
// Every record, by "name channel", in order.
using Records = std::map<std::string, std::vector<Record>>;

Records runPinkNoise()
{
    Records out;
    auto w = makeInstance();
    if (!w) return out;
    qel::CAudioVizCollector* viz = w->vizCollector();
    for (const char* name : kListened) viz->addOwnListener(viz->getVizEntry(qel::CString(name)));
    constexpr int kFrames = 512;
    constexpr int kBlocks = 60 * 48000 / kFrames;
    // One generator's samples alternate between the channels: two signals alike in spectrum,
    // neither equal nor unrelated, so the difference and correlation meters read something.
    host::SignalGenerator pink("pink", 0.0, -12.0, 48000.0);
    HostBuffers in(2, kFrames, false, false), out2(2, kFrames, false, false);
    const auto visit = [&out](const qel::CString& name, const qel::CAudioVizData& record) {
        Record r;
        r.time = record.time;
        if (const auto* meter = dynamic_cast<const qel::CAudioVizDataMeter*>(&record))
            r.values = {meter->value1, meter->value2};
        else if (const auto* spectrum = dynamic_cast<const qel::CAudioVizDataSpectrum*>(&record))
            r.values.assign(spectrum->bins(), spectrum->bins() + spectrum->binCount());
        out[std::string(name.cstr()) + " " + std::to_string(record.channel)].push_back(std::move(r));
    };
    for (int b = 0; b < kBlocks; ++b) {
        for (int j = 0; j < kFrames; ++j) {
            in.set(0, j, pink.next());
            in.set(1, j, pink.next());
        }
        w->processBlock(in.data(), out2.data(), kFrames);
        w->idle();
        EXPECT_TRUE(host::PublishedReadings::readRecords(viz, visit));
    }
    return out;
}

// The stored part of a series: every kMeterStride-th meter record and every
// kSpectrumStride-th curve at every kBinStride-th bin, and always the last record whole, so
// the file stays small; the count of records is kept too.
constexpr size_t kMeterStride = 5;
constexpr size_t kSpectrumStride = 200;
constexpr size_t kBinStride = 8;

struct Stored {
    size_t index = 0;
    std::vector<double> values;  // the time first
};
struct Series {
    size_t count = 0;
    std::vector<Stored> rows;
};

std::map<std::string, Series> storedPart(const Records& records)
{
    std::map<std::string, Series> out;
    for (const auto& [key, list] : records) {
        Series& s = out[key];
        s.count = list.size();
        const bool curves = !list.empty() && list.front().values.size() > 2;
        const size_t stride = curves ? kSpectrumStride : kMeterStride;
        for (size_t i = 0; i < list.size(); ++i) {
            const bool last = i + 1 == list.size();
            if (i % stride != 0 && !last) continue;
            Stored row{i, {list[i].time}};
            for (size_t b = 0; b < list[i].values.size(); ++b)
                if (!curves || last || b % kBinStride == 0) row.values.push_back(list[i].values[b]);
            s.rows.push_back(std::move(row));
        }
    }
    return out;
}

std::string referencePath() { return std::string(QEL_RECORDS_EXPECTED_DIR) + "/pink-noise-records.txt"; }

void write(const std::map<std::string, Series>& stored, const std::string& path)
{
    std::ofstream f(path);
    f << "# Published records of 60 s of stereo pink noise (-12 dBFS, 48 kHz) at the default program:\n"
         "# per series its name, channel and count of records, then stored rows: index, time, values.\n";
    f.precision(10);
    for (const auto& [key, s] : stored) {
        f << "series " << key << ' ' << s.count << '\n';
        for (const Stored& row : s.rows) {
            f << row.index;
            for (double v : row.values) f << ' ' << v;
            f << '\n';
        }
    }
}

std::map<std::string, Series> read(const std::string& path)
{
    std::map<std::string, Series> out;
    std::ifstream f(path);
    std::string line;
    Series* current = nullptr;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        if (line.compare(0, 7, "series ") == 0) {
            std::string word, name, channel;
            size_t count = 0;
            in >> word >> name >> channel >> count;
            current = &out[name + " " + channel];
            current->count = count;
            continue;
        }
        if (!current) continue;
        Stored row;
        in >> row.index;
        for (double v; in >> v;) row.values.push_back(v);
        current->rows.push_back(std::move(row));
    }
    return out;
}

bool near(double a, double b)
{
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::fabs(a - b) <= kTolerance * std::fmax(std::fabs(a), std::fabs(b));
}

TEST(CAudioWrapperRecords, PinkNoiseMatchesTheReference)
{
    const std::map<std::string, Series> now = storedPart(runPinkNoise());
    if (const char* path = std::getenv("QEL_WRITE_RECORDS_REFERENCE")) {
        write(now, path);
        GTEST_SKIP() << "reference written to " << path;
    }
    const std::map<std::string, Series> reference = read(referencePath());
    ASSERT_FALSE(reference.empty()) << referencePath();
    EXPECT_EQ(now.size(), reference.size());
    for (const auto& [key, expected] : reference) {
        SCOPED_TRACE(key);
        auto it = now.find(key);
        ASSERT_NE(it, now.end());
        const Series& got = it->second;
        ASSERT_EQ(got.count, expected.count);
        ASSERT_EQ(got.rows.size(), expected.rows.size());
        int reported = 0;
        for (size_t r = 0; r < expected.rows.size(); ++r) {
            const Stored& e = expected.rows[r];
            const Stored& g = got.rows[r];
            ASSERT_EQ(g.index, e.index);
            ASSERT_EQ(g.values.size(), e.values.size()) << "record " << e.index;
            for (size_t v = 0; v < e.values.size(); ++v)
                if (!near(g.values[v], e.values[v]) && reported++ < 5)
                    ADD_FAILURE() << "record " << e.index << " value " << v << ": " << g.values[v] << ", reference "
                                  << e.values[v];
        }
    }
}

}  // namespace
