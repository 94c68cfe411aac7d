/*
 * Pins down the table of MIDI commands: its ids, row order, note flags, labels, and the lane and
 * mode derived from an id. Saved bindings refer to commands by id, so a changed hash or identifier
 * would break them without a compile error. Most checks find a row by its identifier through the
 * same lookup functions the program uses, while the order test reads the table by position.
 */
#include "midi/KSMidiCommands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
    // An unknown identifier is reported as a failure, but EXPECT does not leave the function. The
    // index is therefore clamped to the last row, so the reference returned always points into the
    // table.
    const KSMidiCommand& row (const char* identifier)
    {
        const auto index = findMidiCommandRow (findMidiCommandId (identifier));
        EXPECT_LT (index, numMidiCommands) << identifier;
        return midiCommandList[std::min (index, numMidiCommands - 1)];
    }
}

TEST (KSMidiCommandList, everyIdIsTheHashOfItsIdentifierAndAllAreDistinct)
{
    std::set<KSMidiCommandId> ids;
    std::set<std::string> identifiers;

    for (const auto& command : midiCommandList)
    {
        // This holds for any hash that both sides share, so the two fixed values at the end of the
        // test pin the function itself.
        EXPECT_EQ (command.id, makeMidiCommandId (command.identifier)) << command.identifier;
        // A command whose hash fell on the reserved value could not be told from no command.
        EXPECT_NE (command.id, noMidiCommand) << command.identifier;
        ids.insert (command.id);
        identifiers.insert (command.identifier);
    }

    // A repeated entry would collapse in its set and leave fewer than 220.
    EXPECT_EQ (ids.size(), 220u);
    EXPECT_EQ (identifiers.size(), 220u);

    // Published values, which stored bindings and host parameters carry.
    EXPECT_EQ (midiCommandIdOf ("trigger-mode"), 0x0a24e631u);
    EXPECT_EQ (midiCommandIdOf ("riff-1-solo"), 0xa2c1d7b2u);
}

TEST (KSMidiCommandList, theRowsComeInTheirFixedOrderWithTheirNoteFlags)
{
    // The positions checked are the first and last rows and both sides of the block of lane
    // commands, 64/65 and 136/137. A row added or removed before row 219 moves at least one of
    // them.
    EXPECT_STREQ (midiCommandList[0].identifier, "trigger-mode");
    EXPECT_STREQ (midiCommandList[64].identifier, "all-sequencers-mode");
    EXPECT_STREQ (midiCommandList[65].identifier, "riff-1-select");
    EXPECT_STREQ (midiCommandList[71].identifier, "riff-1-solo");
    EXPECT_STREQ (midiCommandList[136].identifier, "riff-6-clear");
    EXPECT_STREQ (midiCommandList[137].identifier, "transpose-up");
    EXPECT_STREQ (midiCommandList[219].identifier, "synth-volume");

    int keyMappable = 0;

    for (const auto& command : midiCommandList)
        keyMappable += command.keyMappable ? 1 : 0;

    // With 220 rows this leaves 65 for controllers only. The total catches a flag changed on a row
    // not named below; the named rows catch two opposite changes that would cancel out.
    EXPECT_EQ (keyMappable, 155);

    // Controller-only rows, and their neighbours that a note may trigger.
    for (const auto* id : { "trigger-mode", "infinity-counter", "mode-pitch-complexity", "mode-bend-range-end",
                            "riff-4-octave", "gategrid-division", "synth-volume" })
        EXPECT_FALSE (row (id).keyMappable) << id;

    for (const auto* id : { "global-dice", "infinity-active", "mode-duration-staccato-all", "mode-duration-legato-all",
                            "riff-4-clear", "gategrid-mono", "instant-random", "open-instrument-ui" })
        EXPECT_TRUE (row (id).keyMappable) << id;
}

TEST (KSMidiCommandList, labelsAreSpelledExactlyAsShown)
{
    // Labels do not follow from identifiers by one rule: "mode-pitch-complexity" shows only
    // "Complexity", and "riff-4-speed-half" puts the riff last. They are compared character by
    // character, so a change of case, spacing or spelling in the table fails here.
    const std::pair<const char*, const char*> cases[] = {
        { "trigger-mode", "Trigger Mode" },
        { "fit-to-scale", "Fit To Scale" },
        { "overlay-pitch-infinity-dec", "Overlay Pitch Infinity Dec" },
        { "mode-pitch", "Mode: Pitch" },
        { "mode-bend-enable", "Enable Bend" },
        { "mode-pitch-complexity", "Complexity" },
        { "mode-duration-staccato-all", "Staccato All Notes" },
        { "mode-bend-range-end", "Bend Range End" },
        { "riff-2-select", "Select Riff 2" },
        { "riff-2-solo", "Solo Riff 2" },
        { "riff-2-mute", "Mute Riff 2" },
        { "riff-2-link", "Link Riff 2" },
        { "riff-4-speed-half", "Speed 0.5x Riff 4" },
        { "riff-1-speed-double", "Speed 2x Riff 1" },
        { "riff-6-clear", "Clear Riff 6" },
        { "shift-right", "Shuft Right" },
        { "remixes-quantize", "Qantize Remixes" },
        { "edit-seq", "Edit Sequencer" },
        { "gategrid-random", "Gategrid Randomize" },
        { "overlay-volume-inc", "Overlay Volume +" },
        { "overlay-volume-dec", "Overlay Volume -" },
        { "overlay-fit-scale", "Overlay Fit to Scale" },
        { "open-instrument-ui", "Open Instrument UI" },
        { "synth-volume", "Synth Volume" },
    };

    for (const auto& [identifier, label] : cases)
        EXPECT_STREQ (row (identifier).displayName, label) << identifier;
}

TEST (KSMidiCommandList, laneAndModeOfACommand)
{
    // The lane is the riff number less one, so riff-6 gives 5. Commands without a lane give 0, the
    // same as riff 1, so the result alone does not tell whether a command belongs to a lane.
    const std::pair<const char*, int> lanes[] = {
        { "riff-6-clear", 5 }, { "riff-1-select", 0 }, { "riff-3-speed-half", 2 }, { "riff-2-octave", 1 },
        { "transpose-up", 0 }, { "mode-bend", 0 },
    };

    for (const auto& [identifier, lane] : lanes)
        EXPECT_EQ (toRiffIndex (findMidiCommandId (identifier)), lane) << identifier;

    // Pitch is also the fallback: riff-6-clear and mode-density-range-end both give it, while
    // mode-density-randomize gives density.
    const std::pair<const char*, KSMode> modes[] = {
        { "mode-bend-reset", KSMode::bend }, { "mode-duration", KSMode::duration },
        { "mode-volume-enable", KSMode::volume }, { "mode-density-randomize", KSMode::density },
        { "mode-pitch", KSMode::pitch }, { "mode-density-range-end", KSMode::pitch }, { "riff-6-clear", KSMode::pitch },
    };

    for (const auto& [identifier, mode] : modes)
        EXPECT_EQ (toMode (findMidiCommandId (identifier)), mode) << identifier;

    // Ids that match no row take the same fallbacks, lane 0 and pitch, and do not fail.
    EXPECT_EQ (toRiffIndex (noMidiCommand), 0);
    EXPECT_EQ (toMode (0x12345678u), KSMode::pitch);
}
