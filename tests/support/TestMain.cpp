#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#if JUCE_WINDOWS
 #include <process.h>
 #include <stdlib.h>
#else
 #include <unistd.h>
#endif

#if OSTREL_TEST_X_DISPLAY
 #include "KSXDisplay.h"
#endif

// Every test binary runs with JUCE initialised (message manager, leak detector), as the
// model expects when it posts notifications to the message thread.
//
// The process-wide storage (settings, user scales, presets) is redirected into a fresh
// temporary folder before any test runs, so no test reads or writes the real home folder.
// The variable is the one KSStorage honours; it is set before the first KSStorage use.
namespace
{
    bool setEnvironment (const char* name, const char* value)
    {
#if JUCE_WINDOWS
        return ::_putenv_s (name, value) == 0;
#else
        return ::setenv (name, value, 1) == 0;
#endif
    }
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // ctest runs many test processes at once: the folder name carries the process id so
    // that no two processes share (and delete) one folder.
    const auto storageRoot = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getChildFile ("ostrel-test-storage-" + juce::String ((int) ::getpid()) + "-"
                                                + juce::String::toHexString (juce::Random().nextInt64()));
    if (! storageRoot.createDirectory().wasOk()
        || ! setEnvironment ("OSTREL_STORAGE_ROOT", storageRoot.getFullPathName().toRawUTF8()))
        return 2;

#if OSTREL_TEST_X_DISPLAY
    // The suites that need real windows get an X server of their own before JUCE opens the
    // display; where none can start, their tests skip with the reason.
    kstest::startPrivateXServer();
#elif ! JUCE_WINDOWS
    // The other suites are headless, as on CI: without DISPLAY JUCE would fall back to ":0",
    // where a window suite's private server may be running (and vanish mid-test) or a
    // developer's desktop is. A display that cannot exist keeps them off every server.
    setEnvironment ("DISPLAY", ":65500");
#endif

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        result = RUN_ALL_TESTS();
    }

    storageRoot.deleteRecursively();
    return result;
}
