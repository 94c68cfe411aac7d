#pragma once

#include "model/KSStorage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <set>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

/*  The built application as a child process on this process's X server, and an X client to
    find, read and close its window: for the application's tests and its launch benchmark.
    OSTREL_TEST_APP_EXECUTABLE names the executable.
*/
namespace kstest
{
/** The application "Ostrel 4" of this build as a child process, with a storage root of its
    own, on this process's private X server. Killed if still running at the end.
*/
class AppProcess
{
public:
    explicit AppProcess (juce::File storageRootToUse, juce::StringArray extraArguments = {}, juce::StringPairArray environment = {})
        : storageRoot (std::move (storageRootToUse))
    {
        juce::StringArray arguments { OSTREL_TEST_APP_EXECUTABLE };
        arguments.addArray (extraArguments);

        pid = ::fork();

        if (pid == 0)
        {
            // Ends with the test process, so a test that dies leaves no window running.
            ::prctl (PR_SET_PDEATHSIG, SIGKILL);
            ::setenv ("OSTREL_STORAGE_ROOT", storageRoot.getFullPathName().toRawUTF8(), 1);
            for (const auto& key : environment.getAllKeys())
                ::setenv (key.toRawUTF8(), environment[key].toRawUTF8(), 1);
            std::vector<char*> argv;
            for (auto& a : arguments)
                argv.push_back (const_cast<char*> (a.toRawUTF8()));
            argv.push_back (nullptr);
            ::execv (argv[0], argv.data());
            ::_exit (127);
        }
    }

    ~AppProcess()
    {
        if (pid > 0 && ! exited)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    /** The exit code, or -1 when the process did not end within the time. */
    int waitForExit (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        while (! exited && juce::Time::getMillisecondCounter() < end)
        {
            int status = 0;

            if (::waitpid (pid, &status, WNOHANG) == pid)
            {
                exited = true;
                exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
                break;
            }

            juce::Thread::sleep (10);
        }

        return exited ? exitCode : -1;
    }

    bool isRunning() { return waitForExit (0) == -1; }

    pid_t pid = -1;
    const juce::File storageRoot;

private:
    bool exited = false;
    int exitCode = -1;
};

/** The storage folder of a process started with this storage root. */
inline juce::File storageFolderFor (const juce::File& root)
{
    return KSStorage (root.getChildFile ("ApplicationData"), root.getChildFile ("Documents")).applicationDataFolder;
}

/** An X connection of the test's own, to find, read and close the application's window. */
struct XClient
{
    XClient() : display (XOpenDisplay (nullptr)), previousHandler (XSetErrorHandler (ignoreError)) {}
    ~XClient()
    {
        if (display != nullptr)
            XCloseDisplay (display);
        XSetErrorHandler (previousHandler);
    }

    /** The application's windows come and go while the test lists and reads them: a window
        gone between two requests is answered with an error that Xlib's default handler would
        turn into the end of the test process.
    */
    static int ignoreError (Display*, XErrorEvent*) { return 0; }

    /** The mapped top-level window of that process, or 0. */
    Window findWindowOf (pid_t pid) const
    {
        const auto pidAtom = XInternAtom (display, "_NET_WM_PID", False);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;

        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
            return 0;

        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;

            if (XGetWindowProperty (display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success
                && data != nullptr)
            {
                XWindowAttributes attributes {};
                if (items == 1 && (pid_t) *reinterpret_cast<unsigned long*> (data) == pid
                    && XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                    found = children[i];
                XFree (data);
            }
        }

        if (children != nullptr)
            XFree (children);
        return found;
    }

    juce::String nameOf (Window window) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        juce::String result;

        if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_NAME", False), 0, 256, False,
                                XInternAtom (display, "UTF8_STRING", False), &type, &format, &items, &after, &data) == Success
            && data != nullptr)
        {
            result = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) items);
            XFree (data);
        }
        return result;
    }

    /** What the window shows, as an image (empty when it cannot be read). */
    juce::Image capture (Window window) const
    {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, window, &attributes) == 0)
            return {};

        auto* x = XGetImage (display, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap);
        if (x == nullptr)
            return {};

        juce::Image image (juce::Image::RGB, attributes.width, attributes.height, false);
        for (int py = 0; py < attributes.height; ++py)
            for (int px = 0; px < attributes.width; ++px)
            {
                const auto p = XGetPixel (x, px, py);
                image.setPixelAt (px, py, juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff), (juce::uint8) (p & 0xff)));
            }
        XDestroyImage (x);
        return image;
    }

    /** Distinct colours in a coarse sample of the image: 1 or 2 while nothing is painted. */
    static int coloursIn (const juce::Image& image)
    {
        std::set<juce::uint32> colours;
        for (int y = 0; y < image.getHeight(); y += 7)
            for (int x = 0; x < image.getWidth(); x += 7)
                colours.insert (image.getPixelAt (x, y).getARGB());
        return (int) colours.size();
    }

    /** The window manager's close request, as the title bar's close button of a desktop sends it. */
    void requestClose (Window window) const
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, window, False, NoEventMask, &event);
        XFlush (display);
    }

    Display* display;
    XErrorHandler previousHandler;
};

/** Waits until the process shows a painted window; 0 when none appeared in time. */
inline Window waitForPaintedWindow (XClient& x, AppProcess& app, int milliseconds, juce::Image* shot = nullptr)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end && app.isRunning())
    {
        if (const auto window = x.findWindowOf (app.pid))
        {
            auto image = x.capture (window);
            if (image.isValid() && XClient::coloursIn (image) > 8)
            {
                if (shot != nullptr)
                    *shot = image;
                return window;
            }
        }
        juce::Thread::sleep (10);
    }
    return 0;
}
/** Closes the window as a window manager does and waits for the exit code (-1: still running).
    A loaded machine may still be starting the window's event handling: the request is sent
    again once.
*/
inline int closeAndWait (XClient& x, Window window, AppProcess& app)
{
    x.requestClose (window);
    if (const auto code = app.waitForExit (6000); code != -1)
        return code;
    x.requestClose (window);
    return app.waitForExit (10000);
}
} // namespace kstest
