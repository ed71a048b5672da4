// Shared fixtures of the object-tree tests: recording test classes registered under
// "objtest:" keys, a log capture, and a fixture with a shared root and one tree root.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Core/CClassInfo.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CListenerRegistry.h"
#include "Core/CObject.h"
#include "TestEventBridge.h"

namespace qeltest {

// Turns what an object tree does into plain strings that a test can compare. Handlers and uninit()
// append lines to one process-wide trace through note(), and takeTrace() hands the lines over and
// leaves the trace empty, so a test calls it before the step it studies and again after it. Error
// helpers consume the error they are given, so it must not be used afterwards. The fixture
// registers the test classes, installs its shared root and only then builds the tree root; add()
// takes a new child through its whole lifecycle.
inline std::string str(const qel::CString& s) { return s.cstr(); }

// The error's first line (or all lines); frees the error.
inline std::string errorText(qel::CError* e, bool allLines = false)
{
    if (!e) return "";
    qel::CString text;
    qel::CError::takeText(e, text, allLines);
    std::string out = text.cstr();
    // One trailing newline is dropped so that tests can compare with the bare message.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Every line of the error, none for success; frees the error.
inline std::vector<std::string> errorLines(qel::CError* e)
{
    std::vector<std::string> lines;
    if (!e) return lines;
    for (int i = 0; i < e->lines().count(); ++i) lines.push_back(e->lines()[i].cstr());
    // The lines are copied into std::string first because the error owns them and goes away here.
    qel::CError::release(e);
    return lines;
}

// Log lines written while it is installed.
class CCaptureConsole : public qel::CConsole {
public:
    // The previous sink is remembered and put back by the destructor, so captures may nest as long
    // as they end in reverse order.
    CCaptureConsole() : m_previous(qel::CConsole::sink()) { qel::CConsole::setSink(this); }
    ~CCaptureConsole() override { qel::CConsole::setSink(m_previous); }
    void clear() override { lines.clear(); }
    void writeLine(const char* text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        lines.push_back(text);
    }
    std::vector<std::string> lines;

private:
    std::mutex m_mutex;
    qel::CConsole* m_previous;
};

// Global trace of lifecycle steps and handler calls, in order.
inline std::vector<std::string>& trace()
{
    // A function-local static is built on first use, whatever the order of static initialisation.
    // Code that touches it holds traceMutex().
    static std::vector<std::string> t;
    return t;
}
inline std::mutex& traceMutex()
{
    static std::mutex m;
    return m;
}
inline void note(const std::string& s)
{
    std::lock_guard<std::mutex> lock(traceMutex());
    trace().push_back(s);
}
inline std::vector<std::string> takeTrace()
{
    std::lock_guard<std::mutex> lock(traceMutex());
    std::vector<std::string> t;
    // Swapping under the lock takes the lines and empties the trace in one step, so a note from
    // another thread lands either in this result or in the next.
    t.swap(trace());
    return t;
}

// Counts live instances; notes uninit and destruction by short name.
class CCounted : public qel::CObject {
public:
    CCounted() { ++s_live; }
    ~CCounted() override { --s_live; }
    void uninit() override
    {
        // Noted before the base class runs, so a parent's line comes ahead of those its children
        // write while being released.
        note("uninit " + str(getShortName()));
        qel::CObject::uninit();
    }
    // Shared by the whole process, so tests compare it with a value read at their start rather
    // than with zero.
    static inline std::atomic<int> s_live{0};
};

// Handlers that note their calls; "fail" attribute and "fail-event" fail.
class CRecorder : public qel::CObject {
public:
    qel::CError* attrA(qel::CAttrValue& v) { return record("a", v); }
    qel::CError* attrB(qel::CAttrValue& v) { return record("b", v); }
    qel::CError* attrC(qel::CAttrValue& v) { return record("c", v); }
    qel::CError* attrFail(qel::CAttrValue& v)
    {
        // The call is noted before the error is returned, so the trace shows that the handler ran
        // even though it failed.
        record("fail", v);
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CRecorder_attrFail_Test Handler failed for '%1'.", v.getString());
    }
    qel::CError* onPing()
    {
        note(str(getShortName()) + " ping on " + threadTag());
        ++pings;
        // The hook runs after the note and the count, and its result becomes the handler's result,
        // so a test can act from inside a handler or make it fail.
        if (pingHook) return pingHook();
        return nullptr;
    }
    qel::CError* onPingParams(qel::CAttrMap& p)
    {
        note(str(getShortName()) + " ping-params " + str(p.getString("sender")) + " " + str(p.getString("event-name")) +
             " x=" + str(p.getString("x")));
        ++pings;
        return nullptr;
    }
    qel::CError* onTick()
    {
        ++ticks;
        return nullptr;
    }
    qel::CError* onFailEvent()
    {
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CRecorder_onFailEvent_Test Event failed.");
    }
    qel::CError* onResend()
    {
        note(str(getShortName()) + " resend");
        // Sends a second event while the first is still being handled; its error, if any, is
        // passed on as this handler's own.
        return sendEvent(qel::CString("inner"));
    }

    static void registerHandlers(qel::CClassInfo* info)
    {
        // The base class's handlers are added here because the creator table names just this one
        // function for the class.
        qel::CObject::registerHandlers(info);
        QEL_ATTR_HANDLER(info, "a", CRecorder, attrA);
        QEL_ATTR_HANDLER(info, "b", CRecorder, attrB);
        QEL_ATTR_HANDLER(info, "c", CRecorder, attrC);
        QEL_ATTR_HANDLER(info, "fail", CRecorder, attrFail);
        QEL_EVENT_HANDLER(info, "ping", CRecorder, onPing);
        QEL_EVENT_HANDLER_PARAMS(info, "ping-params", CRecorder, onPingParams);
        QEL_EVENT_HANDLER(info, "fail-event", CRecorder, onFailEvent);
        QEL_EVENT_HANDLER(info, "tick", CRecorder, onTick);
        QEL_EVENT_HANDLER(info, "resend", CRecorder, onResend);
    }

    static std::string threadTag() { return pthread_equal(pthread_self(), s_mainThread) ? "main" : "other"; }
    // Set during static initialisation, so "main" means the thread that ran it.
    static inline pthread_t s_mainThread = pthread_self();
    std::atomic<int> pings{0};
    std::atomic<int> ticks{0};
    std::function<qel::CError*()> pingHook;

private:
    qel::CError* record(const char* name, qel::CAttrValue& v)
    {
        note(str(getShortName()) + "." + name + "=" + str(v.getString()));
        return nullptr;
    }
};

inline void registerTestTypes()
{
    static std::once_flag once;
    // SetUp() calls this for each test, but the keys are registered once per process.
    std::call_once(once, [] {
        static const qel::CCreatorTableEntry table[] = {
            {"objtest:bridge", QEL_CREATOR(CTestBridgeObject), qel::CObjectEventBridgeHandler::registerHandlers},
            {"objtest:counted", QEL_CREATOR(CCounted), qel::CObject::registerHandlers},
            {"objtest:recorder", QEL_CREATOR(CRecorder), CRecorder::registerHandlers},
            {"", nullptr, nullptr},
        };
        qel::CError* e = qel::CClassInfo::registerCreators(table);
        EXPECT_EQ(e, nullptr);
        qel::CError::release(e);
    });
}

// A shared root (so that trees are not frozen by initChilds) and one tree root with a
// listener registry; both released at the end, the previous shared root restored.
class CObjectFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerTestTypes();
        takeTrace();
        m_previousShared = qel::CObject::sharedRoot();
        shared = new qel::CObject();
        shared->initAsRoot(nullptr);
        qel::CObject::setSharedRoot(shared);
        root = new qel::CObject();
        root->initAsRoot(new qel::CListenerRegistry());
    }
    void TearDown() override
    {
        // A test that releases the root itself must set it to null, or it would be released twice
        // here.
        if (root) root->release();
        // The global pointer is switched back before the object is released, so it never points at
        // a destroyed root.
        qel::CObject::setSharedRoot(m_previousShared);
        shared->release();
    }

    // Adds and fully initialises a child; fails the test on an error.
    template <class T = qel::CObject>
    T* add(qel::CObject* owner, const char* tag, const char* name)
    {
        qel::CObject* child = nullptr;
        qel::CError* e = owner->addChild(&child, qel::CString(tag), qel::CString(name), false);
        // Each step runs only if the one before gave no error, so the first error is the one
        // reported.
        if (!e) e = child->init();
        if (!e) e = child->initAttrs();
        if (!e) e = child->initChilds();
        // The streamed text is evaluated only when the check fails, so errorText() frees the error
        // just in that case.
        EXPECT_EQ(e, nullptr) << errorText(e);
        // Gives null if the child is not a T, or if none was made.
        return dynamic_cast<T*>(child);
    }

    // The call is qualified because a plain errorText() would find this member again and recurse
    // without end.
    static std::string errorText(qel::CError* e, bool allLines = false) { return qeltest::errorText(e, allLines); }

    qel::CObject* shared = nullptr;
    qel::CObject* root = nullptr;

private:
    qel::CObject* m_previousShared = nullptr;
};

}  // namespace qeltest
