#pragma once

#include "audio/KSPlayhead.h"
#include "model/KSManager.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace managertest
{
    /** The processor as the playhead sees it. */
    class PlayheadOwner : public KSPlayhead::Owner
    {
    public:
        const juce::CriticalSection& getPlayheadLock() const noexcept override  { return callbackLock; }
        std::uint8_t getSequencerMode() const noexcept override                 { return 0; }

        juce::CriticalSection callbackLock;
    };

    /** The processor as the model sees it: counts the host-state updates. */
    class ModelOwner : public KSManager::Owner
    {
    public:
        explicit ModelOwner (const juce::CriticalSection& lock) : callbackLock (lock) {}

        const juce::CriticalSection& getCallbackLock() const noexcept override  { return callbackLock; }
        void markHostStateChanged() override                                    { ++hostStateUpdates; }

        const juce::CriticalSection& callbackLock;
        std::atomic<int> hostStateUpdates { 0 };
    };

    /** Records every model notification as text, in arrival order: "allModeChanged(false)". */
    class RecordingListener : public KSManager::Listener
    {
    public:
        void selectedRiffChanged (std::uint8_t lane) override      { add ("selectedRiffChanged", (int) lane); }
        void selectionChanged (std::uint8_t mask) override         { add ("selectionChanged", (int) mask); }
        void lockKeyScaleChanged (bool locked) override            { add ("lockKeyScaleChanged", locked); }
        void lockModeChanged (KSLockMode mode) override            { add ("lockModeChanged", (int) mode); }
        void allModeChanged (bool allMode) override                { add ("allModeChanged", allMode); }
        void editorSizeChanged (int width, int height) override    { events.push_back ("editorSizeChanged(" + std::to_string (width) + "," + std::to_string (height) + ")"); }
        void diceModeChanged (KSDiceMode mode) override            { add ("diceModeChanged", (int) mode); }
        void gategridModeChanged (KSManager::GategridMode mode) override                   { add ("gategridModeChanged", (int) mode); }
        void gategridComplexityChanged (KSManager::GategridComplexity complexity) override { add ("gategridComplexityChanged", (int) complexity); }
        void notePatternChanged() override                         { events.push_back ("notePatternChanged"); }
        void instrumentUIInvoked() override                        { events.push_back ("instrumentUIInvoked"); }

        std::vector<std::string> take()
        {
            auto taken = std::move (events);
            events.clear();
            return taken;
        }

        std::vector<std::string> events;

    private:
        void add (const char* name, int value)   { events.push_back (std::string (name) + "(" + std::to_string (value) + ")"); }
        void add (const char* name, bool value)  { events.push_back (std::string (name) + (value ? "(true)" : "(false)")); }
    };

    /** A model with its playhead and processor side, and a listener registered after
        construction.
    */
    class Rig
    {
    public:
        Rig()
            : playhead (playheadOwner, true)
            , owner (playheadOwner.callbackLock)
            , model (std::make_unique<KSManager> (&owner, playhead, createEmptyMidiDevices()))
        {
            model->addListener (&listener);
            owner.hostStateUpdates = 0;
        }

        ~Rig()
        {
            if (model != nullptr)
                model->removeListener (&listener);
        }

        KSSequencer& lane (int index)  { return *model->getSequencer (static_cast<std::uint8_t> (index)); }

        /** Bit i set when lane i's selected flag is set. */
        int selectedFlags()
        {
            int flags = 0;

            for (int i = 0; i < KSManager::numSequencers; ++i)
                if (lane (i).isSelected())
                    flags |= 1 << i;

            return flags;
        }

        PlayheadOwner playheadOwner;
        KSPlayhead playhead;
        ModelOwner owner;
        std::unique_ptr<KSManager> model;
        RecordingListener listener;
    };

    /** Holds a lock on a thread of its own, as the audio thread holds a lane's while it
        renders, from construction until release() (or destruction). Gives up after thirty
        seconds, so that a test whose code waits for the lock fails instead of hanging (long
        enough that a sanitizer run on a busy machine never gives up early).
    */
    class LockHolder
    {
    public:
        explicit LockHolder (const KSRecursiveLock& lock)
            : thread ([this, &lock]
                      {
                          const KSRecursiveLock::ScopedLockType sl (lock);
                          holding = true;

                          for (int i = 0; i < 3000 && ! released.load(); ++i)
                              std::this_thread::sleep_for (std::chrono::milliseconds (10));

                          holding = false;
                      })
        {
            while (! holding.load() && ! released.load())
                std::this_thread::yield();
        }

        ~LockHolder()  { release(); }

        /** Still holding: nothing has waited for the lock until it gave up. */
        bool isHolding() const noexcept  { return holding.load(); }

        void release()
        {
            released = true;

            if (thread.joinable())
                thread.join();
        }

    private:
        std::atomic<bool> holding { false };
        std::atomic<bool> released { false };
        std::thread thread;
    };
}
