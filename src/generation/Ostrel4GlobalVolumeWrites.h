#pragma once

#include <array>
#include <cstdint>

class KSSequencerHost;

/** The generated velocities bound for the central model's global volume lane, held back
    until the generating lane has released its lock.

    Writing them reaches every other lane (each under its own lock). Doing that while the
    generating lane's lock is held could deadlock with a generation of another lane on
    another thread (the audio thread runs MIDI-mapped generations), so generation records the
    writes here and applies them afterwards. Only the last value per step matters, which is
    what applying the writes one after another in their original order would leave.

    Fixed size; recording never allocates. One per generation call, on its stack.
*/
class Ostrel4GlobalVolumeWrites
{
public:
    Ostrel4GlobalVolumeWrites() noexcept;

    /** Records value for step (0-127; others are ignored), replacing an earlier value. */
    void set (int step, std::uint8_t value) noexcept
    {
        if (step >= 0 && step < static_cast<int> (values.size()))
            values[static_cast<std::size_t> (step)] = value;
    }

    /** Asks for the model's global-volume notification after the writes. */
    void requestNotification() noexcept  { notify = true; }

    /** The recorded value of a step, or -1. */
    int get (int step) const noexcept;
    bool isNotificationRequested() const noexcept  { return notify; }

    /** Hands the recorded steps to the host in one call (for all lanes but generatingLane;
        also when nothing was recorded, so the host learns that the lane generated), then
        the notification when requested. Best called without holding any lane lock: the
        host then takes each other lane's lock once and writes it at once.
    */
    void applyTo (KSSequencerHost& host, std::uint8_t generatingLane) const;

private:
    std::array<std::int16_t, 128> values;   // KSSequencerHost::GeneratedVolumes
    bool notify = false;
};
