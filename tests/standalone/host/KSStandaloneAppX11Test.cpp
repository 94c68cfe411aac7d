#include "support/KSXDisplay.h"
#include "support/TestFolders.h"
#include "ui/support/KSContactSheet.h"

#include "model/KSStorage.h"
#include "standalone/KSOutOfProcessScanner.h"
#include "standalone/host/KSStandaloneHolder.h"

#include "KnownRiff.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <jack/jack.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <vector>
#include <set>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// After the test framework: Xlib's macros would break its headers.
#include "KSAppProcess.h"

using namespace kstest;

TEST (KSStandaloneApp, opensItsWindowQuitsWithTheCloseButtonAndDeletesAStateFileButNotAFolder)
{
    KSTEST_REQUIRE_X_DISPLAY();
    XClient x;
    ASSERT_NE (x.display, nullptr);

    for (const auto asFolder : { false, true })
    {
        const auto root = ostreltest::uniqueTemporaryPath ("ostrel-app");
        const auto state = storageFolderFor (root).getChildFile ("state.ksx");
        ASSERT_TRUE (state.getParentDirectory().createDirectory());
        ASSERT_TRUE (asFolder ? state.createDirectory().wasOk() : state.replaceWithText ("left over"));

        AppProcess app (root);
        juce::Image shot;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto window = waitForPaintedWindow (x, app, 20000, &shot);
        ASSERT_NE (window, 0u) << "no painted window";
        const auto launchMs = juce::Time::getMillisecondCounterHiRes() - started;

        if (! asFolder)
        {
            std::cout << "launch to first painted frame: " << launchMs << " ms" << std::endl;
            RecordProperty ("launchMs", (int) launchMs);

            kstest::ContactSheet sheet ("KSStandaloneApp-window");
            // The 2x cell is the same capture scaled: the window shows at the display's scale.
            sheet.add ("the application's window under Xvfb", shot.getWidth(), shot.getHeight(),
                       [shot] (juce::Graphics& g, int w, int h) { g.drawImage (shot, 0, 0, w, h, 0, 0, shot.getWidth(), shot.getHeight()); });
            EXPECT_TRUE (sheet.write().existsAsFile());
        }

        EXPECT_EQ (closeAndWait (x, window, app), 0);
        EXPECT_EQ (state.exists(), asFolder) << (asFolder ? "a folder of that name is left alone" : "the file is deleted");
        EXPECT_EQ (state.isDirectory(), asFolder);
        root.deleteRecursively();
    }
}

TEST (KSStandaloneApp, aScanWorkerRunsBesideAWindowAndLeavesTheStateFileAndOpensNoWindow)
{
    KSTEST_REQUIRE_X_DISPLAY();
    XClient x;
    ASSERT_NE (x.display, nullptr);

    const auto root = ostreltest::uniqueTemporaryPath ("ostrel-app");
    AppProcess windowed (root);
    const auto window = waitForPaintedWindow (x, windowed, 20000);
    ASSERT_NE (window, 0u);

    // This process's own storage is the worker's too (it inherits the variable).
    const auto state = KSStorage::getInstance().applicationDataFolder.getChildFile ("state.ksx");
    ASSERT_TRUE (state.getParentDirectory().createDirectory());
    ASSERT_TRUE (state.replaceWithText ("left over"));

    const auto notAPlugin = ostreltest::uniqueTemporaryPath ("ostrel-not-a-plugin", ".vst3");
    ASSERT_TRUE (notAPlugin.createDirectory().wasOk());
    {
        KSOutOfProcessScanner scanner ([] { return juce::File (OSTREL_TEST_APP_EXECUTABLE); });
        juce::VST3PluginFormat vst3;
        juce::OwnedArray<juce::PluginDescription> found;
        scanner.findPluginTypesFor (vst3, found, notAPlugin.getFullPathName());
        EXPECT_EQ (scanner.getStartError(), "") << "the worker started and answered";
        EXPECT_EQ (found.size(), 0);
        EXPECT_TRUE (windowed.isRunning()) << "side by side";
        EXPECT_EQ (x.findWindowOf (windowed.pid), window);
    }
    notAPlugin.deleteRecursively();

    // The scanner is gone, so is its worker; it opened no window and left the file.
    juce::Thread::sleep (500);
    EXPECT_TRUE (state.existsAsFile()) << "a worker's shutdown leaves the file";
    state.deleteFile();

    EXPECT_EQ (closeAndWait (x, window, windowed), 0);
    root.deleteRecursively();
}

