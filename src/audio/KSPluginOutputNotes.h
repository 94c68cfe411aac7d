#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

//==============================================================================
/** The notes each lane has sounding at the plug-in's MIDI output (what the host receives):
    one bit per lane, channel and note number.

    A lane's note-off goes to the host only for a note that lane started there and has not
    ended there since. A lane keeps sounding its note when it stops reaching the output (the
    MIDI manager then queues a note-off for it there; the lane's own note-off still goes to
    its device), so when it is routed back its own note-off would end the note a second time,
    on a channel that another lane may share and sound the same note on by then. A lane that
    is routed in while it holds a note it never started at the output, and every note a panic
    ended, are left alone the same way.

    Audio thread only (processBlock); no allocation beyond what the destination buffer has.
*/
class KSPluginOutputNotes
{
public:
    static constexpr std::size_t numLanes = 6;

    /** Adds the lane's events of samples [0, numSamples) to the host's buffer, leaving out the
        note-offs of notes the lane does not sound there.
    */
    void copyLaneEvents (std::size_t lane, const juce::MidiBuffer& from, int numSamples, juce::MidiBuffer& to) noexcept
    {
        auto& sounding = lanes[lane];

        for (const auto metadata : from)
        {
            if (metadata.samplePosition >= numSamples)
                break;

            const auto* data = metadata.data;
            const auto kind = metadata.numBytes >= 3 ? (data[0] & 0xf0) : 0;

            if (kind == 0x90 || kind == 0x80)
            {
                const auto index = static_cast<std::size_t> ((data[0] & 0x0f) * 128 + (data[1] & 127));
                const auto bit = std::uint64_t { 1 } << (index % 64);
                auto& word = sounding[index / 64];

                if (kind == 0x90 && data[2] > 0)
                {
                    word |= bit;
                    occupied[lane] = true;
                }
                else if ((word & bit) == 0)
                {
                    continue;
                }
                else
                {
                    word &= ~bit;
                }
            }

            to.addEvent (data, metadata.numBytes, metadata.samplePosition);
        }
    }

    /** The lane does not reach the output this block: whatever it sounded there was ended for
        it (the MIDI manager queues those note-offs when the routing changes).
    */
    void laneLeftOutput (std::size_t lane) noexcept
    {
        if (occupied[lane])
        {
            lanes[lane].fill (0);
            occupied[lane] = false;
        }
    }

    /** A panic ended every note on every channel. */
    void clear() noexcept
    {
        for (std::size_t lane = 0; lane < numLanes; ++lane)
            laneLeftOutput (lane);
    }

private:
    std::array<std::array<std::uint64_t, 16 * 128 / 64>, numLanes> lanes {};
    std::array<bool, numLanes> occupied {};
};
