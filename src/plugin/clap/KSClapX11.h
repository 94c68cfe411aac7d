#pragma once

//==============================================================================
/** The plug-in's own X connection inside a host's process (Linux).

    JUCE opens an X connection of its own for the editor's windows; the host has its own.
    Two things about living in someone else's process:

    - JUCE looks the window-manager protocol atoms up without creating them and sets the
      window properties under them unchecked. On a server where no window manager ever ran
      (a bare X server, as hosts are run in sessions without a desktop) they do not exist, and
      the property change under atom 0 is a BadAtom error. prepareConnection() creates them
      on the server before the editor's first window.
    - Xlib's error handler is one for the whole process, and its default ends the process.
      An X error of the plug-in's connection must never end the host, so every entry point
      that may talk to the X server runs inside a ScopedErrorHandler: an error on the
      plug-in's connection is ignored there, any other goes on to the handler that was
      installed before (the host's, or Xlib's default, as without the plug-in). Errors on
      the plug-in's connection only arrive while the plug-in's code reads that connection,
      which happens in those entry points only (the event loop's callbacks among them).

    Main thread only, like every gui call and the event loop.
*/
#if defined (_WIN32)
// Windows: the editor's windows are Win32 windows of the host's process, with no connection
// of the plug-in's own to prepare or to guard.
namespace KSClapX11
{
inline void prepareConnection() {}

class ScopedErrorHandler
{
public:
    ScopedErrorHandler() noexcept {}
    ~ScopedErrorHandler() {}

    ScopedErrorHandler (const ScopedErrorHandler&) = delete;
    ScopedErrorHandler& operator= (const ScopedErrorHandler&) = delete;
};
} // namespace KSClapX11
#else
namespace KSClapX11
{
/** Opens JUCE's X connection if it is not open yet, and makes sure the window-manager
    protocol atoms exist on its server and in JUCE's table of atoms. Call before the editor
    makes its first window (gui create). Does nothing without a display.
*/
void prepareConnection();

/** While one lives, errors of the plug-in's X connection are ignored and every other error
    goes to the handler that was installed before. Nestable (the outermost one installs and
    restores); installs nothing while the plug-in has no X connection.
*/
class ScopedErrorHandler
{
public:
    ScopedErrorHandler() noexcept;
    ~ScopedErrorHandler();

    ScopedErrorHandler (const ScopedErrorHandler&) = delete;
    ScopedErrorHandler& operator= (const ScopedErrorHandler&) = delete;

private:
    void* library = nullptr;    // libX11, held while installed
    void* setHandler = nullptr; // its XSetErrorHandler
};
} // namespace KSClapX11
#endif
