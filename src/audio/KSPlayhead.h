#pragma once

#include "audio/KSListenerList.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

/** The transport state that the processor and the six lanes share: sample rate, position,
    tempo, sync-to-host, the transport and keyboard playing flags, the previewed lane and
    the note lengths in samples that the lanes index by their quantisation (KSNoteLength).

    The processor writes sampleRate and position every block and reads everything; the lanes
    read the fields while they render; transport controls and the performance keyboard call
    the setters. Every field that one thread writes while another reads is atomic, so the
    audio thread reads them without a lock. setSyncToHost (on a change), setPlaying and
    setTempo hold the processor's callback lock, so they never overlap a block (called from
    the block they re-enter that recursive lock); setSequencerPlaying takes no lock.
    Nothing here allocates except posted notifications (see KSListenerList).
*/
class KSPlayhead
{
public:
    /** Transport observers, always called on the message thread. A directly called listener
        runs inside the callback lock (for the three locked setters).
    */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void syncToHostChanged (bool /*sync*/) {}
        virtual void transportChanged (bool /*playing*/) {}
        virtual void tempoChanged (double /*bpm*/) {}
    };

    /** What the playhead needs of the processor that owns it. */
    class Owner
    {
    public:
        virtual ~Owner() = default;

        /** The processor's callback lock, held by the host side around every block. */
        virtual const juce::CriticalSection& getPlayheadLock() const noexcept = 0;

        /** The performance manager's trigger mode (KSSequencerMode): 0 playback, 1 keyboard.
            Read on any thread, the audio thread included.
        */
        virtual std::uint8_t getSequencerMode() const noexcept = 0;
    };

    static constexpr std::size_t numNoteLengths = 14;
    static constexpr std::uint8_t sequencerModeKeyboard = 1;
    static constexpr std::uint8_t previewAllLanes = 0xfe;
    static constexpr std::uint8_t previewNone = 0xff;

    /** syncToHostInitially: true in the plug-ins, false in the standalone application. */
    KSPlayhead (Owner& owningProcessor, bool syncToHostInitially);

    /** Does nothing when sync equals syncToHost; otherwise stores it under the callback lock
        and, with notify, sends syncToHostChanged (sync).
    */
    void setSyncToHost (bool sync, bool notify);

    /** Under the callback lock stores the transport flag. On a change: when it starts while
        not synced the position returns to 0; transportChanged (new value) is sent whatever
        notify says; the note lengths are recomputed.
    */
    void setPlaying (bool isPlaying, bool notify);

    /** Without a lock stores the keyboard playing flag. When the effective playing flag
        changes: when it starts while not synced the position returns to 0;
        transportChanged (effective flag) is sent; the note lengths are recomputed.
        Audio thread (performance keyboard) or message thread.
    */
    void setSequencerPlaying (bool isPlaying);

    /** Ignores a tempo that is not finite and above 0 or approximately equal to the current
        one. Otherwise, under the callback lock: when not synced the position is rescaled so
        the musical position stays; the tempo is stored, the note lengths recomputed and,
        with notify, tempoChanged (tempo) sent.
    */
    void setTempo (double bpm, bool notify);

    /** Recomputes noteLengths and doubleNoteLengths from tempo and sampleRate. The processor
        calls it in its block while a lane is previewed or while unsynced in keyboard mode.
        Any thread; never allocates.
    */
    void recomputeNoteLengths() noexcept;

    /** The keyboard flag in keyboard trigger mode, the transport flag otherwise. */
    bool isEffectivelyPlaying() const noexcept;

    //==============================================================================
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<std::int64_t> position { 0 };
    /** Samples per note value, indexed by KSNoteLength (whole note x 4 down to x 1/64). */
    std::array<std::atomic<double>, numNoteLengths> noteLengths {};
    /** Twice noteLengths at the same index: the samples of two notes of a lane. */
    std::array<std::atomic<double>, numNoteLengths> doubleNoteLengths {};
    Owner& processor;
    std::atomic<bool> syncToHost;
    std::atomic<double> tempo { 120.0 };
    std::atomic<bool> playing { false };
    std::atomic<bool> sequencerPlaying { false };
    /** 0-5 one lane, previewAllLanes all lanes, previewNone none. */
    std::atomic<std::uint8_t> previewRiff { previewNone };
    KSListenerList<Listener> listeners;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSPlayhead)
};
