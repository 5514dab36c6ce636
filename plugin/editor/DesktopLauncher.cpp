#include "editor/DesktopLauncher.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// The POSIX form; a Windows build starts the program with CreateProcess.

namespace
{
constexpr int execFailedStatus = 127;
} // namespace

bool launchDesktopProgram (const juce::StringArray& arguments)
{
    if (arguments.isEmpty() || arguments[0].isEmpty())
        return false;

    // Everything the children need is made before fork: between fork and
    // exec a child of a threaded host may only make async-signal-safe calls.
    std::vector<std::string> storage;
    for (const auto& argument : arguments)
        storage.push_back (argument.toStdString());
    std::vector<char*> argv;
    for (auto& argument : storage)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    const int devNull = open ("/dev/null", O_RDWR | O_CLOEXEC);

    // The intermediate child starts the program and exits at once, so the
    // program is adopted by the system and this process owes it no wait.
    const pid_t intermediate = fork();
    if (intermediate < 0)
    {
        if (devNull >= 0)
            close (devNull);
        return false;
    }

    if (intermediate == 0)
    {
        const pid_t program = fork();
        if (program == 0)
        {
            if (devNull >= 0)
                for (int fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
                    dup2 (devNull, fd);
            closefrom (STDERR_FILENO + 1);
            setsid();
            execvp (argv[0], argv.data());
            _exit (execFailedStatus);
        }
        _exit (program > 0 ? 0 : 1);
    }

    if (devNull >= 0)
        close (devNull);

    int status = 0;
    pid_t waited;
    do
        waited = waitpid (intermediate, &status, 0);
    while (waited < 0 && errno == EINTR);

    // A host that ignores SIGCHLD has its children reaped for it.
    if (waited < 0)
        return errno == ECHILD;
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}
