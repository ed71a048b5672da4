// A host's comma-decimal locale for the tests of number texts: LC_ALL set as a host that calls
// setlocale(LC_ALL, "") under de_DE would set it, and put back when the scope ends. A system
// without a generated de_DE gets one compiled from Debian's locale sources (the "locales"
// package) into a folder of its own under /tmp, once for every test program of the machine.
#pragma once

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include <stdio.h>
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

    // A folder holding de_DE.UTF-8, made on first use; empty (with m_why) when it cannot be.
    std::string compiledFolder()
    {
        const std::string folder = "/tmp/qel-locales-" + std::to_string(getuid());
        const std::string numeric = folder + "/de_DE.UTF-8/LC_NUMERIC";
        if (access(numeric.c_str(), R_OK) == 0) return folder;
        if (access("/usr/share/i18n/locales/de_DE", R_OK) != 0) {
            m_why = "no comma-decimal locale: /usr/share/i18n/locales/de_DE is missing (Debian's \"locales\" "
                    "package, which Tools/install-deps.sh tests installs)";
            return {};
        }
        // Built aside and moved in whole, so that test programs running side by side never
        // see half a locale.
        char pattern[] = "/tmp/qel-locales-new-XXXXXX";
        if (!mkdtemp(pattern)) {
            m_why = "no comma-decimal locale: no temporary folder for localedef";
            return {};
        }
        const std::string made = pattern;
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + made + "/de_DE.UTF-8' >/dev/null 2>&1 && chmod 755 '" + made + "'";
        const int status = std::system(command.c_str());
        if (status == 0 && std::rename(made.c_str(), folder.c_str()) == 0) return folder;
        const int cleaned = std::system(("rm -rf '" + made + "'").c_str());
        if (access(numeric.c_str(), R_OK) == 0) return folder;  // another program was first
        m_why = "no comma-decimal locale: localedef -i de_DE -f UTF-8 failed (status " + std::to_string(status) + ")";
        if (cleaned != 0) m_why += ", and " + made + " is left behind";
        return {};
    }

    std::string m_oldLocale = "C";
    std::string m_oldLocPath;
    bool m_hadLocPath = false;
    bool m_active = false;
    std::string m_why = "no comma-decimal locale";
};

}  // namespace qeltest
