#pragma once

#include "plugin/clap/KSClapAbi.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

//==============================================================================
/** The processor's parameters as a CLAP host sees them, and the changes the processor makes
    on its own (model to host) waiting to be sent.

    Ids: a parameter with a string id (juce::AudioProcessorParameterWithID) gets a 31-bit
    FNV-1a hash of that id; any other parameter gets its index, which is stable because the
    processor registers its parameters in one fixed order. A hash that collides with an
    earlier id falls back to the first free number above it, so ids are unique.

    Values: a parameter with 2 to 2^20 steps (getNumSteps) is a stepped CLAP parameter whose value
    is the step number (0 .. steps - 1); every other parameter is a continuous one from 0 to 1
    (JUCE's normalised value).

    Threads: built on the main thread before the processor is used; afterwards every member is
    read-only except the pending-change flags, which any thread may set (noteValueChanged,
    noteGestureBegin/End, all lock-free and allocation-free) and one thread at a time drains
    (the host's audio thread in process, or its main thread in flush).
*/
class KSClapParameters
{
public:
    explicit KSClapParameters (juce::AudioProcessor& processor);

    uint32_t count() const noexcept { return static_cast<uint32_t> (entries.size()); }

    /** The index of a parameter id, or -1. Allocation-free. */
    int indexOf (clap_id id) const noexcept;

    /** The parameter named by an event: its cookie when set, otherwise its id. */
    int indexOf (const clap_event_param_value_t& event) const noexcept;

    bool getInfo (uint32_t index, clap_param_info_t& info) const;

    clap_id getId (int index) const noexcept { return entries[(size_t) index].id; }
    juce::AudioProcessorParameter& getParameter (int index) const noexcept { return *entries[(size_t) index].parameter; }

    /** Conversions between the CLAP value and JUCE's normalised value; out-of-range values
        are clamped. */
    double toClap (int index, float normalised) const noexcept;
    float toNormalised (int index, double clapValue) const noexcept;

    /** The text of a CLAP value, with the parameter's unit label when it has one. */
    juce::String valueToText (int index, double clapValue) const;
    /** The CLAP value of a text, or false when the text means nothing for the parameter. */
    bool textToValue (int index, const juce::String& text, double& clapValue) const;

    //==============================================================================
    /** Applies a host value to the parameter and tells the parameter's own listeners, but
        not the wrapper's change queue (so a host change is not sent back to the host).
        Called on the audio thread in process, or on the main thread in flush. */
    void applyHostValue (int index, double clapValue);

    /** Returns true while the current thread applies a host value. */
    static bool isApplyingHostValue() noexcept;

    //==============================================================================
    // Model-to-host changes. Any thread; lock-free, allocation-free.
    void noteValueChanged (int index, float normalised) noexcept;
    void noteGestureBegin (int index) noexcept;
    void noteGestureEnd (int index) noexcept;
    bool hasPendingChanges() const noexcept { return anyPending.load (std::memory_order_acquire); }

    /** Pushes every pending change as gesture-begin, value and gesture-end events at the
        given time. The host's view of a parameter's gesture follows the processor's: a
        gesture the host has open is ended before a new one begins, a gesture still open in
        the processor stays open, and a value goes inside the gesture when there is one, so
        the host never sees a begin while a gesture is open, nor an end without its begin,
        however the changes of other threads fall between the calls. Stops at the first event
        the host refuses; that parameter and those after it stay pending. Allocation-free.
        Called by one thread at a time (process, or flush). */
    void sendPendingChanges (const clap_output_events_t& out, uint32_t time) noexcept;

private:
    struct Entry
    {
        juce::AudioProcessorParameter* parameter = nullptr;
        clap_id id = 0;
        int steps = 0; // 0 for a continuous parameter
    };

    enum PendingFlags : uint8_t
    {
        pendingBegin = 1,
        pendingValue = 2,
        pendingEnd = 4,
    };

    struct Pending
    {
        std::atomic<uint8_t> flags { 0 };
        std::atomic<float> value { 0.0f };
        /** Whether the processor's gesture is open (written by noteGestureBegin/End). */
        std::atomic<bool> processorOpen { false };
        /** Whether the host was sent a begin without its end yet (the sending thread's). */
        bool hostOpen = false;
    };

    void markPending (int index, uint8_t flag) noexcept;

    std::vector<Entry> entries;
    std::vector<std::pair<clap_id, int>> idToIndex; // sorted by id
    std::unique_ptr<Pending[]> pending;
    std::atomic<bool> anyPending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSClapParameters)
};
