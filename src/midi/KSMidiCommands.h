#pragma once

#include "model/sequencer/KSMidiCommandList.h"
#include "model/sequencer/KSSequencerTypes.h"

#include <cstdint>

/** What the command execution reads of a command id: the lane of the lane commands and the
    mode of the mode commands. Both are total functions of the id, worked out from the
    command list at compile time. Any thread.
*/
namespace KSMidiCommands
{
    /** The first row of the 72 lane commands ("riff-1-select" ... "riff-6-clear"): twelve
        blocks of six, lanes 1-6 within a block.
    */
    inline constexpr std::size_t firstLaneCommandRow = 65;
    inline constexpr std::size_t numLaneCommands = 72;

    /** The first row of the 20 mode commands ("mode-pitch" ... "mode-bend-enable"): four
        commands for each mode, pitch first.
    */
    inline constexpr std::size_t firstModeCommandRow = 7;
    inline constexpr std::size_t numModeCommands = 20;

    static_assert (std::string_view (midiCommandList[firstLaneCommandRow].identifier) == "riff-1-select"
                   && std::string_view (midiCommandList[firstLaneCommandRow + numLaneCommands - 1].identifier) == "riff-6-clear");
    static_assert (std::string_view (midiCommandList[firstModeCommandRow].identifier) == "mode-pitch"
                   && std::string_view (midiCommandList[firstModeCommandRow + numModeCommands - 1].identifier) == "mode-bend-enable");
}

/** The lane index 0-5 of a lane command (the lane number minus 1); 0 for every other id. */
constexpr std::uint8_t toRiffIndex (KSMidiCommandId id) noexcept
{
    const auto row = findMidiCommandRow (id);

    if (row < KSMidiCommands::firstLaneCommandRow || row >= KSMidiCommands::firstLaneCommandRow + KSMidiCommands::numLaneCommands)
        return 0;

    return static_cast<std::uint8_t> ((row - KSMidiCommands::firstLaneCommandRow) % 6);
}

/** The mode named by a mode command (pitch 0, duration 1, volume 2, density 3, bend 4); mode 0
    for every other id, the mode parameters included.
*/
constexpr KSMode toMode (KSMidiCommandId id) noexcept
{
    const auto row = findMidiCommandRow (id);

    if (row < KSMidiCommands::firstModeCommandRow || row >= KSMidiCommands::firstModeCommandRow + KSMidiCommands::numModeCommands)
        return static_cast<KSMode> (0);

    return static_cast<KSMode> ((row - KSMidiCommands::firstModeCommandRow) / 4);
}
