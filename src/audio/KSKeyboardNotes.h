#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

/** The notes held on a juce::MidiKeyboardState, readable on any thread without the state's
    lock.

    It registers with the state once it is whole (in its constructor) and unregisters first
    thing in its destructor; it is final, so nothing is still being built or already torn
    down around the listener the state calls. The state calls it on whatever thread changes
    the state (the audio thread's processNextMidiBuffer, the message thread's noteOn and
    noteOff), inside the state's lock; it only stores atomics there, and never allocates.

    Build it with the state, before any thread plays notes on it (it starts with none on),
    and destroy it after the last thread has stopped using the state, as the state's owner
    does. The on-screen keyboards read their keys from it instead of registering with the
    state themselves, so an editor can be opened and closed while audio runs.
*/
class KSKeyboardNotes final : private juce::MidiKeyboardState::Listener
{
public:
    explicit KSKeyboardNotes (juce::MidiKeyboardState& stateToWatch);
    ~KSKeyboardNotes() override;

    /** The watched state (to play notes on). */
    juce::MidiKeyboardState& getState() const noexcept  { return state; }

    /** The channels on which note (0-127) is on, bit 0 for channel 1; 0 for other notes. */
    std::uint16_t getChannels (int note) const noexcept;

    /** Counts every change of the state's notes: a reader that sees the same count as
        before may skip reading the notes again.
    */
    std::uint32_t getChangeCount() const noexcept  { return changes.load (std::memory_order_acquire); }

private:
    void handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float) override;
    void handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float) override;

    juce::MidiKeyboardState& state;
    std::array<std::atomic<std::uint16_t>, 128> channels {};
    std::atomic<std::uint32_t> changes { 0 };

    JUCE_DECLARE_NON_COPYABLE (KSKeyboardNotes)
};
