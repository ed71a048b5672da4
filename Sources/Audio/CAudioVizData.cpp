#include "Audio/CAudioVizData.h"

#include "Audio/CAudioStreamIO.h"
#include "Audio/CAudioVizDataInfo.h"
#include "Audio/CAudioVizDataLoudness.h"
#include "Audio/CAudioVizDataMeter.h"
#include "Audio/CAudioVizDataSpectrum.h"
#include "Audio/CAudioVizDataVScope.h"
#include "Core/CError.h"
#include "Core/CPosInputStream.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"

namespace qel {

namespace {

// The body of one framed record: reads stop at the declared length, and the position and
// size it reports let a record's count checks see what the body (and the stream under it,
// when that can tell) really holds.
class CBodyReader : public CPosInputStream {
public:
    CBodyReader(CInputStream& inner, int32_t length) : m_inner(inner), m_length(length)
    {
        const int64_t left = CAudioStreamIO::remaining(inner);
        m_size = left >= 0 && left < length ? int32_t(left) : length;
    }

    CError* read(void* dest, int32_t n) override
    {
        if (n < 0 || int64_t(m_consumed) + n > m_length) return overrun(n);
        if (CError* e = m_inner.read(dest, n)) return e;
        m_consumed += n;
        return nullptr;
    }
    CError* skip(int32_t n) override
    {
        if (n <= 0) return nullptr;
        if (int64_t(m_consumed) + n > m_length) return overrun(n);
        if (CError* e = m_inner.skip(n)) return e;
        m_consumed += n;
        return nullptr;
    }
    CError* getPosition(int64_t& pos) override
    {
        pos = m_consumed;
        return nullptr;
    }
    CError* setPosition(int64_t) override
    {
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CAudioVizData_readRecord_NoSeek A record body cannot be repositioned.");
    }
    CError* getSize(int64_t& size) override
    {
        size = m_size;
        return nullptr;
    }

    int32_t consumed() const { return m_consumed; }

private:
    CError* overrun(int32_t n) const
    {
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CAudioVizData_readRecord_Overrun Record body of %1 bytes read beyond its end (pos %2, count %3).",
                         CString::fromInt(m_length), CString::fromInt(m_consumed), CString::fromInt(n));
    }

    CInputStream& m_inner;
    int32_t m_length;
    int32_t m_size;
    int32_t m_consumed = 0;
};

}  // namespace

CError* CAudioVizData::write(COutputStream& stream) const
{
    CError* e = CAudioStreamIO::writeInt32(stream, channel);
    if (!e) e = CAudioStreamIO::writeInt32(stream, group);
    if (!e) e = CAudioStreamIO::writeInt32(stream, position);
    if (!e) e = CAudioStreamIO::writeDouble(stream, time);
    if (!e) e = CAudioStreamIO::writeInt32(stream, sourceSlot);
    return e ? QEL_PASS(e, CString::empty()) : nullptr;
}

CError* CAudioVizData::read(CInputStream& stream)
{
    CError* e = CAudioStreamIO::readInt32(stream, channel);
    if (!e) e = CAudioStreamIO::readInt32(stream, group);
    if (!e) e = CAudioStreamIO::readInt32(stream, position);
    if (!e) e = CAudioStreamIO::readDouble(stream, time);
    if (!e) e = CAudioStreamIO::readInt32(stream, sourceSlot);
    return e ? QEL_PASS(e, CString::empty()) : nullptr;
}

bool CAudioVizData::copyFrom(const CAudioVizData& source)
{
    channel = source.channel;
    group = source.group;
    position = source.position;
    time = source.time;
    sourceSlot = source.sourceSlot;
    return true;
}

CAudioVizData* CAudioVizData::create(int32_t typeCode)
{
    switch (typeCode) {
    case kTypeMeter:
        return new CAudioVizDataMeter();
    case kTypeInfo:
        return new CAudioVizDataInfo();
    case kTypeSpectrum:
        return new CAudioVizDataSpectrum();
    case kTypeVScope:
        return new CAudioVizDataVScope();
    case kTypeLoudness:
        return new CAudioVizDataLoudness();
    default:
        return nullptr;
    }
}

CAudioVizData* CAudioVizData::clone(const CAudioVizData& source)
{
    CAudioVizData* copy = create(source.typeCode);
    if (!copy) {
        copy = new CAudioVizData();
        if (!copy) return nullptr;
        copy->CAudioVizData::copyFrom(source);
        return copy;
    }
    if (!copy->copyFrom(source)) {
        delete copy;
        return nullptr;
    }
    return copy;
}

CError* CAudioVizData::writeFramed(COutputStream& stream, const CAudioVizData& record)
{
    CWriteSeqBuffer body;
    CError* e = record.write(body);
    if (!e) e = CAudioStreamIO::writeInt32(stream, record.typeCode);
    if (!e) e = CAudioStreamIO::writeInt32(stream, body.getSize());
    if (!e) e = body.writeTo(stream);
    return e ? QEL_PASS(e, CString::empty()) : nullptr;
}

CError* CAudioVizData::readRecord(CInputStream& stream, CAudioVizData*& slot)
{
    int32_t typeCode = 0;
    int32_t length = 0;
    if (CError* e = CAudioStreamIO::readInt32(stream, typeCode)) return QEL_PASS(e, CString::empty());
    if (CError* e = CAudioStreamIO::readInt32(stream, length)) return QEL_PASS(e, CString::empty());
    if (length < 0)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CAudioVizData_readRecord_BadLength Invalid record length %1 (type %2).",
                         CString::fromInt(length), CString::fromInt(typeCode));

    CAudioVizData* record = create(typeCode);
    if (!record) {
        if (typeCode >= kTypeMeter && typeCode <= kTypeLoudness && typeCode != kTypePlain)
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CAudioVizData_readRecord_NoMemory Out of memory reading a record of type %1.",
                             CString::fromInt(typeCode));
        if (CError* e = stream.skip(length)) return QEL_PASS(e, CString::empty());
        delete slot;
        slot = nullptr;
        return nullptr;
    }

    CBodyReader body(stream, length);
    CError* e = record->read(body);
    if (!e && body.consumed() != length)
        e = QEL_ERROR(nullptr, CString::empty(),
                      "@qelstr_CAudioVizData_readRecord_LengthMismatch Record of type %1 declares %2 bytes but its body holds %3.",
                      CString::fromInt(typeCode), CString::fromInt(length), CString::fromInt(body.consumed()));
    if (e) {
        delete record;
        return QEL_PASS(e, CString::empty());
    }
    delete slot;
    slot = record;
    return nullptr;
}

}  // namespace qel
