// The model driven the way a host drives it, by three threads at once, for a bounded time:
//
// - an audio thread renders the six lanes in 64-sample blocks under the processor's callback
//   lock, handles the riff and grid boundaries and runs lane and model setters as MIDI-mapped
//   commands would;
// - a host thread moves the automation parameters of a real juce::AudioProcessor and reads
//   them back, and now and then saves and restores the whole state;
// - the message thread (this process's main thread) edits, generates, swaps and copies
//   gategrid blocks, undoes and redoes, and saves and loads whole states, and delivers what
//   the other threads posted.
//
// A watchdog fails the run when a thread stops making progress, after printing every thread's
// stack (gdb). Sanitizers report on their own: TSan exits non-zero at the end after a report,
// ASan aborts at once. Usage: ostrel_stress [seconds] (default 5).

#include "audio/KSPlayhead.h"
#include "midi/KSMidiDevices.h"
#include "model/KSManager.h"
#include "model/sequencer/KSSequencerBase.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr int samplesPerBlock = 64;

    /** The product's processor as far as the model and the host see it: it owns the model,
        registers its parameters and renders the lanes like the real block processing.
    */
    class StressProcessor : public juce::AudioProcessor,
                            public KSManager::Owner,
                            private KSPlayhead::Owner
    {
    public:
        StressProcessor()
            : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
            , playhead (*this, true)
        {
            model = std::make_unique<KSManager> (this, playhead, createEmptyMidiDevices());

            for (auto& buffer : laneBuffers)
                buffer.ensureSize (16384);
        }

        ~StressProcessor() override  { model.reset(); }

        KSManager& getModel()  { return *model; }
        KSPlayhead& getPlayhead()  { return playhead; }

        /** One audio block: the lanes render in turn, then the boundary handlers run, then
            what the MIDI mapping would do in this block. Audio thread.
        */
        void renderBlock (std::mt19937& random)
        {
            const juce::ScopedLock cl (getCallbackLock());
            bool riffBoundary = false;
            int gridPoints = 0;

            for (std::uint8_t i = 0; i < KSManager::numSequencers; ++i)
            {
                auto& lane = *model->getSequencer (i);
                laneBuffers[i].clear();

                const KSRecursiveLock::ScopedLockType sl (lane.getLock());
                lane.setActive (! lane.isMuted());
                lane.setOutputBuffer (&laneBuffers[i]);
                lane.generateMidiMessages (samplesPerBlock, 0);
                const auto counts = lane.takeBoundaryCounts();
                lane.setOutputBuffer (nullptr);

                riffBoundary = riffBoundary || counts.riffBoundary;
                gridPoints = std::max (gridPoints, (int) counts.quarterPointCount);
            }

            playhead.position = playhead.position + samplesPerBlock;

            if (riffBoundary)
                model->handleRiffBoundary();

            for (int g = 0; g < gridPoints + (riffBoundary ? 1 : 0); ++g)
                model->handleGridBoundary();

            if (random() % 4 == 0)
                runMidiCommand (random);
        }

        // KSManager::Owner
        const juce::CriticalSection& getCallbackLock() const noexcept override  { return juce::AudioProcessor::getCallbackLock(); }
        void markHostStateChanged() override                                    { hostStateUpdates.fetch_add (1, std::memory_order_relaxed); }
        juce::AudioProcessor* getParameterHost() noexcept override              { return this; }

        // juce::AudioProcessor
        const juce::String getName() const override                             { return "Ostrel 4"; }
        void prepareToPlay (double, int) override                               {}
        void releaseResources() override                                        {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override                            { return 0.0; }
        bool acceptsMidi() const override                                       { return true; }
        bool producesMidi() const override                                      { return true; }
        juce::AudioProcessorEditor* createEditor() override                     { return nullptr; }
        bool hasEditor() const override                                         { return false; }
        int getNumPrograms() override                                           { return 1; }
        int getCurrentProgram() override                                        { return 0; }
        void setCurrentProgram (int) override                                   {}
        const juce::String getProgramName (int) override                        { return "Default"; }
        void changeProgramName (int, const juce::String&) override              {}
        void getStateInformation (juce::MemoryBlock& destination) override      { model->saveStateChunk (destination); }
        void setStateInformation (const void* data, int size) override          { model->loadStateChunk (data, size); }

    private:
        const juce::CriticalSection& getPlayheadLock() const noexcept override  { return juce::AudioProcessor::getCallbackLock(); }
        std::uint8_t getSequencerMode() const noexcept override                 { return 0; }

        /** A lane or model setter, as a MIDI-mapped command calls it inside the block, or a
            command of the list as the mapping runs it for a bound note or controller.
        */
        void runMidiCommand (std::mt19937& random)
        {
            auto& lane = *model->getSequencer (static_cast<std::uint8_t> (random() % KSManager::numSequencers));
            const auto block = static_cast<std::uint8_t> (random() % 16);

            switch (random() % 16)
            {
                case 12:
                case 13:
                case 14:
                {
                    const auto id = midiCommandList[random() % numMidiCommands].id;
                    auto& mapping = model->getMidiManager().getMapping();

                    if (random() % 2 == 0)
                        mapping.keyPressed (id, random() % 2 == 0);
                    else
                        mapping.controllerValueChanged (id, static_cast<std::uint8_t> (random() % 128));

                    break;
                }

                case 0:  lane.setShuffle (static_cast<std::uint8_t> (random() % 101), true); break;
                case 1:  lane.setQuantization (static_cast<KSNoteLength> (random() % 14), true); break;
                case 2:  lane.setMotion (static_cast<KSMotion> (random() % 3), true); break;
                case 3:  lane.setGategridBlockActive (block, random() % 2 == 0, false, true, true); break;
                case 4:  lane.generatePattern (KSMode::pitch); break;
                case 5:  lane.setTemporarilyRandom (random() % 2 == 0, true); break;
                case 6:  lane.setMute (random() % 2 == 0, true); break;
                case 7:  lane.getDice().setPitchRange (static_cast<int> (random() % 60), static_cast<int> (60 + random() % 60)); break;
                case 8:  model->setGategridInfinityState (static_cast<KSInfinityMode> (random() % 3), 1, random() % 2 == 0); break;
                case 9:  model->setRiffInfinityState (KSInfinityMode::infinity, 1, random() % 2 == 0); break;
                case 10: lane.setVolumeInfinityActive (random() % 2 == 0); break;
                default: model->randomizeGategridBlocksForSelected(); break;
            }
        }

        KSPlayhead playhead;
        std::unique_ptr<KSManager> model;
        std::array<juce::MidiBuffer, KSManager::numSequencers> laneBuffers;
        std::atomic<int> hostStateUpdates { 0 };
    };

    /** Progress counters of the three driving threads, watched by the watchdog. */
    struct Progress
    {
        std::atomic<std::uint64_t> audio { 0 }, host { 0 }, message { 0 };
    };

    /** Prints every thread's stack of this process and ends it with a failure. */
    [[noreturn]] void reportHang (const char* stuck)
    {
        std::fprintf (stderr, "\n== stress: the %s thread made no progress; thread stacks follow\n", stuck);
        std::fflush (stderr);

        const auto command = "gdb -batch -nx -p " + std::to_string (::getpid())
                             + " -ex 'set pagination off' -ex 'thread apply all bt' 1>&2";
        [[maybe_unused]] const auto result = std::system (command.c_str());

        std::fprintf (stderr, "== stress: FAILED (hang)\n");
        std::_Exit (3);
    }

    /** One edit of the message thread. */
    void runMessageEdit (StressProcessor& processor, std::mt19937& random, juce::MemoryBlock& savedState)
    {
        auto& model = processor.getModel();
        const auto laneIndex = static_cast<std::uint8_t> (random() % KSManager::numSequencers);
        auto& lane = *model.getSequencer (laneIndex);
        const auto block = static_cast<std::uint8_t> (random() % 16);
        const auto step = static_cast<std::uint8_t> (random() % 32);

        switch (random() % 16)
        {
            case 0:  lane.setGategridBlockActive (block, random() % 2 == 0, false, true, true); break;
            case 1:  lane.appendNote (step, static_cast<std::uint8_t> (1 + random() % 4), static_cast<std::uint8_t> (40 + random() % 40), false, false, true); break;
            case 2:  lane.insertNote (step, static_cast<std::uint8_t> (40 + random() % 40), true); break;
            case 3:  model.swapGategridBlocks (laneIndex, block, static_cast<std::uint8_t> (random() % 6), static_cast<std::uint8_t> (random() % 16)); break;
            case 4:  model.copyGategridBlocks (laneIndex, block, static_cast<std::uint8_t> (random() % 6), static_cast<std::uint8_t> (random() % 16)); break;
            case 5:  model.setNumGategridBlocks (static_cast<std::uint8_t> (1 + random() % 16)); break;
            case 6:  model.setGategridPlayMode (random() % 3 == 0 ? KSManager::GategridMode::poly : KSManager::GategridMode::mono); break;
            case 7:
            {
                const KSActionManager::ScopedAction action (model.getActionManager());
                lane.generatePattern (KSMode::all);
                break;
            }
            case 8:  model.getActionManager().undo(); break;
            case 9:  model.getActionManager().redo(); break;
            case 10: processor.getStateInformation (savedState); break;
            case 11:
                if (savedState.getSize() > 0)
                    processor.setStateInformation (savedState.getData(), (int) savedState.getSize());
                break;
            case 12: lane.setKey (static_cast<std::uint8_t> (random() % 12)); break;
            case 13: lane.clearNotes(); break;
            case 14: model.shiftGategridBlocksForSelected (random() % 2 == 0 ? 1 : -1); break;
            default: model.setStyleName (random() % 2 == 0 ? "Pulse" : "Hybrid"); break;
        }
    }

    int runStress (double seconds)
    {
        StressProcessor processor;
        auto& model = processor.getModel();
        auto& playhead = processor.getPlayhead();

        playhead.sampleRate = 48000.0;
        playhead.setTempo (140.0, false);
        playhead.setPlaying (true, false);

        Progress progress;
        std::atomic<bool> stop { false };
        std::atomic<bool> hostFinished { false };
        const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (seconds));

        std::thread watchdog ([&]
        {
            juce::Thread::setCurrentThreadName ("watchdog");

            // A generous limit: under ThreadSanitizer one state load takes far longer than
            // a block.
            constexpr auto limit = std::chrono::seconds (20);
            std::uint64_t last[3] {};
            Clock::time_point since[3] { Clock::now(), Clock::now(), Clock::now() };
            const char* names[3] { "audio", "host", "message" };

            while (! stop.load())
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (200));
                const std::uint64_t now[3] { progress.audio.load(), progress.host.load(), progress.message.load() };

                for (int i = 0; i < 3; ++i)
                {
                    if (now[i] != last[i])
                    {
                        last[i] = now[i];
                        since[i] = Clock::now();
                    }
                    else if (! stop.load() && Clock::now() - since[i] > limit)
                    {
                        reportHang (names[i]);
                    }
                }
            }
        });

        std::thread audio ([&]
        {
            juce::Thread::setCurrentThreadName ("audio");
            std::mt19937 random (1);

            while (! stop.load())
            {
                processor.renderBlock (random);
                progress.audio.fetch_add (1);
                std::this_thread::yield();
            }
        });

        std::thread host ([&]
        {
            juce::Thread::setCurrentThreadName ("host");
            std::mt19937 random (2);
            std::uniform_real_distribution<float> value (0.0f, 1.0f);
            const auto& parameters = processor.getParameters();
            juce::MemoryBlock hostState;

            while (! stop.load())
            {
                auto* parameter = parameters[(int) (random() % (unsigned) parameters.size())];

                // Hosts save and restore the state on threads of their own too.
                if (random() % 1000 == 0)
                {
                    processor.getStateInformation (hostState);
                }
                else if (random() % 2000 == 0 && hostState.getSize() > 0)
                {
                    processor.setStateInformation (hostState.getData(), (int) hostState.getSize());
                }
                else if (random() % 3 == 0)
                    parameter->setValue (value (random));
                else
                    [[maybe_unused]] const auto text = parameter->getText (parameter->getValue(), 16);

                progress.host.fetch_add (1);
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }

            hostFinished = true;
        });

        // This is the message thread: it edits and delivers what the others posted.
        std::mt19937 random (3);
        juce::MemoryBlock savedState;
        long edits = 0;

        while (Clock::now() < end)
        {
            runMessageEdit (processor, random, savedState);
            ++edits;
            progress.message.fetch_add (1);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }

        stop = true;
        audio.join();

        // A state save on the host thread hands part of its work to the message thread and
        // waits for it, so this thread keeps delivering until the host thread is done.
        while (! hostFinished.load())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        host.join();
        watchdog.join();

        // Whatever is still posted or deferred is delivered while the model exists; generated
        // remixes arrive up to 23 x 15 ms after their generation.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        model.runDeferredLaneWork();

        std::printf ("== stress: %.0f s, %llu blocks, %llu parameter calls, %ld edits\n", seconds,
                     (unsigned long long) progress.audio.load(), (unsigned long long) progress.host.load(), edits);
        return 0;
    }
}

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 5.0;

    // The process-wide storage goes to a fresh temporary folder, as in the test executables.
    const auto storageRoot = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getChildFile ("ostrel-stress-storage-" + juce::String ((int) ::getpid()));

    if (! storageRoot.createDirectory().wasOk()
        || ::setenv ("OSTREL_STORAGE_ROOT", storageRoot.getFullPathName().toRawUTF8(), 1) != 0)
        return 2;

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        result = runStress (seconds > 0.0 ? seconds : 5.0);
    }

    storageRoot.deleteRecursively();
    return result;
}
