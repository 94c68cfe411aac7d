// The Windows CLAP plug-in (ostrel-clap-win) loaded as a Windows host loads it: LoadLibraryW,
// clap_entry, the factory, then blocks of a playing transport and the state chunk.
#include "ClapTestInstance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <process.h>
#include <stdlib.h>

// Static data members need one definition in the program, and this test supplies it.
std::atomic<bool> ClapTest::AllocationCounter::armed { false };
std::atomic<long> ClapTest::AllocationCounter::count { 0 };

using namespace ClapTest;

namespace
{
constexpr const char* ostrelId = "com.kestrova.ostrel4";

// The library is loaded on the first call, which comes from a test and so after main has set the
// storage folder. Later calls share that one copy until the process ends.
const Library& library()
{
    static Library lib (OSTREL_CLAP_PLUGIN);
    return lib;
}

/** Plays seconds of a 120 bpm transport from beat 0; returns the note-ons the lanes sent. */
int notesPlayed (Instance& instance, double rate, uint32_t blockSize, double seconds)
{
    Block block (blockSize);
    int notes = 0;
    // Whole blocks only, so the last one may run past the end: two seconds at 44100 are 88200
    // samples, which take 173 blocks of 512, or 88576 samples.
    for (int64_t done = 0; done < (int64_t) (seconds * rate); done += blockSize)
    {
        // 120 bpm is two beats a second, hence the factor 2.0: sample 44100 at a rate of 44100 is
        // beat 2.
        auto transport = makeTransport ((double) done / rate * 2.0, 120.0, true);
        // The same block is used throughout; without the clear, notes of earlier blocks would be
        // counted again.
        block.out.clear();
        auto p = block.make (blockSize, &transport);
        EXPECT_EQ (instance.plugin->process (instance.plugin, &p), CLAP_PROCESS_CONTINUE);
        // The mask drops the channel, so a note-on counts on any of the 16. One with velocity 0 is
        // a note-off by MIDI convention and is left out.
        notes += (int) std::count_if (block.out.events.begin(), block.out.events.end(), [] (const auto& e)
                                      { return e.type == CLAP_EVENT_MIDI && (e.midi[0] & 0xf0) == 0x90 && e.midi[2] > 0; });
    }
    return notes;
}
} // namespace

TEST (OstrelClapDll, theEntryGivesTheProductsFactory)
{
    ASSERT_TRUE (library().isLoaded()) << library().error;
    auto* factory = library().getFactory();
    ASSERT_EQ (factory->get_plugin_count (factory), 1u);
    auto* descriptor = factory->get_plugin_descriptor (factory, 0);
    ASSERT_NE (descriptor, nullptr);
    EXPECT_STREQ (descriptor->id, ostrelId);
    EXPECT_STREQ (descriptor->name, "Ostrel 4");
}

TEST (OstrelClapDll, playsBlocksAndCarriesItsStateToAnotherInstance)
{
    ASSERT_TRUE (library().isLoaded()) << library().error;

    std::vector<uint8_t> session;
    {
        // The inner scope destroys this instance before the next is made, so the state can pass
        // only through the saved bytes.
        Instance source (library(), ostrelId);
        ASSERT_NE (source.plugin, nullptr);
        session = source.save();
    }
    // Guards the next line, which reads the first four bytes.
    ASSERT_GT (session.size(), 4u);
    EXPECT_EQ (std::string (session.begin(), session.begin() + 4), "ksst");

    Instance instance (library(), ostrelId);
    ASSERT_NE (instance.plugin, nullptr);
    ASSERT_TRUE (instance.load (session));
    // Saving straight after loading must give back the same bytes, before playback has had a
    // chance to change anything.
    EXPECT_EQ (instance.save(), session);

    ASSERT_TRUE (instance.activate (44100.0, 512));
    EXPECT_GT (notesPlayed (instance, 44100.0, 512, 2.0), 0) << "no note-on in two seconds";
    // CLAP requires processing to stop before the plug-in is deactivated.
    instance.plugin->stop_processing (instance.plugin);
    instance.plugin->deactivate (instance.plugin);

    // A damaged chunk is refused and the instance keeps its state.
    auto damaged = session;
    // Keeps only the first half of the bytes. The save that follows must still equal the whole
    // session, which shows that a failed load leaves nothing half applied.
    damaged.resize (damaged.size() / 2);
    EXPECT_FALSE (instance.load (damaged));
    EXPECT_EQ (instance.save(), session);
}

