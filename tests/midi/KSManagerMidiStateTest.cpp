/*
 * Checks how a model's MIDI settings travel through its saved state. One test moves them from one
 * model to another by the processor chunk and then shows that a preset leaves them out; the other
 * damages a chunk and expects the load to refuse it whole. Both take the chunk as plain bytes,
 * which serve as the input of a load and as a snapshot to compare.
 */
#include "MidiTestSupport.h"

#include <gtest/gtest.h>

using namespace miditest;

namespace
{
    juce::MemoryBlock chunkOf (KSManager& model)
    {
        juce::MemoryBlock block;
        model.saveStateChunk (block);
        return block;
    }
}

TEST (KSManagerMidiState, theProcessorChunkCarriesTheMidiManagerAndPresetsDoNot)
{
    Rig a;
    a.midi().inputChannel = 2;
    a.midi().setPluginMidiOutputRiff (4);
    a.midi().setOutputConnectionDevice (5, 2);
    a.midi().setOutputConnectionChannel (5, 16);
    a.mapping().setKeyForCommandId (midiCommandIdOf ("riff-6-mute"), 50);
    const auto chunk = chunkOf (*a.model);

    Rig b;
    ASSERT_TRUE (b.model->loadStateChunk (chunk.getData(), (int) chunk.getSize()));
    EXPECT_EQ (b.midi().inputChannel.load(), 2);
    EXPECT_EQ (b.midi().getPluginMidiOutputRiff(), 4);
    EXPECT_EQ (b.midi().getOutputConnectionName (5), "Drums");
    EXPECT_EQ (b.midi().getOutputChannel (5), 16);
    EXPECT_EQ (b.mapping().getKeyForCommandId (midiCommandIdOf ("riff-6-mute")), 50);

    // A preset neither writes nor reads it.
    juce::MemoryBlock preset;
    {
        // The inner scope ends the stream before the block is read, because a MemoryOutputStream
        // settles the block's final size only when it is flushed or destroyed.
        juce::MemoryOutputStream out (preset, false);
        auto root = tarn::createRootWriter (out);
        // The preset is written from b, which now holds settings other than a new model's, so
        // their absence cannot come from skipped defaults.
        b.model->saveState (root, true);
        root.close();
    }

    juce::MemoryInputStream in (preset, false);
    const tarn::Reader reader (in);
    EXPECT_FALSE (reader.hasObject (tarn::idOf ("midiManager")));

    Rig c;
    c.model->loadState (reader, true);
    EXPECT_EQ (c.midi().getPluginMidiOutputRiff(), KSMidiManager::allLanes);
    EXPECT_EQ (c.mapping().getKeyForCommandId (midiCommandIdOf ("riff-6-mute")), 255);
}

TEST (KSManagerMidiState, aChunkWithADamagedMidiManagerFailsAndChangesNothing)
{
    Rig source;
    auto chunk = chunkOf (*source.model);

    // The same chunk with "outputConnections" renamed: its id no longer matches.
    const auto connectionsId = tarn::idOf ("outputConnections");
    const auto otherId = tarn::idOf ("otherConnections");
    auto* bytes = static_cast<std::uint8_t*> (chunk.getData());
    bool renamed = false;

    // The id may start at any byte, so the search moves one byte at a time and copies with memcpy
    // to avoid a misaligned read. The bound keeps all four bytes inside the chunk.
    for (std::size_t i = 0; i + 4 <= chunk.getSize() && ! renamed; ++i)
    {
        std::uint32_t value = 0;
        std::memcpy (&value, bytes + i, 4);

        if (value == connectionsId)
        {
            std::memcpy (bytes + i, &otherId, 4);
            renamed = true;
        }
    }

    // Without a renamed id the chunk would be intact and the checks below would mean nothing.
    ASSERT_TRUE (renamed);

    Rig target;
    // These settings give the target something to lose, so a load that resets or half applies the
    // state shows up in the comparison.
    target.mapping().setCCForCommandId (midiCommandIdOf ("synth-volume"), 3);
    target.midi().setPluginMidiOutputRiff (0);
    target.model->setDiceMode (KSDiceMode::remix);
    const auto before = chunkOf (*target.model);

    // The element's header checksum may or may not cover the id: either way the load fails.
    EXPECT_FALSE (target.model->loadStateChunk (chunk.getData(), (int) chunk.getSize()));
    EXPECT_EQ (chunkOf (*target.model), before);
}
