/*
 * Gives performance tests short MIDI message helpers, a listener that turns notifications into
 * strings, and a rig that renders lanes block by block. Constructing the rig sets the playhead's
 * sample rate, hooks the recorder onto the performance manager and discards whatever setting up
 * reported. A test then acts on performance(), calls render() to move time on, and reads what
 * arrived through recorder.take(). The lanes share one buffer and one playhead position.
 */
#pragma once

#include "../model/KSManagerTestSupport.h"
#include "../model/ModelTestSupport.h"
#include "audio/KSPerformanceManager.h"
#include "audio/KSPlayhead.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
#include <vector>

namespace performancetest
{
    using Feature = KSPerformanceManager::PerformanceFeature;

    inline juce::MidiMessage on (int note, int velocity = 100, int channel = 1)
    {
        return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity);
    }

    inline juce::MidiMessage off (int note, int channel = 1)
    {
        return juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0);
    }

    /** Records the performance manager's notifications as text, in arrival order. */
    class Recorder : public KSPerformanceManager::Listener
    {
    public:
        void quantizeRemixesChanged (bool v) override           { add ("quantizeRemixesChanged", v); }
        void sequencerModeChanged (KSSequencerMode m) override  { add ("sequencerModeChanged", (int) m); }
        void triggerHoldChanged (bool v) override               { add ("triggerHoldChanged", v); }
        void riffsHoldChanged (bool v) override                 { add ("riffsHoldChanged", v); }
        void sequencerHoldChanged (bool v) override             { add ("sequencerHoldChanged", v); }
        void remixesHoldChanged (bool v) override               { add ("remixesHoldChanged", v); }
        /* The arrival time in milliseconds goes into addedAt, one entry per remixAdded. take()
           leaves addedAt alone, so times pile up over the whole life of the recorder. */
        void remixAdded (std::uint8_t, int slot) override       { add ("remixAdded", slot); addedAt.push_back (juce::Time::getMillisecondCounterHiRes()); }
        void remixRemoved (std::uint8_t, int slot) override     { add ("remixRemoved", slot); }
        void remixesChanged (std::uint8_t) override             { events.push_back ("remixesChanged"); }
        void keyboardTriggerStateChanged() override             { events.push_back ("keyboardTriggerStateChanged"); }
        void performanceFeaturePositionChanged() override       { events.push_back ("performanceFeaturePositionChanged"); }

        std::vector<std::string> take()
        {
            auto taken = std::move (events);
            /* A moved-from vector may hold anything valid, so it is cleared explicitly before it
               records again. */
            events.clear();
            return taken;
        }

        std::vector<std::string> events;
        std::vector<double> addedAt;

    private:
        void add (const char* name, int value)   { events.push_back (std::string (name) + "(" + std::to_string (value) + ")"); }
        /* The overload is picked by argument type: a hold flag gives "(true)", a slot number 3
           gives "(3)". An enum has to be cast to int first. */
        void add (const char* name, bool value)  { events.push_back (std::string (name) + (value ? "(true)" : "(false)")); }
    };

    /** A model with its playhead (48 kHz, 120 BPM) and a recorder on its performance manager. */
    class Rig : public managertest::Rig
    {
    public:
        Rig()
        {
            playhead.sampleRate = 48000.0;
            playhead.recomputeNoteLengths();
            performance().addListener (&recorder);
            modeltest::pumpPendingMessages();
            /* Pumping comes first, so that notifications still queued from setting up are
               delivered and dropped here, and a test starts with an empty record. */
            recorder.take();
        }

        ~Rig()
        {
            /* The recorder is a member of this class and is destroyed before the base class's
               members, so it has to be unhooked while it still exists. */
            performance().removeListener (&recorder);
        }

        KSPerformanceManager& performance()  { return model->getPerformanceManager(); }

        /** Renders every lane for numSamples, block by block, as the processor does: the
            callback lock around the block, each lane under its own lock.
        */
        void render (int numSamples, int blockSize = 64)
        {
            for (int done = 0; done < numSamples; done += blockSize)
            {
                const juce::ScopedLock cl (playheadOwner.callbackLock);
                /* The last block may be short: 100 samples in blocks of 64 render as 64 and then
                   36. */
                const auto count = std::min (blockSize, numSamples - done);

                for (int i = 0; i < KSManager::numSequencers; ++i)
                {
                    auto& l = lane (i);
                    const KSRecursiveLock::ScopedLockType sl (l.getLock());
                    buffer.clear();
                    l.setOutputBuffer (&buffer);
                    l.generateMidiMessages ((std::uint32_t) count, 0);
                    l.setOutputBuffer (nullptr);
                }

                /* The position moves only after the last lane, so every lane renders the block
                   from the same start. */
                playhead.position += count;
            }
        }

        Recorder recorder;
        juce::MidiBuffer buffer;
    };
}
