#pragma once

#include "model/sequencer/KSScaleType.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>

/** Tables and constants shared by the sequencer model and everything above it.
    The tables are built by static initialisers and only read afterwards, so any thread may
    read them; they must not be read from another translation unit's static initialiser.
*/
namespace KSGlobal
{
    /** The number of factory scale types; user scale ids start above it. */
    inline constexpr std::uint16_t numFactoryScales = 67;

    /** The 67 factory scale types in id order: entry i has id i + 1. */
    extern const std::array<KSScaleType, numFactoryScales> factoryScales;

    /** The factory scale with this id, or nullptr when the id is not 1-67. */
    const KSScaleType* findFactoryScale (std::uint16_t id) noexcept;

    /** Key (C) and scale type ("Minor") of a new lane. */
    inline constexpr std::uint8_t defaultScaleKey = 0;
    inline constexpr std::uint16_t defaultScaleType = 4;

    /** Whole notes per note, indexed by a lane's quantisation (KSNoteLength, 0-13):
        "4/1", "2/1", "1/1", "1/2", "1/2T", "1/4", "1/4T", "1/8", "1/8T", "1/16", "1/16T",
        "1/32", "1/32T", "1/64".
    */
    inline constexpr std::size_t numNoteLengths = 14;
    inline constexpr std::array<double, numNoteLengths> noteFactors {
        4.0, 2.0, 1.0, 1.0 / 2.0, 1.0 / 3.0, 1.0 / 4.0, 1.0 / 6.0, 1.0 / 8.0,
        1.0 / 12.0, 1.0 / 16.0, 1.0 / 24.0, 1.0 / 32.0, 1.0 / 48.0, 1.0 / 64.0
    };

    /** One bend curve. The curve maps t in 0..1 to 0..1, where 0.5 is no bend, 0 the full
        amount down and 1 the full amount up; lowest and highest bound the curve's values.
        A per-step curve restarts in every step instead of spanning the bend's length.
    */
    struct BendShape
    {
        float (*curve) (float t) noexcept;
        float lowest;
        float highest;
        bool perStep;
    };

    /** The 13 bend shapes that KSBend::shapeIndex selects. */
    inline constexpr std::size_t numBendShapes = 13;
    extern const std::array<BendShape, numBendShapes> bendShapes;

    /** The instrument track's master gain of a new model (linear). */
    inline constexpr float defaultTrackGain = 0.75f;

    /** The version of the state the program writes (the binary object format); version 1
        was XML. Stored as the unsigned 8-bit property "stateVersion".
    */
    inline constexpr std::uint8_t stateVersion = 2;

    /** The XML root elements and the pack file extension, the same in every deliverable.
        The three tags are "kestrova.ostrel4" followed by "_Preset", "_PresetLibrary" and "_Pack".
    */
    /** The root element of a preset stored as an XML document (its attributes "s0" to "s5"
        name the lanes' sample files); the pack export reads it. */
    inline constexpr const char* presetXmlTag = "kestrova.ostrel4_Preset";
    /** The root element of the preset library file "library.ksx". */
    inline constexpr const char* presetLibraryXmlTag = "kestrova.ostrel4_PresetLibrary";
    /** The root element of a pack's manifest. */
    inline constexpr const char* packXmlTag = "kestrova.ostrel4_Pack";
    /** The extension of pack files, without the dot (file choosers filter with "*." + it). */
    inline constexpr const char* packFileExtension = "ospack";

    /** A new dice's settings, which the dice state reader also gives a setting the stored
        dice object lacks. Ranges include both ends.
    */
    inline constexpr juce::Range<int> defaultDicePitchRange { 48, 84 };
    inline constexpr juce::Range<int> defaultDiceVolumeRange { 60, 127 };
    inline constexpr juce::Range<int> defaultDiceDensityRange { 1, 4 };
    inline constexpr juce::Range<int> defaultDiceBendRange { 1, 3 };
    inline constexpr bool defaultDicePitchRangeLocked = false;
    inline constexpr bool defaultDiceVolumeRangeUseFull = false;
    inline constexpr std::uint8_t defaultComplexity = 40;
    inline constexpr std::uint8_t defaultRootNotesPercent = 35;
    inline constexpr std::uint8_t defaultRootGhostFillPercent = 0;
    inline constexpr std::uint8_t defaultNoteLengthPercent = 50;
    inline constexpr bool defaultRepeatNotes = true;
    inline constexpr std::uint8_t defaultStaccatoStepsPercent = 50;
    inline constexpr std::uint8_t defaultLegatoStepsPercent = 50;
    inline constexpr std::uint8_t defaultDensityStepsPercent = 0;
    inline constexpr std::uint8_t defaultBendStepsPercent = 0;
}
