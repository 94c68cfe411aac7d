// The VST3 build loaded the way a VST3 host loads it, through JUCE's VST3 hosting: its
// parameters, its state chunk and its lanes' MIDI at every block size and sample rate.

#include <juce_audio_processors/juce_audio_processors.h>

#include "PluginTestHome.h"
#include "vst3/Vst3TestHost.h"

#include <gtest/gtest.h>

#include "support/KSXDisplay.h"

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

namespace
{
    /** Gives the process, before its first test, a home folder of its own inside its storage
        folder (tests/support/TestMain.cpp): its own ~/.vst3 and ~/.config, shared with no other
        process.
    */
    class PrivateHome : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            const auto root = juce::SystemStats::getEnvironmentVariable ("OSTREL_STORAGE_ROOT", {});
            ASSERT_TRUE (root.isNotEmpty());
            ASSERT_TRUE (plugintest::usePrivateHome (root.toStdString()));
        }
    };

    [[maybe_unused]] auto* const privateHome = ::testing::AddGlobalTestEnvironment (new PrivateHome());

    /** The bundle folder ("Ostrel 4.vst3"): this process's own link of the built one in its
        private ~/.vst3, so that another process's rebuild or install changes nothing here.
    */
    juce::File getBundle()
    {
        static const juce::File bundle (plugintest::privatePluginCopy (
            juce::File (OSTREL_VST3_MODULE_DIR).getParentDirectory().getParentDirectory().getFullPathName().toStdString(), ".vst3"));
        return bundle;
    }

    std::unique_ptr<juce::AudioPluginInstance> load (double rate, int blockSize)
    {
        return vst3test::load (getBundle().getFullPathName(), rate, blockSize);
    }

    using vst3test::Events;
    using vst3test::play;

    /** A session as a host keeps it: the chunk of an instance that has been loaded once. */
    const juce::MemoryBlock& getSession()
    {
        static const juce::MemoryBlock session = []
        {
            juce::MemoryBlock fresh, loaded;
            auto a = load (44100.0, 512);
            auto b = load (44100.0, 512);

            if (a == nullptr || b == nullptr)
                return loaded;

            a->getStateInformation (fresh);
            b->setStateInformation (fresh.getData(), (int) fresh.getSize());
            b->getStateInformation (loaded);
            return loaded;
        }();

        return session;
    }
}

TEST (Vst3Build, isFoundAsOneInstrumentWithMidiInAndOut)
{
    ASSERT_TRUE (getBundle().isDirectory()) << getBundle().getFullPathName();

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, getBundle().getFullPathName());
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0]->name, "Ostrel 4");
    EXPECT_EQ (types[0]->manufacturerName, "Kestrova");
    EXPECT_TRUE (types[0]->isInstrument);
    EXPECT_EQ (types[0]->category, "Instrument|Instrument Generator");
    EXPECT_EQ (types[0]->numInputChannels, 0);
    EXPECT_EQ (types[0]->numOutputChannels, 2);

    auto plugin = load (44100.0, 512);
    ASSERT_NE (plugin, nullptr);
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_TRUE (plugin->producesMidi());
}

TEST (Vst3Build, anInstanceInstallsTheEmbeddedFactoryPresets)
{
    auto plugin = load (44100.0, 512);
    ASSERT_NE (plugin, nullptr);

    // This process's storage folder (tests/support/TestMain.cpp) holds "Presets/Factory".
    const juce::File root (juce::SystemStats::getEnvironmentVariable ("OSTREL_STORAGE_ROOT", {}));
    const auto folders = root.findChildFiles (juce::File::findDirectories, true, "Factory");
    ASSERT_EQ (folders.size(), 1);
    EXPECT_EQ (folders[0].getParentDirectory().getFileName(), "Presets");
    EXPECT_EQ (folders[0].getNumberOfChildFiles (juce::File::findFiles, "*.ksp"), 301);
    EXPECT_TRUE (folders[0].getChildFile ("Ostrel Hook Riff 07.ksp").existsAsFile());
    EXPECT_TRUE (folders[0].getChildFile ("Zero State.ksp").existsAsFile());
}

TEST (Vst3Build, lists123ParametersWithTheirNames)
{
    auto plugin = load (44100.0, 512);
    ASSERT_NE (plugin, nullptr);

    // VST3 adds a bypass parameter of its own to every plug-in; the rest are the program's.
    std::set<juce::String> names;
    int count = 0;

    for (auto* p : plugin->getParameters())
    {
        if (p == plugin->getBypassParameter())
            continue;

        names.insert (p->getName (256));
        ++count;
    }

    EXPECT_EQ (count, 123);

    EXPECT_EQ (names.size(), 123u);

    for (const char* name : { "Trigger Mode", "Dice Mode", "Riff", "Riff 1 Solo", "Riff 4 Shuffle", "Riff 6 Root Notes" })
        EXPECT_EQ (names.count (name), 1u) << name;
}

