#pragma once

#include "generation/Ostrel4Style.h"
#include "model/sequencer/KSSequencerRange.h"

#include <juce_core/juce_core.h>

#include <cstdint>

class KSSequencer;

/** Everything a style engine takes from a lane, in one plain record: the style it was built
    for, the pitch material (root, scale, range), the riff's timing and the style's feel.
    The builder fills it from the lane's dice pitch range, key, scale and step range and the
    style's own values; generation then stores the generation seed in `seed`. The same record
    (seed included), scale and step range always give the same riff.
*/
struct Ostrel4PortableGenerationSettings
{
    juce::String styleName = ostrel4StyleNameString (Ostrel4Style::pulse); ///< canonical name of the style it was built for
    std::int32_t rootNote = 60;         ///< MIDI note of the root
    std::uint16_t scaleId = 4;          ///< the lane's scale type id (1-67 factory, higher user)
    std::int32_t lowNote = 48;          ///< lowest note of the generation range
    std::int32_t highNote = 84;         ///< highest note of the range (not forced above lowNote)
    double lengthBeats = 8.0;           ///< riff length in beats
    double stepBeats = 0.25;            ///< one lane step in beats
    float complexity = 0.55f;
    float density = 0.70f;              ///< share of sounding steps or kept notes, 0-1
    float expression = 0.20f;           ///< slide and ratchet chances; the motif engines' mutation
    float responseAmount = 0.50f;       ///< 0-1
    float movement = 0.16f;             ///< the Pulse case only
    float repetition = 0.55f;           ///< the Pulse case only
    float chordToneBias = 0.72f;        ///< the Pulse case only
    float octaveJumpAmount = 0.45f;     ///< the Pulse case only
    float accentAmount = 0.70f;         ///< 0-1
    float gate = 0.80f;                 ///< 0.05-1.5: note length as a share of its slot
    float phraseResolution = 0.78f;     ///< the Pulse case only
    float swing = 0.0f;                 ///< the Pulse case only
    std::int32_t velocity = 96;         ///< base velocity
    std::int32_t velocityJitter = 12;   ///< 0-64
    std::int32_t accentVelocity = 14;   ///< added on beat steps by the Pulse case
    std::int32_t midiChannel = 1;       ///< channel of the Pulse and motif engines' notes
    bool monophonic = true;
    bool forceFirstStep = true;
    bool resolvePhraseEnd = true;
    bool allowSlides = true;
    bool allowBends = true;
    bool allowGhostNotes = false;
    bool allowRatchets = true;
    std::int32_t seed = 1;              ///< the generation seed (1 until generation sets it)

    bool operator== (const Ostrel4PortableGenerationSettings&) const = default;
};

/** The MIDI note of the key's pitch class (0-11) nearest the middle of the range: the one in
    the octave that holds (low + high) / 2, moved by octaves into the range where it can be
    (for a range narrower than an octave it may end below low), clamped to 0-127.
    Key 0 in 48-84 gives 60, key 9 in 36-60 gives 57, key 11 in 60-64 gives 59.
*/
int centredRootMidiNoteForRange (int key, int low, int high) noexcept;

/** The settings of a style for a lane whose dice pitch range (start, end, taken as they
    are), key, scale type and step range are the given ones (the style taken from styleName
    with toOstrel4Style; Hybrid's own values for Hybrid and unknown names). Pure; any thread.
*/
Ostrel4PortableGenerationSettings buildOstrel4PortableGenerationSettings (const juce::String& styleName,
                                                                          int pitchRangeStart,
                                                                          int pitchRangeEnd,
                                                                          int key,
                                                                          std::uint16_t scaleId,
                                                                          const KSSequencerRange& stepRange);

/** The same from the lane itself: its dice's pitch range, its scale's key and type and its
    step range. Changes nothing; the caller holds the lane lock.
*/
Ostrel4PortableGenerationSettings buildOstrel4PortableGenerationSettings (const KSSequencer& lane,
                                                                          const juce::String& styleName);

/** The same for a style already known, without looking its name up. */
Ostrel4PortableGenerationSettings buildOstrel4PortableGenerationSettings (const KSSequencer& lane, Ostrel4Style style);
