/*
 * Lets tests write notes, bends and block flags as short plain values and compare them in that
 * form. Notes go into a lane through listOf and setNotes and come back through notesOf, so
 * expected and actual results share one printable type. Lanes builds a rig, stops its transport
 * and puts a listener on each lane; a test then works on lane (i) and reads what heard (i) was
 * told.
 */
#pragma once

#include "KSSequencerTestSupport.h"

#include "model/sequencer/KSGategridLockUtils.h"
#include "model/sequencer/KSNoteDuration.h"

#include <ostream>
#include <string>
#include <vector>

/** Helpers of the editing, gategrid, note-duration and note-length tests. */
namespace EditingTest
{
    using namespace KSSequencerTest;

    /** A note as the tests write it: {start, length, pitch} plus flags. */
    struct N
    {
        /* Counted in hundredths of a step: start 400 is step 4, and the default length 100 is one
           step. The member order matters, because of() fills N by position. */
        int start = 0;
        int length = 100;
        int pitch = 60;
        bool split = false;
        bool locked = false;
        bool empty = false;

        bool operator== (const N&) const = default;

        KSNote toNote() const
        {
            KSNote note;
            /* KSNote::step takes the position in hundredths too, not a step index. The casts wrap
               instead of failing: start -1 becomes 65535 and pitch 256 becomes 0. */
            note.step = static_cast<std::uint16_t> (start);
            note.length = static_cast<std::uint16_t> (length);
            note.pitch = static_cast<std::uint8_t> (pitch);
            note.splitByRotation = split;
            note.locked = locked;
            note.empty = empty;
            return note;
        }

        static N of (const KSNote& note)
        {
            return { note.step, note.length, note.pitch, note.splitByRotation, note.locked, note.empty };
        }
    };

    /* GoogleTest finds this function by argument-dependent lookup when it prints a failed
       comparison, so it must stay in N's namespace. */
    inline void PrintTo (const N& n, std::ostream* os)
    {
        *os << "{" << n.start << ", " << n.length << ", " << n.pitch
            << (n.split ? ", split" : "") << (n.locked ? ", locked" : "") << (n.empty ? ", empty" : "") << "}";
    }

    using Notes = std::vector<N>;

    inline Notes notesOf (const KSNoteList& list)
    {
        Notes result;

        for (const auto& note : list)
            result.push_back (N::of (note));

        return result;
    }

    inline Notes notesOf (const KSSequencer& lane)
    {
        /* The lock covers the whole conversion. The result is a copy, so the caller can compare it
           after the lock is released. */
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        return notesOf (lane.getNotes());
    }

    /* Keeps the given order and sorts nothing, so a test can also set up notes that are out of
       order. */
    inline KSNoteList listOf (const Notes& notes)
    {
        KSNoteList list;

        for (const auto& n : notes)
            list.push_back (n.toNote());

        return list;
    }

    /** Replaces the lane's notes (under its lock, without notifications). */
    inline void setNotes (KSSequencer& lane, const Notes& notes)
    {
        /* The whole list is replaced, so empty Notes leave the lane without notes. */
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        lane.getNotes() = listOf (notes);
    }

    inline KSBend bend (int step, int length, int shape = 1, int amount = 2)
    {
        return { static_cast<std::uint8_t> (step), static_cast<std::uint8_t> (length),
                 static_cast<std::uint8_t> (shape), static_cast<std::uint8_t> (amount) };
    }

    /* The second number is the length, not the end: a bend on steps 4 and 5 gives {4, 2}. Shape
       and amount are left out, so a test that cares about them must check them separately. */
    inline std::vector<std::pair<int, int>> bendSpans (const KSBendList& bends)
    {
        std::vector<std::pair<int, int>> spans;

        for (const auto& b : bends)
            spans.emplace_back (b.step, b.length);

        return spans;
    }

    /* Reads steps first to first + count - 1, which must exist in the lane. A count of 0 gives an
       empty list. */
    inline std::vector<int> volumesOf (const KSSequencer& lane, int first, int count)
    {
        std::vector<int> volumes;

        for (int s = first; s < first + count; ++s)
            volumes.push_back (lane.getSteps()[static_cast<std::size_t> (s)].volume);

        return volumes;
    }

    /** The flags of blocks 0 to count - 1 as a string of '1' and '0' (plain or atomic flags). */
    template <typename Flag>
    std::string flagsOf (const std::array<Flag, 16>& flags, int count = 16)
    {
        /* count must not exceed 16, the size of the array. */
        std::string text;

        for (int i = 0; i < count; ++i)
            text += flags[static_cast<std::size_t> (i)] ? '1' : '0';

        return text;
    }

    /* The reverse of flagsOf: "0100" sets flag 1. Flags beyond the end of the text stay false,
       characters after the sixteenth are ignored, and a character other than '1' counts as false. */
    inline std::array<bool, 16> flagsFrom (const std::string& text)
    {
        std::array<bool, 16> flags {};

        for (std::size_t i = 0; i < text.size() && i < flags.size(); ++i)
            flags[i] = text[i] == '1';

        return flags;
    }

    /** Records the notifications the editing operations send, as short texts. */
    class EditListener : public RecordingListener
    {
    public:
        void stepChanged (std::uint8_t step) override                 { calls.push_back ("step " + std::to_string (step)); }
        void staccatoAllChanged (std::uint8_t lane, bool on) override  { calls.push_back ("staccato " + std::to_string (lane) + (on ? " 1" : " 0")); }
        void legatoAllChanged (std::uint8_t lane, bool on) override    { calls.push_back ("legato " + std::to_string (lane) + (on ? " 1" : " 0")); }
        void gategridStateChanged (std::uint8_t lane) override         { calls.push_back ("gategrid " + std::to_string (lane)); }
        void noteDurationChanged (std::uint8_t lane) override          { calls.push_back ("duration " + std::to_string (lane)); }

        /* Hands over what was heard since the last take and leaves the list empty, so each
           operation in a test can be checked by itself. */
        std::vector<std::string> take()
        {
            auto taken = std::move (calls);
            calls.clear();
            return taken;
        }
    };

    using Calls = std::vector<std::string>;

    /** A rig of lanes with an edit listener on each; the transport is stopped. */
    struct Lanes
    {
        explicit Lanes (int count = 1)
            : rig (count)
        {
            rig.playhead.setPlaying (false, false);
            /* The vector gets its final size before an address is registered. A later resize could
               move the listeners and leave the lanes with pointers to their old places. */
            listeners.resize (static_cast<std::size_t> (count));

            for (int i = 0; i < count; ++i)
                rig.lane (i).addListener (&listeners[static_cast<std::size_t> (i)]);
        }

        /* Runs while rig and listeners both still exist. listeners is declared after rig and is
           therefore destroyed first, so without the removal the lanes would be left with pointers
           to destroyed listeners. */
        ~Lanes()
        {
            for (std::size_t i = 0; i < listeners.size(); ++i)
                rig.lane (static_cast<int> (i)).removeListener (&listeners[i]);
        }

        InspectableLane& lane (int i = 0)    { return rig.lane (i); }
        EditListener& heard (int i = 0)      { return listeners[static_cast<std::size_t> (i)]; }
        Host& host()                         { return rig.host; }

        Rig rig;
        std::vector<EditListener> listeners;
    };
}
