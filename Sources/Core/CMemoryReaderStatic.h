// Memory reader over data that lives as long as the program (embedded resources); it
// hands the unread bytes out for in-place reading. Used by one thread at a time.
#pragma once

#include "Core/CMemoryReader.h"

namespace qel {

class CMemoryReaderStatic : public CMemoryReader {
public:
    using CMemoryReader::CMemoryReader;
    ~CMemoryReaderStatic() override = default;

    const uint8_t* getDirectData() override { return m_position < m_size ? m_data + m_position : nullptr; }
};

}  // namespace qel
