#include "KSXDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace kstest
{
namespace
{
pid_t serverPid = -1;
bool running = false;
XServerKind runningKind = XServerKind::withWindowManagerAtoms;
std::string reason = "the private X server was not started";

void stopServer()
{
    if (serverPid > 0)
    {
        ::kill (serverPid, SIGTERM);
        int status = 0;
        ::waitpid (serverPid, &status, 0);
        serverPid = -1;
    }
    running = false;
}

// A bare server has none of the atoms a window manager creates at start. Creating them makes
// the server look like a desktop with a window manager, as users' desktops are; the bare kind
// is what a host run without a desktop sees (JUCE only looks some of them up, and the plug-in
// must create the ones it needs itself).
bool createWindowManagerAtoms (const std::string& display, XServerKind kind)
{
    auto* connection = XOpenDisplay (display.c_str());
    if (connection == nullptr)
        return false;

    if (kind == XServerKind::withWindowManagerAtoms)
        for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                  "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
                                  "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                  "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE" })
            XInternAtom (connection, name, False);

    XSync (connection, False);
    XCloseDisplay (connection);
    return true;
}

bool fail (const std::string& why)
{
    reason = why;
    stopServer();
    return false;
}
} // namespace

bool startPrivateXServer (XServerKind kind)
{
    if (running)
        return true;

    int fds[2];
    if (::pipe (fds) != 0)
        return fail ("pipe() failed");

    const auto pid = ::fork();
    if (pid < 0)
    {
        ::close (fds[0]);
        ::close (fds[1]);
        return fail ("fork() failed");
    }

    if (pid == 0)
    {
        ::close (fds[0]);
        // Keep the server's chatter out of the test output.
        if (const auto devNull = ::open ("/dev/null", O_RDWR); devNull >= 0)
        {
            ::dup2 (devNull, STDIN_FILENO);
            ::dup2 (devNull, STDOUT_FILENO);
            ::dup2 (devNull, STDERR_FILENO);
        }
        const auto fdText = std::to_string (fds[1]);
        ::execlp ("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", "4096x2304x24",
                  "-nolisten", "tcp", "-noreset", (char*) nullptr);
        ::_exit (127);
    }

    serverPid = pid;
    ::close (fds[1]);

    // The server writes its display number, then a newline, once it accepts connections.
    std::string number;
    for (;;)
    {
        pollfd p { fds[0], POLLIN, 0 };
        const auto ready = ::poll (&p, 1, 10000);
        if (ready <= 0)
        {
            ::close (fds[0]);
            return fail (ready == 0 ? "Xvfb did not start within 10 s" : "poll() failed");
        }
        char c = 0;
        const auto n = ::read (fds[0], &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ::close (fds[0]);
            return fail ("Xvfb could not start (is the xvfb package installed?)");
        }
        if (c == '\n')
            break;
        number += c;
    }
    ::close (fds[0]);

    const auto display = ":" + number;
    if (number.empty() || ::setenv ("DISPLAY", display.c_str(), 1) != 0)
        return fail ("Xvfb gave no display number");
    if (! createWindowManagerAtoms (display, kind))
        return fail ("could not connect to Xvfb on " + display);

    running = true;
    runningKind = kind;
    reason.clear();
    std::atexit (stopServer);
    return true;
}

bool hasXDisplay()
{
    return running;
}

XServerKind privateXServerKind()
{
    return runningKind;
}

const std::string& xDisplayUnavailableReason()
{
    return reason;
}
} // namespace kstest
