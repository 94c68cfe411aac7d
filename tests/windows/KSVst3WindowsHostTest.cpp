// The Windows VST3 (ostrel-vst3) hosted as a Windows host hosts it, through JUCE's VST3
// hosting built with mingw: the scan, an instance playing a transport, its state chunk, and
// its editor in a window.

#include "plugin/vst3/Vst3TestHost.h"

namespace
{
    /** The module file inside the bundle ("Ostrel 4.vst3/Contents/x86_64-win/Ostrel 4.vst3"):
        JUCE 7.0.5's hosting on Windows opens that file, not the bundle folder.
    */
    juce::String modulePath()
    {
        return OSTREL_VST3_MODULE;
    }

    std::unique_ptr<juce::AudioPluginInstance> load (double rate, int blockSize)
    {
        return vst3test::load (modulePath(), rate, blockSize);
    }

    using vst3test::Events;
}

TEST (Vst3WindowsHost, theScanFindsOneInstrumentWithMidiInAndOut)
{
    ASSERT_TRUE (juce::File (modulePath()).existsAsFile()) << modulePath();

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, modulePath());
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0]->name, "Ostrel 4");
    EXPECT_EQ (types[0]->manufacturerName, "Kestrova");
    EXPECT_TRUE (types[0]->isInstrument);
    EXPECT_EQ (types[0]->numOutputChannels, 2);

    auto plugin = load (44100.0, 512);
    ASSERT_NE (plugin, nullptr);
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_TRUE (plugin->producesMidi());
}

TEST (Vst3WindowsHost, theStateCarriesToAnotherInstanceWhichPlaysTheSameNotesAtAnyBlockSize)
{
    // A session as a host keeps it: the chunk of an instance that has been loaded once.
    juce::MemoryBlock fresh, session;
    {
        auto source = load (44100.0, 512);
        ASSERT_NE (source, nullptr);
        source->getStateInformation (fresh);
    }
    ASSERT_GT (fresh.getSize(), 4u);

    Events reference;

    for (int blockSize : { 512, 64 })
    {
        SCOPED_TRACE (blockSize);
        auto plugin = load (44100.0, blockSize);
        ASSERT_NE (plugin, nullptr);
        plugin->setStateInformation (fresh.getData(), (int) fresh.getSize());

        juce::MemoryBlock saved;
        plugin->getStateInformation (saved);

        if (session.isEmpty())
            session = saved;
        else
            EXPECT_EQ (saved, session) << "the loaded state does not come back byte for byte";

        const auto events = vst3test::play (*plugin, 44100.0, blockSize);

        if (reference.empty())
        {
            reference = events;
            EXPECT_GT (vst3test::noteOns (reference), 0) << "no note-on in two seconds";
        }
        else
        {
            EXPECT_EQ (events, reference);
        }
    }
}

TEST (Vst3WindowsHost, opensAndClosesTheEditorInAWindow)
{
    auto plugin = load (44100.0, 512);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        vst3test::EditorWindow shown (*plugin);
        ASSERT_NE (shown.editor, nullptr);
        EXPECT_EQ (shown.editor->getWidth(), 1024);
        EXPECT_EQ (shown.editor->getHeight(), 768);
        EXPECT_TRUE (shown.editor->isShowing());
        EXPECT_EQ (plugin->getActiveEditor(), shown.editor.get());

        shown.close();
        EXPECT_EQ (plugin->getActiveEditor(), nullptr);
    }
}
