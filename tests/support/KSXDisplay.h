#pragma once

#include <string>

namespace kstest
{
/**
    A private X server for the tests that need a real display (windows mapped on screen, focus,
    drags through the window system, a host's window). Plain POSIX: no JUCE, so the host tests
    that carry no JUCE of their own can use it too.

    startPrivateXServer() starts Debian's Xvfb on a display number the server picks itself
    (-displayfd, so parallel test processes never race for one), points DISPLAY at it and stops
    it when the process exits. Call it before anything opens the X display (before JUCE's GUI
    initialiser). It returns false, with the reason in xDisplayUnavailableReason(), where no
    server can start (Xvfb not installed); the tests then skip with that message.

    By default the server is made to look like a desktop's: the atoms a window manager creates
    at its start exist on it, and an XSETTINGS manager publishes the scale factor and the theme
    (so JUCE does not start gsettings to ask for them, see KSXDisplay.cpp). XServerKind::bare
    leaves both out, as on a server where no window manager ever ran (hosts run in sessions
    without a desktop). One server per process: the first call decides its kind.
*/
enum class XServerKind
{
    withWindowManagerAtoms,
    bare
};

bool startPrivateXServer (XServerKind kind = XServerKind::withWindowManagerAtoms);

/** True once startPrivateXServer() has a server running. */
bool hasXDisplay();

/** The kind of the server running (meaningful while hasXDisplay()). */
XServerKind privateXServerKind();

/** Why no X display is available, for GTEST_SKIP; empty while one is. */
const std::string& xDisplayUnavailableReason();
} // namespace kstest

/** Skips the current test, with the reason, where no X display could be started. */
#define KSTEST_REQUIRE_X_DISPLAY()                                                   \
    do                                                                               \
    {                                                                                \
        if (! ::kstest::hasXDisplay())                                               \
            GTEST_SKIP() << "no X display: " << ::kstest::xDisplayUnavailableReason(); \
    } while (false)
