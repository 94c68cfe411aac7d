/*
 * Keeps one channel mask per note: the state's callbacks set and clear bits, then bump a counter
 * that tells readers to look again.
 */
#include "audio/KSKeyboardNotes.h"

namespace
{
    std::uint16_t channelBit (int midiChannel) noexcept
    {
        // Channel 1 gives 0x0001, 16 gives 0x8000; others give 0, which alters no mask.
        return juce::isPositiveAndBelow (midiChannel - 1, 16) ? static_cast<std::uint16_t> (1u << (midiChannel - 1)) : 0;
    }
}

KSKeyboardNotes::KSKeyboardNotes (juce::MidiKeyboardState& stateToWatch)
    : state (stateToWatch)
{
    state.addListener (this);
}

KSKeyboardNotes::~KSKeyboardNotes()
{
    state.removeListener (this);
}

std::uint16_t KSKeyboardNotes::getChannels (int note) const noexcept
{
    return juce::isPositiveAndBelow (note, 128) ? channels[(std::size_t) note].load (std::memory_order_relaxed) : 0;
}

void KSKeyboardNotes::handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float)
{
    if (! juce::isPositiveAndBelow (midiNoteNumber, 128))
        return;

    channels[(std::size_t) midiNoteNumber].fetch_or (channelBit (midiChannel), std::memory_order_relaxed);
    // Released after the mask, so a reader that acquires this count also sees the new bits.
    changes.fetch_add (1, std::memory_order_release);
}

void KSKeyboardNotes::handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float)
{
    if (! juce::isPositiveAndBelow (midiNoteNumber, 128))
        return;

    // Channel 1's release turns 0x0005 into 0x0004: the note stays held on channel 3.
    channels[(std::size_t) midiNoteNumber].fetch_and (static_cast<std::uint16_t> (~channelBit (midiChannel)), std::memory_order_relaxed);
    changes.fetch_add (1, std::memory_order_release);
}
