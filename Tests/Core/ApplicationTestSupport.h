// The application start, run once per test process with the build's embedded resources:
// what it returned and logged, and the shared tree it built. The creator tables stay
// registered and the shared tree stays alive for the rest of the process.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Core/CApplication.h"
#include "Core/CObject.h"
#include "Core/CResourceReader.h"
#include "CObjectTestSupport.h"

namespace qeltest {

struct CStartRecord {
    std::string error;  // every line, empty when the start returned no error
    std::vector<std::string> log;
    qel::CObject* shared = nullptr;
    qel::CApplication* application = nullptr;
};

inline const CStartRecord& startApplicationOnce()
{
    static CStartRecord record;
    static std::once_flag once;
    std::call_once(once, [] {
        // A test's own shared root (a fixture's) is put back afterwards.
        qel::CObject* previous = qel::CObject::sharedRoot();
        qel::CObject::setSharedRoot(nullptr);
        qel::CResourceReader::setEmbeddedTable(qel::embeddedResourceTable);
        {
            CCaptureConsole console;
            record.error = errorText(qel::CApplication::initApplication(), true);
            record.log = console.lines;
        }
        record.shared = qel::CObject::sharedRoot();
        record.application = qel::CApplication::application();
        if (previous) qel::CObject::setSharedRoot(previous);
    });
    return record;
}

}  // namespace qeltest
