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

using namespace qel;

namespace {

struct Bytes {
    std::vector<uint8_t> v;
    Bytes& u8(uint32_t x)
    {
        v.push_back(uint8_t(x));
        return *this;
    }
    Bytes& le16(uint32_t x) { return u8(x).u8(x >> 8); }
    Bytes& le32(uint32_t x) { return le16(x).le16(x >> 16); }
    Bytes& le64(uint64_t x) { return le32(uint32_t(x)).le32(uint32_t(x >> 32)); }
    Bytes& be16(uint32_t x) { return u8(x >> 8).u8(x); }
    Bytes& be32(uint32_t x) { return be16(x >> 16).be16(x); }
    Bytes& id(const char* four)
    {
        v.insert(v.end(), four, four + 4);
        return *this;
    }
    Bytes& add(const Bytes& o)
    {
        v.insert(v.end(), o.v.begin(), o.v.end());
        return *this;
    }
    Bytes& zeros(size_t n)
    {
        v.insert(v.end(), n, 0);
        return *this;
    }
    Bytes& guid(const CWaveFile::CGUID& g)
    {
        le32(g.data1).le16(g.data2).le16(g.data3);
        v.insert(v.end(), g.data4, g.data4 + 8);
        return *this;
    }
};

Bytes chunk(const char* id, const Bytes& body, bool bigEndian = false)
{
    Bytes b;
    b.id(id);
    bigEndian ? b.be32(uint32_t(body.v.size())) : b.le32(uint32_t(body.v.size()));
    b.add(body);
    if (body.v.size() & 1) b.u8(0);
    return b;
}

Bytes w64(const CWaveFile::CGUID& g, const Bytes& body)
{
    Bytes b;
    b.guid(g).le64(body.v.size() + 24).add(body);
    while (b.v.size() % 8) b.u8(0);
    return b;
}

Bytes fmt(uint32_t tag, uint32_t channels, uint32_t bits)
{
    Bytes b;
    b.le16(tag).le16(channels).le32(44100).le32(0).le16(channels * bits / 8).le16(bits);
    return b;
}

std::vector<std::vector<uint8_t>> makeTemplates()
{
    std::vector<std::vector<uint8_t>> t;
    Bytes data;
    for (int i = 0; i < 32; ++i) data.u8(uint32_t(i * 37));

    Bytes cue;
    cue.le32(2).le32(1).le32(3).id("data").le32(0).le32(0).le32(4).le32(2).le32(5).id("data").le32(0).le32(8).le32(0);
    Bytes adtl;
    adtl.id("adtl").add(chunk("labl", Bytes().le32(1).id("one").u8(0)));
    adtl.add(chunk("ltxt", Bytes().le32(2).le32(3).id("rgn ").zeros(8)));
    Bytes info;
    info.id("INFO").add(chunk("INAM", Bytes().id("name").u8(0))).add(chunk("IART", Bytes().id("art").u8(0)));
    Bytes smpl;
    smpl.zeros(28).le32(1).le32(3).le32(1).le32(0).le32(1).le32(6).le32(0).le32(0).u8(1).u8(2).u8(3);
    Bytes bext;
    bext.zeros(602).id("hist");
    Bytes wave;
    wave.id("WAVE").add(chunk("bext", bext)).add(chunk("fmt ", fmt(1, 2, 16))).add(chunk("cue ", cue));
    wave.add(chunk("LIST", adtl)).add(chunk("LIST", info)).add(chunk("smpl", smpl)).add(chunk("data", data));
    Bytes riff;
    riff.id("RIFF").le32(uint32_t(wave.v.size())).add(wave);
    t.push_back(riff.v);

    Bytes ext;
    ext.le16(0xFFFE).le16(2).le32(48000).le32(0).le16(8).le16(32).le16(22).le16(32).le32(3).guid(CWaveFile::kGuidSubFormatFloat);
    Bytes ds64;
    ds64.le64(4 + 36 + 48 + 8 + 32).le64(32).le64(4).le32(0);
    Bytes rf;
    rf.id("RF64").le32(0xFFFFFFFF).id("WAVE").add(chunk("ds64", ds64)).add(chunk("fmt ", ext)).id("data").le32(0xFFFFFFFF).add(data);
    t.push_back(rf.v);

    Bytes summary;
    summary.le32(2).id("INAM").le32(4).le16('A').le16(0x20AC).id("ICMT").le32(2).le16('c');
    Bytes markers;
    markers.le32(1).le32(7).le32(0).le64(2).le64(3).le32(4).le32(0).le16('m').le16('1');
    Bytes w;
    w.add(w64(CWaveFile::kGuidFmt64, fmt(3, 1, 32))).add(w64(CWaveFile::kGuidSummaryList64, summary));
    w.add(w64(CWaveFile::kGuidMarker64, markers)).add(w64(CWaveFile::kGuidBext64, bext)).add(w64(CWaveFile::kGuidData64, data));
    Bytes wf;
    wf.guid(CWaveFile::kGuidRiff64).le64(w.v.size() + 40).guid(CWaveFile::kGuidWave64).add(w);
    t.push_back(wf.v);

    Bytes comm;
    comm.be16(2).be32(8).be16(16);
    const uint8_t rate[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    comm.v.insert(comm.v.end(), rate, rate + 10);
    comm.id("sowt").u8(0).u8(0);
    Bytes ssnd;
    ssnd.be32(0).be32(0).add(data);
    Bytes form;
    form.id("AIFC").add(chunk("COMM", comm, true)).add(chunk("NAME", Bytes().id("nam"), true));
    form.add(chunk("ANNO", Bytes().id("anno"), true)).add(chunk("SSND", ssnd, true));
    Bytes aiff;
    aiff.id("FORM").be32(uint32_t(form.v.size())).add(form);
    t.push_back(aiff.v);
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