TEST (OstrelClapDll, embedsItsEditorInTheHostsWin32WindowAndClosesIt)
{
    ASSERT_TRUE (library().isLoaded()) << library().error;
    Instance instance (library(), ostrelId);
    ASSERT_NE (instance.plugin, nullptr);
    auto* gui = extension<clap_plugin_gui_t> (instance.plugin, CLAP_EXT_GUI);
    ASSERT_NE (gui, nullptr);

    const char* api = nullptr;
    // Starts as true so that the check for false passes only if the plug-in wrote the value.
    bool floating = true;
    ASSERT_TRUE (gui->get_preferred_api (instance.plugin, &api, &floating));
    EXPECT_STREQ (api, CLAP_WINDOW_API_WIN32);
    EXPECT_FALSE (floating);
    EXPECT_FALSE (gui->is_api_supported (instance.plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->is_api_supported (instance.plugin, CLAP_WINDOW_API_WIN32, true));

    // The host's window, a plain top-level window of this thread.
    const auto parent = ::CreateWindowExW (0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                           0, 0, 1200, 900, nullptr, nullptr, ::GetModuleHandleW (nullptr), nullptr);
    ASSERT_NE (parent, nullptr);

    // The second round shows that the editor can be created again on the same instance and in the
    // same parent after being destroyed.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_TRUE (gui->create (instance.plugin, CLAP_WINDOW_API_WIN32, false));
        uint32_t width = 0, height = 0;
        ASSERT_TRUE (gui->get_size (instance.plugin, &width, &height));
        EXPECT_GT (width, 0u);
        EXPECT_GT (height, 0u);

        clap_window_t window {};
        window.api = CLAP_WINDOW_API_WIN32;
        window.win32 = parent;
        ASSERT_TRUE (gui->set_parent (instance.plugin, &window));
        ASSERT_TRUE (gui->show (instance.plugin));
        // The window belongs to this thread, so its messages are handled only while the test pumps
        // them.
        instance.pump (300);

        // The editor is a visible child window of the host's window.
        HWND child = ::GetWindow (parent, GW_CHILD);
        ASSERT_NE (child, nullptr);
        EXPECT_TRUE (::IsWindowVisible (child));
        RECT client {};
        ::GetClientRect (child, &client);
        // The child must fill exactly the size that get_size reported before it was embedded.
        EXPECT_EQ ((uint32_t) (client.right - client.left), width);
        EXPECT_EQ ((uint32_t) (client.bottom - client.top), height);

        EXPECT_TRUE (gui->hide (instance.plugin));
        gui->destroy (instance.plugin);
        // Gives messages left over from the teardown time to run before the parent is checked for
        // children.
        instance.pump (100);
        EXPECT_EQ (::GetWindow (parent, GW_CHILD), nullptr);
    }

    ::DestroyWindow (parent);
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // The product keeps its settings and presets in a storage folder: a fresh one per run.
    const auto storage = std::filesystem::temp_directory_path() / ("ostrel-clap-dll-test-" + std::to_string (::_getpid()));
    // The folder and the variable must be ready before RUN_ALL_TESTS, because the first test to
    // use the library loads it. The process id in the name keeps runs going on at the same time
    // apart.
    std::filesystem::create_directories (storage);
    if (::_putenv_s ("OSTREL_STORAGE_ROOT", storage.string().c_str()) != 0)
        return 2;

    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    // With an error code the call reports a failure instead of throwing, so a file that cannot be
    // deleted does not alter the test result.
    std::filesystem::remove_all (storage, ignored);
    return result;
}
