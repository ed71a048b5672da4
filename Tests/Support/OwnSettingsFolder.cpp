// Every test program keeps the settings it writes in a folder of its own under the build
// tree, made before any test runs and removed when the program ends: no test reads or
// changes the user's settings, and programs that run at once (or one after another) never
// see each other's stored windows, scales or presets. Runs before main; no thread exists yet.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class COwnSettingsFolder {
public:
    COwnSettingsFolder()
    {
        // A test program started by a test program (a death test's child) shares its parent's
        // folder and leaves it to the parent.
        const char* inherited = getenv("XDG_CONFIG_HOME");
        if (inherited && std::string(inherited).rfind(QEL_TEST_SETTINGS_DIR "/", 0) == 0) return;
        std::error_code ec;
        std::filesystem::create_directories(QEL_TEST_SETTINGS_DIR, ec);
        std::string pattern = std::string(QEL_TEST_SETTINGS_DIR) + "/run-XXXXXX";
        if (ec || !mkdtemp(pattern.data())) {
            std::fprintf(stderr, "cannot make a settings folder under %s: the tests would use the user's own\n",
                         QEL_TEST_SETTINGS_DIR);
            std::exit(2);
        }
        m_folder = pattern;
        m_owner = getpid();
        setenv("XDG_CONFIG_HOME", m_folder.c_str(), 1);
    }
    ~COwnSettingsFolder()
    {
        // A forked child that returns through exit() must not take its parent's folder along.
        if (m_folder.empty() || getpid() != m_owner) return;
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }

private:
    std::string m_folder;
    pid_t m_owner = 0;
};

__attribute__((init_priority(101))) COwnSettingsFolder s_ownSettingsFolder;

}  // namespace