TEST (KSStandaloneApp, theWorkerCommandLineWithoutACoordinatorOpensNoWindowAndEnds)
{
    KSTEST_REQUIRE_X_DISPLAY();
    XClient x;
    const auto root = ostreltest::uniqueTemporaryPath ("ostrel-app");
    AppProcess worker (root, { "--ostrelpluginscanner:nobody-listens" });
    const auto code = worker.waitForExit (10000);
    EXPECT_NE (code, -1) << "it ends";
    EXPECT_NE (code, 0);
    EXPECT_EQ (x.findWindowOf (worker.pid), 0u);
    root.deleteRecursively();
}

//==============================================================================
namespace
{
/** A JACK server of the test's own (dummy backend, 48 kHz, 1024 frames), under a name no other
    test process uses; stopped at the end.
*/
struct JackServer
{
    JackServer()
    {
        pid = ::fork();

        if (pid == 0)
        {
            ::prctl (PR_SET_PDEATHSIG, SIGKILL);
            const auto devNull = ::open ("/dev/null", O_WRONLY);
            ::dup2 (devNull, 1);
            ::dup2 (devNull, 2);
            ::execlp ("jackd", "jackd", "--no-realtime", "-n", name.toRawUTF8(), "-d", "dummy", "-r", "48000", "-p", "1024", (char*) nullptr);
            ::_exit (127);
        }
    }

    ~JackServer()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            for (int i = 0; i < 300 && ::waitpid (pid, nullptr, WNOHANG) == 0; ++i)
                juce::Thread::sleep (10);
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    const juce::String name { "ostrel-test-" + juce::String ((int) ::getpid()) + "-" + juce::String::toHexString (juce::Random().nextInt()) };
    pid_t pid = -1;
};

/** A JACK client that records two input ports into memory, and counts the server's xruns. */
struct JackRecorder
{
    static constexpr int rate = 48000;

    explicit JackRecorder (const juce::String& server, int seconds) : left ((std::size_t) (rate * seconds)), right (left.size())
    {
        for (int i = 0; i < 500 && client == nullptr; ++i)
        {
            jack_status_t status {};
            client = jack_client_open ("ostrel-recorder", (jack_options_t) (JackNoStartServer | JackServerName), &status, server.toRawUTF8());
            if (client == nullptr)
                juce::Thread::sleep (20);
        }

        if (client == nullptr)
            return;

        ports[0] = jack_port_register (client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        ports[1] = jack_port_register (client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback (client, &JackRecorder::process, this);
        jack_set_xrun_callback (client, &JackRecorder::xrun, this);
        jack_activate (client);
    }

    ~JackRecorder()
    {
        if (client != nullptr)
            jack_client_close (client);
    }

    static int process (jack_nframes_t frames, void* self)
    {
        auto& r = *static_cast<JackRecorder*> (self);
        const auto* a = static_cast<const float*> (jack_port_get_buffer (r.ports[0], frames));
        const auto* b = static_cast<const float*> (jack_port_get_buffer (r.ports[1], frames));

        if (! r.heard.load())
            for (jack_nframes_t i = 0; i < frames; ++i)
                if (std::abs (a[i]) > 0.01f || std::abs (b[i]) > 0.01f)
                    r.heard = true;

        if (! r.recording.load())
            return 0;

        auto at = r.written.load();
        for (jack_nframes_t i = 0; i < frames && at < r.left.size(); ++i, ++at)
        {
            r.left[at] = a[i];
            r.right[at] = b[i];
        }
        r.written.store (at);
        return 0;
    }

    static int xrun (void* self)
    {
        ++static_cast<JackRecorder*> (self)->xruns;
        return 0;
    }

    bool waitForPort (const char* port, int milliseconds) const
    {
        for (int i = 0; i < milliseconds / 20; ++i)
        {
            if (jack_port_by_name (client, port) != nullptr)
                return true;
            juce::Thread::sleep (20);
        }
        return false;
    }

    jack_client_t* client = nullptr;
    jack_port_t* ports[2] {};
    std::vector<float> left, right;
    std::atomic<std::size_t> written { 0 };
    std::atomic<bool> recording { false };
    std::atomic<bool> heard { false }; // any sound since the client started
    std::atomic<int> xruns { 0 };
};
} // namespace

TEST (KSStandaloneApp, playsTheLanesThroughARunningJackServer)
{
    KSTEST_REQUIRE_X_DISPLAY();
    if (! juce::File ("/usr/bin/jackd").existsAsFile())
        GTEST_SKIP() << "no jackd (scripts/setup.sh installs jackd2)";

    constexpr int seconds = 20;
    JackServer server;
    JackRecorder recorder (server.name, seconds);
    ASSERT_NE (recorder.client, nullptr) << "the JACK server did not start";

    XClient x;
    ASSERT_NE (x.display, nullptr);
    const auto root = ostreltest::uniqueTemporaryPath ("ostrel-app");
    // The application starts with a riff the test knows (it keeps no state of its own).
    const auto stateFile = root.getChildFile ("known-riff.state");
    ASSERT_TRUE (stateFile.getParentDirectory().createDirectory().wasOk());
    const auto state = kstest::KnownRiff::createState();
    ASSERT_TRUE (stateFile.replaceWithData (state.getData(), state.getSize()));
    juce::StringPairArray environment;
    environment.set (KSStandaloneHolder::initialStateVariable, stateFile.getFullPathName());
    environment.set ("JACK_DEFAULT_SERVER", server.name);
    environment.set ("JACK_NO_START_SERVER", "1");
    AppProcess app (root, {}, environment);

    const auto window = waitForPaintedWindow (x, app, 20000);
    ASSERT_NE (window, 0u);
    ASSERT_TRUE (recorder.waitForPort ("Ostrel 4:out_1", 10000)) << "the application plays through the JACK server";
    ASSERT_TRUE (recorder.waitForPort ("Ostrel 4:out_2", 1000));
    ASSERT_EQ (jack_connect (recorder.client, "Ostrel 4:out_1", "ostrel-recorder:in_1"), 0);
    ASSERT_EQ (jack_connect (recorder.client, "Ostrel 4:out_2", "ostrel-recorder:in_2"), 0);

    // Press play: the space key in the focused editor. On a loaded machine the editor may not
    // have taken the keyboard focus yet when the first press arrives, so the press is repeated
    // while nothing sounds for longer than the riff (whose first note is at its start).
    for (int press = 0; press < 4 && ! recorder.heard.load(); ++press)
    {
        XSetInputFocus (x.display, window, RevertToParent, CurrentTime);
        XSync (x.display, False);
        juce::Thread::sleep (200);
        XTestFakeKeyEvent (x.display, XKeysymToKeycode (x.display, 0x20), True, CurrentTime);
        XTestFakeKeyEvent (x.display, XKeysymToKeycode (x.display, 0x20), False, CurrentTime);
        XSync (x.display, False);

        for (int waited = 0; waited < 4500 && ! recorder.heard.load(); waited += 50)
            juce::Thread::sleep (50);
    }

    ASSERT_TRUE (recorder.heard.load()) << "play was pressed and the application sounds";
    juce::Thread::sleep (500); // the graph's changes settle (a new connection may count an xrun)
    recorder.xruns = 0;
    recorder.recording = true;

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) (seconds * 1000 + 5000);
    while (recorder.written.load() < recorder.left.size() && juce::Time::getMillisecondCounter() < end && app.isRunning())
        juce::Thread::sleep (50);
    recorder.recording = false;

