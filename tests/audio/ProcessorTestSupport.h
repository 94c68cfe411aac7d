#pragma once

#include "AudioTestSupport.h"

#include "audio/KSProcessor.h"
#include "midi/KSMidiDevices.h"

#include "audio/KSPerformanceManager.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace audiotest
{
    /** A processor at 48 kHz with 64-sample blocks, on a host transport the test controls,
        with every lane emptied (no notes, all steps at volume 100, every gategrid block on).
    */
    struct ProcessorRig
    {
        static constexpr double sampleRate = 48000.0;
        static constexpr int blockSize = 64;

        explicit ProcessorRig (KSProcessor::Deliverable deliverable = KSProcessor::Deliverable::plugin)
            : processor (deliverable, createEmptyMidiDevices())
        {
            processor.setPlayHead (&host);
            processor.prepareToPlay (sampleRate, blockSize);
            emptyLanes();
        }

        ~ProcessorRig()  { processor.setPlayHead (nullptr); }

        KSManager& model()            { return processor.getManager(); }
        KSPlayhead& playhead()        { return processor.getPlayhead(); }
        KSSequencer& lane (int index) { return *model().getSequencer ((std::uint8_t) index); }

        void emptyLanes()
        {
            for (int i = 0; i < 6; ++i)
            {
                auto& l = lane (i);
                const KSRecursiveLock::ScopedLockType sl (l.getLock());
                l.getNotes().clear();

                for (auto& step : l.getSteps())
                {
                    step.volume = 100;
                    step.density = 1;
                }

                l.getGeneratedVolumes().fill (100);
                l.getGategridBlockActiveFlags().fill (true);
            }
        }

        /** One note on a lane: start step, length in steps, pitch. */
        void addNote (int laneIndex, int step, int lengthInSteps, int pitch)
        {
            auto& l = lane (laneIndex);
            const KSRecursiveLock::ScopedLockType sl (l.getLock());
            KSNote note;
            note.step = (std::uint16_t) (step * 100);
            note.length = (std::uint16_t) (lengthInSteps * 100);
            note.pitch = (std::uint8_t) pitch;
            l.getNotes().push_back (note);
        }

        /** Processes one block of n samples with the given incoming MIDI; returns the host output. */
        juce::MidiBuffer block (juce::MidiBuffer midi = {}, int n = blockSize)
        {
            audio.setSize (2, n, false, false, true);
            processor.processBlock (audio, midi);
            return midi;
        }

        /** The host plays on from where it stands by one block. */
        juce::MidiBuffer playBlock()
        {
            const auto position = host.position.hasValue() ? host.position->getTimeInSamples().orFallback (0) : 0;
            auto out = block();
            host.set (true, position + blockSize);
            return out;
        }

        KSProcessor processor;
        HostPlayHead host;
        juce::AudioBuffer<float> audio;
    };

    /** Stores a remix in every slot, each with shuffles and quantisations of its own on the
        six lanes, so that every remix key changes every lane.
    */
    inline void storeDistinctRemixes (ProcessorRig& rig)
    {
        for (int slot = 0; slot < KSPerformanceManager::numRemixSlots; ++slot)
        {
            for (int laneIndex = 0; laneIndex < 6; ++laneIndex)
            {
                rig.lane (laneIndex).setShuffle ((std::uint8_t) ((slot * 7 + laneIndex * 3) % 90), false);
                rig.lane (laneIndex).setQuantization ((KSNoteLength) ((slot + laneIndex) % 12), false);
            }

            rig.model().getPerformanceManager().storeCurrentStateAsRemix (slot);
        }
    }

    /** A host's audio thread while its message thread stalls: plays numBlocks busy blocks on
        a thread of its own and returns once it has ended. A remix key (24 keys from C4 up) is
        pressed every fourth block and released two blocks later, and the host's tempo moves
        every 1000 blocks. betweenBlocks (b) runs on that thread before block b, outside the
        callback lock, as a host thread's automation or state load would.
    */
    template <typename BetweenBlocks>
    void playBusyBlocksOnAnotherThread (ProcessorRig& rig, int numBlocks, BetweenBlocks betweenBlocks)
    {
        rig.audio.setSize (2, ProcessorRig::blockSize);

        std::thread audio ([&]
        {
            juce::MidiBuffer midi;
            midi.ensureSize (1024);

            for (int b = 0; b < numBlocks; ++b)
            {
                betweenBlocks (b);

                midi.clear();
                const auto key = 60 + (b / 4) % 24;

                if (b % 4 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
                else if (b % 4 == 2)
                    midi.addEvent (juce::MidiMessage::noteOff (1, key), 0);

                rig.host.set (true, (juce::int64) b * ProcessorRig::blockSize, 90.0 + (b / 1000) % 50);
                const juce::ScopedLock cl (rig.processor.getCallbackLock());
                rig.processor.processBlock (rig.audio, midi);
            }
        });

        audio.join();
    }

    /** The events of a buffer as (position, message) pairs. */
    inline std::vector<std::pair<int, juce::MidiMessage>> eventsOf (const juce::MidiBuffer& buffer)
    {
        std::vector<std::pair<int, juce::MidiMessage>> events;

        for (const auto metadata : buffer)
            events.emplace_back (metadata.samplePosition, metadata.getMessage());

        return events;
    }

    /** Rewrites the element-type byte of the first element with this id and type in a
        chunk (the payload sizes and checksums stay as they were); false when none is found.
    */
    inline bool changeElementType (juce::MemoryBlock& chunk, std::uint32_t id, std::uint8_t type, std::uint8_t newType)
    {
        auto* bytes = static_cast<std::uint8_t*> (chunk.getData());
        const std::uint8_t pattern[] { (std::uint8_t) id, (std::uint8_t) (id >> 8), (std::uint8_t) (id >> 16), (std::uint8_t) (id >> 24), type };
        auto* end = bytes + chunk.getSize();
        auto* found = std::search (bytes, end, std::begin (pattern), std::end (pattern));

        if (found == end)
            return false;

        found[4] = newType;
        return true;
    }

    inline juce::MidiBuffer single (const juce::MidiMessage& message, int position)
    {
        juce::MidiBuffer buffer;
        buffer.addEvent (message, position);
        return buffer;
    }
}
