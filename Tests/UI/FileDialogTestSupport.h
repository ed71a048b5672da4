// A stand-in for the desktop's chooser first on PATH (named "zenity" or "kdialog"): it writes
// its process id to "pid" (ignoring SIGTERM while a "deaf" file exists), waits while a "hold"
// file exists, writes its arguments NUL-separated
// to "argv", prints the "answer" file, lingers a moment while a "linger" file exists, and exits
// with the number in "status" (0 when there is none). Also an object that records the answer
// events it listens to.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Core/CAttrMap.h"
#include "Core/CByteBuffer.h"
#include "Core/CObject.h"
#include "Platform/CDialogProgram.h"
#include "../Core/StreamTestSupport.h"
#include "Platform/CRunLoop.h"
#include "UI/CFileDialog.h"

namespace qeltest {

class CFakeChooser {
public:
    // Puts the stand-in, named `program`, first on PATH (or alone on it with `only`).
    void install(const char* program = "zenity", bool only = false)
    {
        char tmpl[] = "/tmp/qel-chooser-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        bin = dir + "/bin";
        ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
        if (program) {
            const std::string path = bin + "/" + program;
            std::ofstream script(path);
            script << "#!/bin/sh\n"
                      "dir=\"$(dirname \"$0\")/..\"\n"
                      "[ -e \"$dir/deaf\" ] && trap '' TERM\n"
                      "echo $$ > \"$dir/pid.tmp\" && mv \"$dir/pid.tmp\" \"$dir/pid\"\n"
                      "while [ -e \"$dir/hold\" ]; do sleep 0.01; done\n"
                      "for a in \"$0\" \"$@\"; do printf '%s\\0' \"$a\"; done > \"$dir/argv.tmp\"\n"
                      "mv \"$dir/argv.tmp\" \"$dir/argv\"\n"
                      "[ -e \"$dir/answer\" ] && cat \"$dir/answer\"\n"
                      "[ -e \"$dir/linger\" ] && : > \"$dir/printed\" && sleep 0.05\n"
                      "exit \"$(cat \"$dir/status\" 2>/dev/null || echo 0)\"\n";
            script.close();
            ASSERT_EQ(chmod(path.c_str(), 0755), 0);
        }
        const char* old = std::getenv("PATH");
        m_oldPath = old ? old : "";
        std::string path = bin + ":" + m_oldPath;
        if (only) {
            // The stand-in's own tools, and no other chooser.
            const std::string tools = dir + "/tools";
            EXPECT_EQ(mkdir(tools.c_str(), 0755), 0);
            for (const char* tool : {"sh", "dirname", "mv", "cat", "sleep"})
                EXPECT_EQ(symlink(("/bin/" + std::string(tool)).c_str(), (tools + "/" + tool).c_str()), 0);
            path = bin + ":" + tools;
        }
        setenv("PATH", path.c_str(), 1);
        m_installed = true;
    }
    void uninstall()
    {
        if (!m_installed) return;
        setenv("PATH", m_oldPath.c_str(), 1);
        std::system(("rm -rf '" + dir + "'").c_str());
        m_installed = false;
    }
    // What the next run answers: the lines (UTF-8) and the exit status.
    void answer(const std::vector<std::string>& lines, int status = 0)
    {
        std::ofstream out(dir + "/answer");
        for (const std::string& l : lines) out << l << "\n";
        std::ofstream(dir + "/status") << status;
    }
    void hold() { std::ofstream(dir + "/hold").close(); }
    // Later runs, once they have printed their answer, take 50 ms to end, leaving a "printed"
    // file meanwhile (or, with false, end at once).
    void linger(bool on)
    {
        unlink((dir + "/printed").c_str());
        if (on)
            std::ofstream(dir + "/linger").close();
        else
            unlink((dir + "/linger").c_str());
    }
    bool printed() const { return std::ifstream(dir + "/printed").good(); }
    void release() { unlink((dir + "/hold").c_str()); }
    // Later runs ignore being asked to end (or, with false, end when asked).
    void deaf(bool on)
    {
        if (on)
            std::ofstream(dir + "/deaf").close();
        else
            unlink((dir + "/deaf").c_str());
    }
    // The last run's arguments, argv[0] first; empty before a run.
    std::vector<std::string> argv() const
    {
        std::ifstream in(dir + "/argv", std::ios::binary);
        std::vector<std::string> args;
        for (std::string a; std::getline(in, a, '\0');) args.push_back(a);
        return args;
    }
    void forgetRun() { unlink((dir + "/argv").c_str()); }
    // The process id of the last run, once it has started; 0 before.
    pid_t pid() const
    {
        std::ifstream in(dir + "/pid");
        long id = 0;
        return in >> id ? pid_t(id) : 0;
    }
    // Whether the process is gone and reaped: a zombie still answers signal 0.
    static bool reaped(pid_t id) { return id > 0 && kill(id, 0) != 0 && errno == ESRCH; }

    std::string dir, bin;

private:
    std::string m_oldPath;
    bool m_installed = false;
};

// Listens to answer events of itself ("listen" lists them) and keeps their parameters as
// UTF-8 texts.
class CAnswerRecorder : public qel::CObject {
public:
    qel::CError* init() override
    {
        if (qel::CError* e = qel::CObject::init()) return e;
        qel::CStringArray events;
        getAttrString("listen").split(' ', events, true, true);
        for (int i = 0; i < events.count(); ++i) listenObject(getFullName(), events[i], qel::CString("answer"));
        return nullptr;
    }
    qel::CError* onAnswer(qel::CAttrMap& params)
    {
        std::map<std::string, std::string> record;
        for (const char* key : {"event-name", "path", "filename", "count", "0", "1", "2", "sender", "tag"})
            if (qel::CAttrValue* v = params.findValue(key)) {
                if (std::string(key) == "count") {
                    record[key] = std::to_string(v->getInt());
                    continue;
                }
                qel::CByteBuffer b;
                v->getString().toUTF8(b);
                record[key] = reinterpret_cast<const char*>(b.data());
            }
        answers.push_back(record);
        return nullptr;
    }
    static void registerHandlers(qel::CClassInfo* info)
    {
        qel::CObject::registerHandlers(info);
        QEL_EVENT_HANDLER_PARAMS(info, "answer", CAnswerRecorder, onAnswer);
    }
    std::vector<std::map<std::string, std::string>> answers;
};

inline void registerFileDialogTestTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static const qel::CCreatorTableEntry table[] = {
            {"fdtest:recorder", QEL_CREATOR(CAnswerRecorder), CAnswerRecorder::registerHandlers},
            {"", nullptr, nullptr},
        };
        qel::CError* e = qel::CClassInfo::registerCreators(table);
        EXPECT_EQ(e, nullptr);
        qel::CError::release(e);
    });
}

// Runs the loop until `done` holds or `seconds` passed; whether it held.
template <class F>
bool runLoopUntil(qel::CRunLoop& loop, F done, double seconds = 10.0)
{
    for (int i = 0; i < int(seconds * 100) && !done(); ++i) loop.runFor(0.01);
    return done();
}

inline qel::CString fromUtf8(const std::string& s)
{
    qel::CString out;
    out.fromUTF8(s.c_str());
    return out;
}

}  // namespace qeltest
