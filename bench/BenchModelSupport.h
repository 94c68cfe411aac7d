#pragma once

#include "audio/KSPlayhead.h"
#include "model/KSManager.h"
#include "model/KSStorage.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

/** What the benches that build a central model share. */
namespace benchsupport
{
    /** The processor as the playhead and the model see it: one callback lock, nothing told. */
    class ProcessorSide : public KSPlayhead::Owner, public KSManager::Owner
    {
    public:
        const juce::CriticalSection& getPlayheadLock() const noexcept override  { return lock; }
        std::uint8_t getSequencerMode() const noexcept override                 { return 0; }
        const juce::CriticalSection& getCallbackLock() const noexcept override  { return lock; }
        void markHostStateChanged() override                                    {}

        juce::CriticalSection lock;
    };

    /** A host's transport: playing at 120 BPM from the sample position the bench moves on. */
    class PlayingHostPlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (true);
            info.setBpm (120.0);
            info.setTimeInSamples (position.load());
            return info;
        }

        std::atomic<juce::int64> position { 0 };
    };

    /** Block b's incoming MIDI in a 64-sample block: a note-on (even blocks) or note-off (odd
        blocks) walking through numNotes notes from firstNote, a controller and a pitch bend.
    */
    inline void fillIncoming (juce::MidiBuffer& midi, std::int64_t b, int firstNote, int numNotes)
    {
        constexpr int blockSize = 64;
        midi.clear();
        const auto note = firstNote + (int) (b / 2 % numNotes);

        if (b % 2 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), (int) (b % blockSize));
        else
            midi.addEvent (juce::MidiMessage::noteOff (1, note), (int) ((b * 5) % blockSize));

        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, (int) (b % 128)), 16);
        midi.addEvent (juce::MidiMessage::pitchWheel (1, (int) ((b * 37) % 16384)), 40);
    }

    /** Makes the calling thread the message thread and points the process's storage at a
        new temporary folder, unless an earlier bench of the run has done so (the storage is
        fixed at its first use).
    */
    inline void prepareModelProcess (const juce::String& folderName)
    {
        // The folder goes when the process ends: a run writes hundreds of megabytes of presets.
        struct ScratchFolder
        {
            explicit ScratchFolder (const juce::String& name)
                : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile (name, {}, false))
            {
                root.createDirectory();
            }

            ~ScratchFolder() { root.deleteRecursively(); }

            const juce::File root;
        };

        static const ScratchFolder scratch (folderName);
        const auto& root = scratch.root;
        ::setenv (KSStorage::storageRootVariable, root.getFullPathName().toRawUTF8(), 0);
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }
}
