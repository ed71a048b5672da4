// Feeds audio files to the opener and its chunk readers. With the first byte's top bit set
// the rest of the input is the file; otherwise the first byte picks one of four files built
// here (WAVE with every metadata chunk, RF64, Wave64 with its lists, AIFC) and the rest are
// (position, byte) patches into it, so that mutations reach deep into valid structure.
// A file that opens must keep the frame count of its data and deliver exactly that many
// frames; positioning, skipping and copying the markers must not fail on it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Other/CWaveFile.h"
#include "../Other/WaveFileBytes.h"

using namespace qel;

namespace {

using namespace qeltest;

std::vector<std::vector<uint8_t>> makeTemplates()
{
    std::vector<std::vector<uint8_t>> t;
    FileBytes data;
    for (int i = 0; i < 32; ++i) data.u8(uint32_t(i * 37));

    FileBytes cue;
    cue.le32(2).le32(1).le32(3).id("data").le32(0).le32(0).le32(4).le32(2).le32(5).id("data").le32(0).le32(8).le32(0);
    FileBytes adtl;
    adtl.id("adtl").add(riffChunk("labl", FileBytes().le32(1).id("one").u8(0)));
    adtl.add(riffChunk("ltxt", FileBytes().le32(2).le32(3).id("rgn ").zeros(8)));
    FileBytes info;
    info.id("INFO").add(riffChunk("INAM", FileBytes().id("name").u8(0))).add(riffChunk("IART", FileBytes().id("art").u8(0)));
    FileBytes smpl;
    smpl.zeros(28).le32(1).le32(3).le32(1).le32(0).le32(1).le32(6).le32(0).le32(0).u8(1).u8(2).u8(3);
    FileBytes bext;
    bext.zeros(602).id("hist");
    FileBytes chunks;
    chunks.add(riffChunk("bext", bext)).add(riffChunk("fmt ", pcmFormat(2, 44100, 16))).add(riffChunk("cue ", cue));
    chunks.add(riffChunk("LIST", adtl)).add(riffChunk("LIST", info)).add(riffChunk("smpl", smpl)).add(riffChunk("data", data));
    t.push_back(riffFile(chunks).v);

    FileBytes ext;
    ext.le16(0xFFFE).le16(2).le32(48000).le32(0).le16(8).le16(32).le16(22).le16(32).le32(3).guid(CWaveFile::kGuidSubFormatFloat);
    FileBytes ds64;
    ds64.le64(4 + 36 + 48 + 8 + 32).le64(32).le64(4).le32(0);
    FileBytes rf;
    rf.id("RF64").le32(0xFFFFFFFF).id("WAVE").add(riffChunk("ds64", ds64)).add(riffChunk("fmt ", ext)).id("data").le32(0xFFFFFFFF).add(data);
    t.push_back(rf.v);

    FileBytes summary;
    summary.le32(2).id("INAM").le32(4).le16('A').le16(0x20AC).id("ICMT").le32(2).le16('c');
    FileBytes markers;
    markers.le32(1).le32(7).le32(0).le64(2).le64(3).le32(4).le32(0).le16('m').le16('1');
    FileBytes w;
    w.add(w64Chunk(CWaveFile::kGuidFmt64, pcmFormat(1, 44100, 32, 3))).add(w64Chunk(CWaveFile::kGuidSummaryList64, summary));
    w.add(w64Chunk(CWaveFile::kGuidMarker64, markers)).add(w64Chunk(CWaveFile::kGuidBext64, bext)).add(w64Chunk(CWaveFile::kGuidData64, data));
    t.push_back(w64File(w).v);

    FileBytes form;
    form.add(aiffChunk("COMM", aiffComm(2, 8, 16, "sowt"))).add(aiffChunk("NAME", FileBytes().id("nam")));
    form.add(aiffChunk("ANNO", FileBytes().id("anno"))).add(aiffChunk("SSND", ssnd(data)));
    t.push_back(aiffFile(form, "AIFC").v);
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<std::vector<uint8_t>> templates = makeTemplates();
    if (size < 1 || size > (1u << 20)) return 0;
    std::vector<uint8_t> file;
    if (data[0] & 0x80) {
        file.assign(data + 1, data + size);
    } else {
        file = templates[data[0] % templates.size()];
        for (size_t i = 1; i + 2 < size; i += 3) {
            const size_t pos = (size_t(data[i]) | size_t(data[i + 1]) << 8) % file.size();
            file[pos] = data[i + 2];
        }
        if (data[0] & 0x40) file.resize(file.size() - size_t(data[0] & 0x3F) % file.size());
    }

    // Exactly the input, so that any read beyond it is caught.
    uint8_t* exact = static_cast<uint8_t*>(std::malloc(file.size() ? file.size() : 1));
    if (!file.empty()) std::memcpy(exact, file.data(), file.size());
    CMemoryReader reader(exact, int32_t(file.size()));
    CWaveFile wave;
    CError* e = wave.openFile(reader);
    if (!e) {
        if (!wave.hasFormat || !wave.hasData || wave.blockAlign <= 0 || wave.sampleCount != wave.dataSize / wave.blockAlign)
            abort();
        std::vector<std::vector<double>> buffers(size_t(wave.channelCount), std::vector<double>(37));
        std::vector<double*> ptrs;
        for (auto& b : buffers) ptrs.push_back(b.data());
        int64_t frames = 0;
        for (int guard = 0; guard < 1000000; ++guard) {
            int32_t got = 0;
            e = wave.readSamples(ptrs.data(), 37, got);
            if (e || got < 0) break;
            if (got == 0 || got > 37) abort();
            frames += got;
        }
        if (!e && frames != wave.sampleCount) abort();
        CError::release(e);
        // Within the stream the position must be accepted; beyond it the memory stream
        // refuses it, as it should.
        const int64_t half = wave.sampleCount / 2;
        e = wave.setSamplePos(half);
        if (e && wave.dataPosition + half * wave.blockAlign <= int64_t(file.size())) abort();
        CError::release(e);
        int32_t skipped = 0;
        e = wave.skipSamples(3, skipped);
        if (!e && (skipped > 3 || skipped == 0)) abort();
        CError::release(e);
        e = nullptr;
        CWaveFile copy;
        copy.sampleRate = 48000;
        copy.copyInfo(wave);
        copy.copyMarkers(wave);
        if (copy.cuePoints.count() != wave.cuePoints.count()) abort();
        if (wave.closeFile()) abort();
    }
    CError::release(e);
    std::free(exact);
    return 0;
}