TEST (Vst3Build, theStateRoundTripsByteForByte)
{
    const auto& session = getSession();
    ASSERT_GT (session.getSize(), 0u);

    auto plugin = load (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    juce::MemoryBlock before;
    plugin->getStateInformation (before);
    EXPECT_NE (before, session); // each instance generates riffs of its own

    plugin->setStateInformation (session.getData(), (int) session.getSize());
    juce::MemoryBlock after;
    plugin->getStateInformation (after);
    EXPECT_EQ (after, session);
}

TEST (Vst3Build, systemExclusiveLongerThanAMidiBufferWalksIsDropped)
{
    // 65529 bytes is the longest message a juce::MidiBuffer walks correctly: it passes
    // through; longer ones are dropped by the processor.
    auto plugin = load (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> audio (std::max (1, plugin->getTotalNumOutputChannels()), 256);

    for (const int length : { 65529, 65530, 65535 })
    {
        SCOPED_TRACE (length);
        std::vector<juce::uint8> bytes ((size_t) length, 0x11);
        bytes.front() = 0xf0;
        bytes.back() = 0xf7;

        for (int block = 0; block < 3; ++block)
        {
            juce::MidiBuffer midi;
            midi.addEvent (bytes.data(), length, 10);
            plugin->processBlock (audio, midi);

            int passed = 0;

            for (const auto event : midi)
                if (event.numBytes == length && std::equal (bytes.begin(), bytes.end(), event.data))
                    ++passed;

            EXPECT_EQ (passed, length <= 65529 ? 1 : 0);
        }
    }
}

//==============================================================================
struct Vst3Playback : ::testing::TestWithParam<double> {};

TEST_P (Vst3Playback, theLanesMidiArrivesAtTheSameSamplesAtEveryBlockSize)
{
    const auto rate = GetParam();
    const auto& session = getSession();
    ASSERT_GT (session.getSize(), 0u);

    Events reference;

    for (int blockSize : { 4096, 512, 64, 1 })
    {
        SCOPED_TRACE (blockSize);
        auto plugin = load (rate, blockSize);
        ASSERT_NE (plugin, nullptr);
        plugin->setStateInformation (session.getData(), (int) session.getSize());

        const auto events = play (*plugin, rate, blockSize);

        for (size_t i = 1; i < events.size(); ++i)
            ASSERT_LE (events[i - 1].first, events[i].first);

        if (reference.empty())
        {
            reference = events;
            ASSERT_FALSE (reference.empty());
            EXPECT_EQ (reference.front().first, 0);
            EXPECT_GT (vst3test::noteOns (reference), 0) << "no note-on in two seconds";
        }
        else
        {
            EXPECT_EQ (events, reference);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, Vst3Playback, ::testing::Values (44100.0, 48000.0, 88200.0, 96000.0, 192000.0),
                          [] (const auto& rate) { return "at" + std::to_string ((int) rate.param) + "Hz"; });

//==============================================================================
// The editor through JUCE's VST3 hosting, in a real window on the test's private X server.
TEST (Vst3Host, opensResizesAndClosesTheEditorInAWindow)
{
    KSTEST_REQUIRE_X_DISPLAY();

    auto plugin = load (44100.0, 512);
    ASSERT_NE (plugin, nullptr);
    EXPECT_TRUE (plugin->hasEditor());

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        vst3test::EditorWindow shown (*plugin);
        auto& editor = shown.editor;
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 1024);
        EXPECT_EQ (editor->getHeight(), 768);
        EXPECT_TRUE (editor->isShowing());

        // The plug-in's limits and ratio hold through the hosting's size check.
        struct Case
        {
            int width, height, expectedWidth, expectedHeight;
        };

        for (const auto& c : { Case { 1600, 1200, 1600, 1200 }, Case { 200, 100, 256, 192 } })
        {
            editor->setSize (c.width, c.height);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
            EXPECT_EQ (editor->getWidth(), c.expectedWidth) << c.width << " x " << c.height;
            EXPECT_EQ (editor->getHeight(), c.expectedHeight) << c.width << " x " << c.height;
        }

        // The next editor opens at the size this one had last; back to the default.
        editor->setSize (1024, 768);

        shown.close();
        EXPECT_EQ (plugin->getActiveEditor(), nullptr);
    }
}
