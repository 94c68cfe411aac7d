#pragma once

#include "model/sequencer/KSMidiCommandList.h"

#include <array>
#include <cstddef>
#include <cstdint>

/** The row of a command id in midiCommandList by a hash table made at compile time: a few
    comparisons instead of findMidiCommandRow's walk through up to 220 rows. The mapping asks
    it several times for every binding it writes (a state load writes 220 of them) and for
    every command an incoming message runs. Same answers as findMidiCommandRow; any thread.
*/
namespace KSMidiCommandRows
{
    inline constexpr std::size_t tableSize = 512;   // a power of two, over twice the list
    static_assert (tableSize >= 2 * numMidiCommands && (tableSize & (tableSize - 1)) == 0);

    /** Row + 1 at the slot where a linear probe from the id's low bits finds it; 0 empty. */
    inline constexpr auto table = []
    {
        std::array<std::uint16_t, tableSize> slots {};

        for (std::size_t row = 0; row < numMidiCommands; ++row)
        {
            auto i = static_cast<std::size_t> (midiCommandList[row].id) & (tableSize - 1);

            while (slots[i] != 0)
                i = (i + 1) & (tableSize - 1);

            slots[i] = static_cast<std::uint16_t> (row + 1);
        }

        return slots;
    }();

    /** The row index of a command id, or numMidiCommands when the id is not in the list. */
    constexpr std::size_t rowOf (KSMidiCommandId id) noexcept
    {
        for (auto i = static_cast<std::size_t> (id) & (tableSize - 1);; i = (i + 1) & (tableSize - 1))
        {
            const auto entry = table[i];

            if (entry == 0)
                return numMidiCommands;

            if (midiCommandList[entry - 1u].id == id)
                return entry - 1u;
        }
    }

    constexpr bool findsEveryListedRow() noexcept
    {
        for (std::size_t row = 0; row < numMidiCommands; ++row)
            if (rowOf (midiCommandList[row].id) != row)
                return false;

        return rowOf (noMidiCommand) == numMidiCommands;
    }

    static_assert (findsEveryListedRow());
}