    ASSERT_EQ (recorder.written.load(), recorder.left.size()) << "20 s recorded";
    // JACK's dummy backend runs without real-time scheduling here, so on a loaded machine (ctest
    // runs many test processes at once) its cycles can wake late and count xruns that are no
    // fault of the client; a few are tolerated, a stalling application is not.
    RecordProperty ("xruns", recorder.xruns.load());
    EXPECT_LE (recorder.xruns.load(), seconds * 2) << "xruns over " << seconds << " s";

    float peak = 0;
    bool finite = true;

    for (std::size_t i = 0; i < recorder.left.size(); ++i)
    {
        finite = finite && std::isfinite (recorder.left[i]) && std::isfinite (recorder.right[i]);
        peak = std::max ({ peak, std::abs (recorder.left[i]), std::abs (recorder.right[i]) });
    }

    EXPECT_TRUE (finite);
    EXPECT_GT (peak, 0.05f) << "the preview synthesiser sounds";

    // The lanes' notes at their times. The transport starts at the key press, before the
    // recording, so the riff's alignment is fitted; each note then lies within a JACK period
    // (the application's block) and a 5 ms detection window of where the riff puts it.
    const auto starts = kstest::findSoundStarts (recorder.left, recorder.right);
    constexpr std::int64_t period = 1024, detectionWindow = JackRecorder::rate / 200;
    const auto fit = kstest::fitToRiff (starts, (std::int64_t) recorder.left.size(), period + detectionWindow);
    RecordProperty ("noteStarts", (int) starts.size());
    RecordProperty ("worstNoteDeviationSamples", (int) fit.worstDeviation);
    EXPECT_GE (fit.matched, seconds / 4 * (int) kstest::KnownRiff::noteSteps.size() - 1) << "five notes every 4 s";
    EXPECT_EQ (fit.unexpected, 0) << "sound starts where the riff has no note, at samples " << kstest::describePositions (fit.unexpectedAt) << "(phase " << fit.phase << ", xruns " << recorder.xruns.load() << ")";
    EXPECT_EQ (fit.missed, 0) << "notes of the riff not heard, at samples " << kstest::describePositions (fit.missedAt) << "(phase " << fit.phase << ")";

    EXPECT_EQ (closeAndWait (x, window, app), 0) << "the window closes and the process ends cleanly";
    root.deleteRecursively();
}
