/*
 * Starts one child process per object, polls it and kills it, with separate code for Windows and
 * POSIX. A successful start() sets started, which refuses a second start. isRunning() has to be
 * polled, because it is what notices the end and stores the exit code; on POSIX it also sets
 * reaped, after which pid is not used again.
 */
#include "standalone/KSWorkerProcess.h"

#if ! JUCE_WINDOWS
    #include <cerrno>
    #include <csignal>
    #include <fcntl.h>
    #include <spawn.h>
    #include <sys/wait.h>
    #include <unistd.h>
    #include <vector>

extern char** environ;
#endif

#if JUCE_WINDOWS

bool KSWorkerProcess::start (const juce::StringArray& arguments)
{
    if (started || arguments.isEmpty())
        return false;

    started = process.start (arguments, 0);
    return started;
}

bool KSWorkerProcess::isRunning()
{
    if (! started)
        return false;

    const auto running = process.isRunning();

    if (! running)
        exitCode = (int) process.getExitCode();

    return running;
}

bool KSWorkerProcess::kill()
{
    return started && process.kill();
}

#else

bool KSWorkerProcess::start (const juce::StringArray& arguments)
{
    if (started || arguments.isEmpty() || arguments[0].isEmpty())
        return false;

    // Everything the child needs is built here, in the parent.
    std::vector<char*> argv;
    argv.reserve ((size_t) arguments.size() + 1);

    // The pointers lead into the strings of arguments, which stay alive until posix_spawn has
    // returned.
    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.toRawUTF8()));

    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;

    if (posix_spawn_file_actions_init (&actions) != 0)
        return false;

    // The child performs these in the order added: standard output is opened first, then standard
    // error becomes a copy of it.
    const auto redirected = posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0
                            && posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO) == 0;

    pid_t child = 0;
    const auto result = redirected ? posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), environ) : -1;
    posix_spawn_file_actions_destroy (&actions);

    if (result != 0)
        return false;

    pid = child;
    started = true;
    return true;
}

bool KSWorkerProcess::isRunning()
{
    if (! started || reaped)
        return false;

    int status = 0;
    const auto answer = ::waitpid (pid, &status, WNOHANG);

    if (answer == 0)
        return true;

    // An interrupted wait says nothing about the child, so it counts as running and the next poll
    // asks again.
    if (answer < 0 && errno == EINTR)
        return true;

    // Ended (or reaped elsewhere: ECHILD); either way it is no longer ours to wait for.
    reaped = true;
    // A child that calls exit (3) gives 3; one ended by SIGKILL gives -1.
    exitCode = (answer == pid && WIFEXITED (status)) ? WEXITSTATUS (status) : -1;
    return false;
}

bool KSWorkerProcess::kill()
{
    // Once the child is reaped the system may give its pid to another process, which the signal
    // would then hit.
    return started && ! reaped && ::kill (pid, SIGKILL) == 0;
}

#endif
