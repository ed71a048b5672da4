// A host's comma-decimal locale for the tests of number texts: LC_ALL set as a host that calls
// setlocale(LC_ALL, "") under de_DE would set it, and put back when the scope ends. A system
// without a generated de_DE gets one compiled from Debian's locale sources (the "locales"
// package) into a folder of the build tree, once for all its test programs.
#pragma once

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qeltest {

class CommaLocale {
public:
    CommaLocale()
    {
        if (const char* p = std::getenv("LOCPATH")) m_oldLocPath = p;
        m_hadLocPath = std::getenv("LOCPATH") != nullptr;
        if (const char* old = std::setlocale(LC_ALL, nullptr)) m_oldLocale = old;
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
            if (trySet(name)) return;
        const std::string folder = compiledFolder();
        if (folder.empty()) return;
        setenv("LOCPATH", folder.c_str(), 1);
        if (!trySet("de_DE.UTF-8"))
            m_why = "the de_DE locale compiled into " + folder + " does not load (LOCPATH)";
    }
    ~CommaLocale()
    {
        std::setlocale(LC_ALL, m_oldLocale.c_str());
        if (m_hadLocPath)
            setenv("LOCPATH", m_oldLocPath.c_str(), 1);
        else
            unsetenv("LOCPATH");
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool active() const { return m_active; }
    // Why no comma locale could be set, for the skip message.
    const std::string& why() const { return m_why; }

private:
    bool trySet(const char* name)
    {
        if (!std::setlocale(LC_ALL, name)) return false;
        if (std::strcmp(std::localeconv()->decimal_point, ",") == 0) return m_active = true;
        std::setlocale(LC_ALL, m_oldLocale.c_str());
        return false;
    }

    // A folder holding de_DE.UTF-8, made on first use in the build tree (shared by its test
    // programs); empty (with m_why) when it cannot be.
    std::string compiledFolder()
    {
        const std::string folder = QEL_TEST_LOCALE_DIR;
        const std::string numeric = folder + "/de_DE.UTF-8/LC_NUMERIC";
        if (access(numeric.c_str(), R_OK) == 0) return folder;
        if (access("/usr/share/i18n/locales/de_DE", R_OK) != 0) {
            m_why = "no comma-decimal locale: /usr/share/i18n/locales/de_DE is missing (Debian's \"locales\" "
                    "package, which Tools/install-deps.sh tests installs)";
            return {};
        }
        // Built aside and moved in whole, so that test programs running side by side never
        // see half a locale.
        mkdir(folder.substr(0, folder.rfind('/')).c_str(), 0755);
        std::string pattern = folder + "-new-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            m_why = "no comma-decimal locale: no folder for localedef beside " + folder;
            return {};
        }
        const std::string made = pattern;
        const int status = run({"localedef", "-i", "de_DE", "-f", "UTF-8", made + "/de_DE.UTF-8"});
        if (status == 0 && std::rename(made.c_str(), folder.c_str()) == 0) return folder;
        const int cleaned = run({"rm", "-rf", made});
        if (access(numeric.c_str(), R_OK) == 0) return folder;  // another program was first
        m_why = "no comma-decimal locale: localedef -i de_DE -f UTF-8 failed (status " + std::to_string(status) + ")";
        if (cleaned != 0) m_why += ", and " + made + " is left behind";
        return {};
    }

    // Runs a program without a shell, its output dropped; its exit status, or -1.
    static int run(std::initializer_list<std::string> args)
    {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return -1;
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

    std::string m_oldLocale = "C";
    std::string m_oldLocPath;
    bool m_hadLocPath = false;
    bool m_active = false;
    std::string m_why = "no comma-decimal locale";
};

}  // namespace qeltest
