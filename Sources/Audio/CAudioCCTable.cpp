#include "Audio/CAudioCCTable.h"

#include "Audio/CAudioParam.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CAppData.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMemoryReader.h"
#include "Core/CMutex.h"

namespace qel {

namespace {

constexpr uint32_t kItemBlockId = qelFourCC("adat");

}  // namespace

CAudioCCTable::CAudioCCTable()
{
    initRecursiveMutex(&m_tableMutex);
}

CAudioCCTable::~CAudioCCTable()
{
    pthread_mutex_destroy(&m_tableMutex);
    listen(nullptr);
}

CError* CAudioCCTable::initChilds()
{
    if (CError* e = CObject::initChilds()) return QEL_PASS(e, getFullName());
    if (CAppData* store = CAppData::local()) listenItem(store, CString(kItemName));
    if (CError* e = load()) {
        CError::print(e);
        CError::release(e);
    }
    return nullptr;
}

void CAudioCCTable::uninit()
{
    listen(nullptr);
    CObject::uninit();
}

CAudioParam* CAudioCCTable::slot(int n)
{
    CMutexLock guard(m_tableMutex);
    return n >= 0 && n < kSlotCount ? m_slots[n] : nullptr;
}

CError* CAudioCCTable::load()
{
    CMutexLock guard(m_tableMutex);
    for (CAudioParam*& s : m_slots) s = nullptr;
    CAppData* store = CAppData::local();
    if (!store) return nullptr;
    CByteBuffer item;
    store->load(CString(kItemName), item, kItemBlockId, false);
    if (item.isEmpty()) return nullptr;
    CMemoryReader reader(item.data(), item.length());
    int32_t count = 0;
    if (CError* e = CAudioStreamIO::readInt32(reader, count)) return QEL_PASS(e, getFullName());
    for (int32_t i = 0; i < count; ++i) {
        int32_t number = 0;
        CString path;
        if (CError* e = CAudioStreamIO::readInt32(reader, number)) return QEL_PASS(e, getFullName());
        if (CError* e = reader.readString(path)) return QEL_PASS(e, getFullName());
        if (number < 0 || number >= kSlotCount) continue;
        m_slots[number] = dynamic_cast<CAudioParam*>(findObject(path));
    }
    return nullptr;
}

}  // namespace qel
