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

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

namespace kstest
{
namespace
{
pid_t serverPid = -1;
::Display* settingsConnection = nullptr;
bool running = false;
XServerKind runningKind = XServerKind::withWindowManagerAtoms;
std::string reason = "the private X server was not started";

void stopServer()
{
    if (settingsConnection != nullptr)
    {
        XCloseDisplay (settingsConnection);
        settingsConnection = nullptr;
    }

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

// A desktop session runs an XSETTINGS manager: the owner of the selection _XSETTINGS_S0, whose
// window holds the session's settings. Where none runs, JUCE asks /usr/bin/gsettings for the
// scale factor and the theme instead, starting it with juce::ChildProcess each time the
// displays are read: a fork of the test process, whose child allocates before it starts the
// program. With other threads allocating at the fork, the child can wait for good on an
// allocator lock that one of them held (AddressSanitizer's spins), and outlive its test at
// 100 % of a core. The settings published are the ones gsettings answers with on a session
// without settings of its own (scale 1, the default theme), so what JUCE ends up with is the
// same. The connection that owns the selection stays open until the server stops.
void appendCard16 (std::vector<unsigned char>& out, std::uint16_t v)
{
    out.push_back ((unsigned char) (v & 0xff));
    out.push_back ((unsigned char) (v >> 8));
}

void appendCard32 (std::vector<unsigned char>& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back ((unsigned char) ((v >> shift) & 0xff));
}

void appendPadded (std::vector<unsigned char>& out, const std::string& text)
{
    out.insert (out.end(), text.begin(), text.end());
    while (out.size() % 4 != 0)
        out.push_back (0);
}

std::vector<unsigned char> desktopSettings()
{
    std::vector<unsigned char> bytes { 0 /* LSBFirst */, 0, 0, 0 };
    appendCard32 (bytes, 0); // serial
    appendCard32 (bytes, 2); // number of settings

    const std::string scaleName = "Gdk/WindowScalingFactor";
    bytes.insert (bytes.end(), { 0 /* integer */, 0 });
    appendCard16 (bytes, (std::uint16_t) scaleName.size());
    appendPadded (bytes, scaleName);
    appendCard32 (bytes, 0); // the setting's serial
    appendCard32 (bytes, 1);

    const std::string themeName = "Net/ThemeName", theme = "Adwaita";
    bytes.insert (bytes.end(), { 1 /* string */, 0 });
    appendCard16 (bytes, (std::uint16_t) themeName.size());
    appendPadded (bytes, themeName);
    appendCard32 (bytes, 0);
    appendCard32 (bytes, (std::uint32_t) theme.size());
    appendPadded (bytes, theme);
    return bytes;
}

bool publishDesktopSettings (const std::string& display)
{
    settingsConnection = XOpenDisplay (display.c_str());
    if (settingsConnection == nullptr)
        return false;

    const auto root = DefaultRootWindow (settingsConnection);
    const auto window = XCreateSimpleWindow (settingsConnection, root, 0, 0, 1, 1, 0, 0, 0);
    const auto settingsAtom = XInternAtom (settingsConnection, "_XSETTINGS_SETTINGS", False);
    const auto selection = XInternAtom (settingsConnection, "_XSETTINGS_S0", False);
    const auto bytes = desktopSettings();
    XChangeProperty (settingsConnection, window, settingsAtom, settingsAtom, 8, PropModeReplace, bytes.data(), (int) bytes.size());
    XSetSelectionOwner (settingsConnection, selection, window, CurrentTime);
    XSync (settingsConnection, False);
    return XGetSelectionOwner (settingsConnection, selection) == window;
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
    if (kind == XServerKind::withWindowManagerAtoms && ! publishDesktopSettings (display))
        return fail ("could not publish the desktop settings on " + display);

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
