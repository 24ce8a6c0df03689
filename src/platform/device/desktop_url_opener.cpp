#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "platform/device.h"
#include "platform/log.h"

extern char** environ;

namespace zk {

DesktopUrlOpener::~DesktopUrlOpener() { reap(); }

bool DesktopUrlOpener::open(const std::string& url) {
    reap();
    // The URL is the opener's one argument, never parsed by a shell; a leading "-" would
    // still be read as an option of the opener, and a NUL would cut the argument short.
    if (url.empty() || url.front() == '-' || url.find('\0') != std::string::npos) {
        logError("Cannot open the URL \"" + url + "\": not a URL");
        return false;
    }
    std::string program = program_;
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) {
        logError("Cannot open the URL \"" + url + "\": " + program_ + ": " + std::strerror(rc));
        return false;
    }
    children_.push_back(pid);
    return true;
}

// Collects the exit status of openers that have finished, so none is left a zombie.
void DesktopUrlOpener::reap() {
    std::erase_if(children_, [](int pid) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        return r == pid || (r < 0 && errno == ECHILD);
    });
}

}  // namespace zk
