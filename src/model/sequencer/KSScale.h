#pragma once

#include "model/sequencer/KSListenerList.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <set>

/** The key and scale of one lane: the key (pitch class 0 = C to 11 = B), the id of the
    scale type and the semitones currently in use (normally the type's, during a custom
    scale preview the previewed set).

    The scale has no lock of its own: the owning lane guards its changes with the lane lock.
    Key and semitones are also kept as atomics, so fitStepPitchToScale() and isInScale() may
    be called on the audio thread while the message thread changes the scale.
    Notifications follow KSListenerList: direct on the message thread, posted otherwise.
*/
class KSScale
{
public:
    /** Observers of key and type changes; always called on the message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void scaleKeyChanged (std::uint8_t /*lane*/, std::uint8_t /*key*/) {}
        /** The type id is passed in 8 bits. */
        virtual void scaleTypeChanged (std::uint8_t /*lane*/, std::uint8_t /*type*/) {}
    };

    /** Starts at key 0 with the semitones of "Minor" (type 4). */
    explicit KSScale (std::uint8_t laneIndex = 0);

    /** Stores the key and notifies scaleKeyChanged (lane, key) when it differs. A key above
        11 (possible from a damaged file) is reduced into 0-11 first.
    */
    void setKey (std::uint8_t newKey);

    /** Takes the semitones of scale type id: 1-67 from KSGlobal::factoryScales, above 67
        from the user-scale list. Id 0 or an unknown user id changes and notifies nothing;
        otherwise stores the id and notifies scaleTypeChanged (lane, id), also when the id
        was already current. The name is not copied; the flag has no effect. Allocates
        nothing (a factory scale is used in place, a user scale's semitones go into nodes
        made with the scale), so the audio thread may call it.
    */
    void setType (std::uint16_t id, bool flag = true);

    /** Replaces the semitones in use without changing the type id (custom-scale preview).
        Notifies nothing; setType() with the current id restores the type's semitones.
    */
    void setNotes (const std::set<std::uint8_t>& semitones);

    /** Moves pitch onto the nearest pitch of the scale within range (0-127 without one;
        the range end counts as included). The pitch is first clamped into the bounds (and
        written back even when nothing else changes); at equal distance the preferUp side
        wins; when no pitch in the bounds is in the scale the clamped pitch stays. An empty
        semitone set changes nothing, not even the clamping. Any thread; never allocates.
    */
    void fitStepPitchToScale (int& pitch, const juce::Range<int>* range, bool preferUp) const noexcept;

    /** True when ((pitch - key) mod 12) is one of the semitones. Any thread. */
    bool isInScale (int pitch) const noexcept;

    std::uint8_t getLane() const noexcept                   { return lane; }
    void setLane (std::uint8_t laneIndex) noexcept          { lane = laneIndex; }
    std::uint8_t getKey() const noexcept                    { return key.load (std::memory_order_relaxed); }
    std::uint16_t getType() const noexcept                  { return type.load (std::memory_order_relaxed); }
    /** The semitones in use. Message thread or lane lock. */
    const std::set<std::uint8_t>& getNotes() const noexcept { return *notes; }

    void addListener (Listener* listener)                   { listeners.add (listener); }
    void removeListener (Listener* listener)                { listeners.remove (listener); }

private:
    // Bits 0-11: semitones 0-11 are in the set; bit 15: the set is not empty (a set of
    // semitones of 12 or more, as a user scale file may hold, matches no pitch).
    static constexpr std::uint16_t nonEmptyBit = 0x8000;
    static std::uint16_t maskOf (const std::set<std::uint8_t>& semitones) noexcept;
    static bool maskContains (std::uint16_t mask, int key, int pitch) noexcept;

    /** Copies semitones into previewNotes and uses them (custom-scale previews; allocates). */
    void storeNotes (const std::set<std::uint8_t>& semitones);
    /** Refills userNotes with the semitones of a mask (bits 0-11) from the spare nodes and
        uses them: a user scale change (also on the audio thread, a remix load) moves nodes
        between the set and the spares and never allocates.
    */
    void useUserNotes (std::uint16_t mask) noexcept;
    /** Uses a set that outlives the scale (a factory scale's) without copying it, so that
        choosing a factory scale never allocates (MIDI commands choose them on the audio
        thread).
    */
    void useLastingNotes (const std::set<std::uint8_t>& semitones) noexcept;

    std::uint8_t lane = 0;
    std::atomic<std::uint8_t> key { 0 };
    std::atomic<std::uint16_t> type { 4 };
    using SemitoneSet = std::set<std::uint8_t>;
    static constexpr std::size_t numUserSemitones = 12;

    SemitoneSet previewNotes;
    /** A user scale's semitones, in nodes made with the scale (see useUserNotes). */
    SemitoneSet userNotes;
    std::array<SemitoneSet::node_type, numUserSemitones> spareNodes;
    std::size_t numSpareNodes = 0;
    /** The semitones in use: previewNotes, userNotes or a factory scale's set. */
    const SemitoneSet* notes = &previewNotes;
    std::atomic<std::uint16_t> semitoneMask { 0 };
    KSListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSScale)
};
