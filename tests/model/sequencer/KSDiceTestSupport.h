/*
 * Gives the dice tests two recorders and one check of lock order. The recorders turn notifications
 * into short texts in the order they arrive, so a test can compare a whole sequence with one
 * expected list. The lock check runs an operation while another thread holds the lane lock, looks
 * from the calling thread at the dice lock and at what the operation has done, then lets both
 * helper threads finish before it returns its verdict.
 */
#pragma once

#include "KSSequencerTestSupport.h"

#include "model/sequencer/KSDice.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace KSDiceTest
{
    /** Records the dice notifications it receives as short texts, such as "complexity 2 55". */
    class RecordingDiceListener : public KSDice::Listener
    {
    public:
        void lockPitchChanged (std::uint8_t l, bool v) override                              { add ("lockPitch", l, v); }
        void lockVolumeChanged (std::uint8_t l, bool v) override                             { add ("lockVolume", l, v); }
        void lockDensityChanged (std::uint8_t l, bool v) override                            { add ("lockDensity", l, v); }
        void lockBendChanged (std::uint8_t l, bool v) override                               { add ("lockBend", l, v); }
        void pitchRangeLockChanged (std::uint8_t l, bool v) override                         { add ("pitchRangeLock", l, v); }
        /* Both ends follow the first number: a range from 36 to 60 with l = 1 is recorded as
           "pitchRange 1 36 60". */
        void pitchRangeChanged (std::uint8_t l, const juce::Range<int>& r) override          { add ("pitchRange", l, r.getStart(), r.getEnd()); }
        void infinityPitchRangeChanged (std::uint8_t l, const juce::Range<int>& r) override  { add ("infinityPitchRange", l, r.getStart(), r.getEnd()); }
        void volumeRangeChanged (std::uint8_t l, const juce::Range<int>& r) override         { add ("volumeRange", l, r.getStart(), r.getEnd()); }
        void densityRangeChanged (std::uint8_t l, const juce::Range<int>& r) override        { add ("densityRange", l, r.getStart(), r.getEnd()); }
        void bendRangeChanged (std::uint8_t l, const juce::Range<int>& r) override           { add ("bendRange", l, r.getStart(), r.getEnd()); }
        /* The entry's first word can be shorter than the callback's name, so an expected text must
           use the word passed to add, as in "useFull 2 1". */
        void volumeRangeUseFullChanged (std::uint8_t l, bool v) override                     { add ("useFull", l, v); }
        void riffComplexityChanged (std::uint8_t l, std::uint8_t v) override                 { add ("complexity", l, v); }
        void rootNotesPercentChanged (std::uint8_t l, std::uint8_t v) override               { add ("rootNotes", l, v); }
        void rootGhostFillPercentChanged (std::uint8_t l, std::uint8_t v) override           { add ("rootGhostFill", l, v); }
        void noteLengthPercentChanged (std::uint8_t l, std::uint8_t v) override              { add ("noteLength", l, v); }
        void repeatNotesChanged (std::uint8_t l, bool v) override                            { add ("repeatNotes", l, v); }
        void staccatoStepsPercentChanged (std::uint8_t l, std::uint8_t v) override           { add ("staccato", l, v); }
        void legatoStepsPercentChanged (std::uint8_t l, std::uint8_t v) override             { add ("legato", l, v); }
        void bypassArticulationChanged (std::uint8_t l, bool v) override                     { add ("bypassArticulation", l, v); }
        void densityStepsPercentChanged (std::uint8_t l, std::uint8_t v) override            { add ("densitySteps", l, v); }
        void bendStepsPercentChanged (std::uint8_t l, std::uint8_t v) override               { add ("bendSteps", l, v); }
        /* The set is written as one number in which bit n stands for shape n: shapes 0 and 2 give
           1 + 4, so l = 3 records "bendShapes 3 5". */
        void selectedBendShapesChanged (std::uint8_t l, KSBendShapeSet s) override           { add ("bendShapes", l, (int) s.to_ulong()); }

        /* Has no lock of its own, so notifications and a test's reads must not overlap on
           different threads. */
        std::vector<std::string> calls;

    private:
        /* The fold appends the values from left to right, each after a space. The cast to int
           makes a flag come out as 0 or 1. */
        template <typename... Values>
        void add (const char* name, Values... values)
        {
            std::string text (name);
            ((text += " " + std::to_string (static_cast<int> (values))), ...);
            calls.push_back (text);
        }
    };

    /** The lane's recorder, with the per-step notification too ("step 4"). */
    class StepRecordingListener : public KSSequencerTest::RecordingListener
    {
    public:
        /* Goes into the inherited list, so a step keeps its place among the other entries. */
        void stepChanged (std::uint8_t step) override  { calls.push_back ("step " + std::to_string (step)); }
    };

    /** Shows that operation takes the lane lock before the dice lock: while another thread
        holds the lane lock, operation (run on a third thread) must neither finish nor hold
        the dice lock. Returns true when that held and the operation finished once the lane
        lock was released. untouched, when given, must also hold while the lane lock is held
        (the operation changed nothing before it had the lane lock).
    */
    inline bool waitsForTheLaneLockFirst (KSSequencer& lane, const std::function<void()>& operation,
                                          const std::function<bool()>& untouched = {})
    {
        /* The caller must not hold the lane lock: holder could then never take it, and the wait
           for laneHeld would not end. */
        std::atomic<bool> laneHeld { false };
        std::atomic<bool> release { false };
        std::atomic<bool> finished { false };

        std::thread holder ([&]
        {
            const KSRecursiveLock::ScopedLockType sl (lane.getLock());
            /* Set after the lock is taken, so worker cannot start early and get the lane lock
               first. */
            laneHeld = true;

            while (! release)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        });

        while (! laneHeld)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        std::thread worker ([&] { operation(); finished = true; });
        /* Gives worker time to block on the lane lock, or to give itself away by finishing or by
           taking the dice lock. */
        std::this_thread::sleep_for (std::chrono::milliseconds (60));

        /* tryEnter returns at once instead of waiting. An operation that took the dice lock first
           and is now stuck on the lane lock still holds it, which makes this false. */
        const bool diceFree = lane.getDice().getLock().tryEnter();

        /* A successful tryEnter must be undone, or an operation that needs the dice lock would
           block and worker.join() would hang. */
        if (diceFree)
            lane.getDice().getLock().exit();

        /* Both results are read before release is set, because afterwards worker may rightly
           finish and change the lane. untouched runs while holder has the lane lock, so it must
           not ask for that lock itself: the release that would free it comes later. */
        const bool finishedEarly = finished;
        const bool changedEarly = untouched && ! untouched();
        release = true;
        /* Both threads use this function's locals by reference, so they must end before it
           returns. */
        holder.join();
        worker.join();

        return diceFree && ! finishedEarly && ! changedEarly && finished;
    }
}
