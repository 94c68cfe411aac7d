#pragma once

#include "model/sequencer/KSMidiCommandId.h"

#include <array>
#include <cstdint>

/** What a lane needs of the central model, the performance keyboard and the MIDI manager.

    The lane layer declares it and the central model implements it, so the lanes reach the
    layers above them only through it. Every lane keeps a reference to its host for its whole
    life; the host outlives its lanes.

    The getters are called on the audio thread while a lane renders (under that lane's lock
    only), so they must not lock, allocate or block; they read fields that change under the
    processor's callback lock or on the audio thread itself. The other methods are called
    from the lanes' setters, on whatever thread the setter runs.
*/
class KSSequencerHost
{
public:
    virtual ~KSSequencerHost() = default;

    //==============================================================================
    /** The flags of the performance keyboard that decide whether a lane may start notes,
        as the performance manager keeps them (written on the audio thread).
    */
    struct KeyboardTriggers
    {
        /** The trigger mode (KSSequencerMode): 0 playback, 1 keyboard; others let nothing play. */
        std::uint8_t sequencerMode = 0;
        /** The riffs feature's all-riffs key and its keys of lanes 0-5 (latched keys count). */
        bool riffAllKey = false;
        std::array<bool, 6> riffLaneKeys {};
        /** The sequencer feature's all key and its keys of lanes 0-5. */
        bool sequencerAllKey = false;
        std::array<bool, 6> sequencerLaneKeys {};
        /** Some remix key is down. */
        bool anyRemixKeyDown = false;
        /** The transport plays in playback mode with no sequencer key down. */
        bool freePlay = false;
    };

    /** The current keyboard flags. Audio thread; called once per rendered segment. */
    virtual KeyboardTriggers getKeyboardTriggers() const noexcept = 0;

    /** The central model's gategrid block count, 1-16 (8 when it is built). */
    virtual std::uint8_t getNumGategridBlocks() const noexcept = 0;

    /** The central model's playback speed multiplier (1.0 by default). */
    virtual double getGlobalPlaybackSpeedMultiplier() const noexcept = 0;

    /** The central model's global octave state; 2 shifts nothing, each unit is 12 semitones. */
    virtual std::uint8_t getGlobalOctaveState() const noexcept = 0;

    /** The MIDI channel (1-16) of the MIDI manager's output connection for this lane. */
    virtual int getOutputChannel (std::uint8_t laneIndex) const noexcept = 0;

    //==============================================================================
    /** Leaves or enters all mode. The lanes call it with (false, true) when a lane is
        unlinked: all mode turns off without the other lanes' links being touched.
    */
    virtual void setAllMode (bool allMode, bool fromLane) = 0;

    /** Pushes the single host parameter of this command (the lanes' mute, solo and link
        commands) to the host: does nothing when there is no such parameter; otherwise the
        parameter reads its value back from the model and the host is told inside a change
        gesture.
    */
    virtual void updateParameterValue (KSMidiCommandId commandId) = 0;

    /** The same for the per-lane host parameter of (command, lane), such as "quantization"
        of lane 2.
    */
    virtual void updateRiffParameterValue (KSMidiCommandId commandId, std::uint8_t laneIndex) = 0;
};
