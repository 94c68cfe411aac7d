#pragma once

// The stress test's instrument thread: while the audio thread renders, it loads the project's
// VST3 test instrument into the processor's instrument track, replaces it with a fresh
// instance, and removes it again for a built-in instrument, as a user choosing instruments in
// the editor would. The track creates and deletes plug-in instances on
// the message thread only, so these calls hand themselves over there; the stress test's message
// thread runs them between its own edits (and its state loads and the host thread's bring
// the instrument back or take it away too). Each choice waits until the previous one is in
// place, and then one to three times as long as that one took.
//
// A listener on the track counts what the changes did and how long the longest one held the
// track (the audio thread meanwhile skips its blocks: it only ever tries the track's lock).
//
// Use (the stress executable is built with OSTREL_TEST_VST3_BUNDLE):
//
//     KSInstrumentStressThread instruments (track, description);   // on the message thread
//     instruments.startThread();
//     ...
//     instruments.stopThread (10000);   // then deliver what it posted while the track exists
//     // instruments.getLoads() > 0, instruments.getFailures() == 0

#include "audio/KSAudioTrackManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>

class KSInstrumentStressThread final : public juce::Thread, private KSAudioTrackManager::Listener
{
public:
    KSInstrumentStressThread (KSAudioTrackManager& trackToChange, juce::PluginDescription instrumentToHost)
        : juce::Thread ("stress instrument"), track (trackToChange), description (std::move (instrumentToHost))
    {
        track.addListener (this);
    }

    /** Message thread, after stopThread and while the track exists. */
    ~KSInstrumentStressThread() override
    {
        stopThread (10000);
        track.removeListener (this);
    }

    int getLoads() const noexcept         { return loads.load(); }
    int getReplacements() const noexcept  { return replacements.load(); }
    int getRemovals() const noexcept      { return removals.load(); }
    int getFailures() const noexcept      { return failures.load(); }
    /** The longest time from instrumentAboutToChange to instrumentChanged, in microseconds. */
    long getLongestChangeMicroseconds() const noexcept  { return longestChange.load(); }

    void run() override
    {
        using Instrument = KSAudioTrackManager::InternalInstrument;
        std::mt19937 random (5);

        while (! threadShouldExit())
        {
            // Two in three choices host the fixture: a load when a built-in instrument plays,
            // a replacement when the fixture is hosted already.
            applied.reset();

            if (random() % 3 != 0)
                track.setInstrumentPlugin (description);
            else
                track.setInternalInstrument (static_cast<Instrument> (1 + random() % 4));

            // The next choice comes once this one is in place, as a user's would: the message
            // thread, which also runs the other threads' work, is never handed a backlog.
            while (! threadShouldExit() && ! applied.wait (100)) {}

            // Then a pause of one to three times what the change took (at least 20 ms), so
            // that the changes take at most half of the message thread's time in any build
            // (a load takes some 40 ms here, ten times that under ThreadSanitizer).
            const auto pause = std::max (20, (int) (lastChange.load() / 1000));
            wait (pause + (int) (random() % (unsigned) (2 * pause)));
        }
    }

private:
    using Clock = std::chrono::steady_clock;

    // Listener calls come on the message thread.
    void instrumentAboutToChange() override
    {
        wasHosted = track.getHostedPlugin() != nullptr;
        changeStarted = Clock::now();
        changing = true;
    }

    void instrumentChanged (const juce::String&) override
    {
        const auto hostedNow = track.getHostedPlugin() != nullptr;

        if (hostedNow)
            ++(wasHosted ? replacements : loads);
        else if (wasHosted)
            ++removals;

        if (changing)
        {
            const auto took = std::chrono::duration_cast<std::chrono::microseconds> (Clock::now() - changeStarted).count();

            lastChange = (long) took;

            if (took > longestChange.load())
                longestChange = (long) took;
        }

        wasHosted = hostedNow;
        changing = false;
        applied.signal();
    }

    void instrumentsFailedToLoad (const juce::StringArray& messages) override
    {
        failures += messages.size();
        changing = false;
        wasHosted = track.getHostedPlugin() != nullptr;
        applied.signal();
    }

    KSAudioTrackManager& track;
    const juce::PluginDescription description;
    bool wasHosted = false, changing = false;
    Clock::time_point changeStarted;
    juce::WaitableEvent applied;
    std::atomic<int> loads { 0 }, replacements { 0 }, removals { 0 }, failures { 0 };
    std::atomic<long> longestChange { 0 }, lastChange { 0 };
};
