#pragma once

#include "KSMessageThread.h"
#include "model/KSManager.h"
#include "model/sequencer/KSMidiCommandList.h"
#include "model/sequencer/KSSequencer.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <cstdint>
#include <type_traits>

/** What the commands on the selected and linked lanes share (KSMidiMapping.SelectedLanes*.cpp).
    Audio thread: nothing here allocates, waits for anything but a lane or dice lock, or does
    I/O.
*/
namespace KSSelectedLaneCommands
{
    /** Calls action with every lane the model's selected-lane visitor visits (in lane order).
        The action is kept inside std::function's own storage, so the call allocates nothing:
        it must be trivially copyable and capture at most two words.
    */
    template <typename Action>
    void forEachLane (KSManager& model, const Action& action)
    {
        static_assert (std::is_trivially_copyable_v<Action> && sizeof (Action) <= 2 * sizeof (void*),
                       "a selected-lane action must fit std::function's inline storage");
        model.forEachSelectedAndLinkedSequences (action);
    }

    /** What a hand-over does when the message-thread queue is full (the message thread has
        stalled for seconds).
    */
    enum class WhenQueueFull
    {
        runAtOnce,  ///< a late command is better than a lost one (a release must follow its press)
        drop        ///< the job is not safe on the calling thread; the queue counts the drop
    };

    /** Runs job (KSManager&) at once on the message thread, and from any other thread hands
        it there (KSManager::postToMessageThread): for the commands whose work takes longer
        than an audio block may give a command (the main dice on every visited lane,
        "instant-random", the remix slots). Jobs posted by one thread run in the order
        posted, so a release always follows its press. The job captures at most a flag.
    */
    template <typename Job>
    void runOffAudioThread (KSManager& model, const Job& job, WhenQueueFull whenFull = WhenQueueFull::runAtOnce)
    {
        if (KSMessageThread::isCurrentThread())
            job (model);
        else if (! model.postToMessageThread (job) && whenFull == WhenQueueFull::runAtOnce)
            job (model);
    }

    /** trunc (norm × factor + offset): a controller value scaled in floats, truncated toward zero. */
    inline int scaled (float norm, float factor, float offset = 0.0f) noexcept
    {
        return static_cast<int> (norm * factor + offset);
    }

    /** A scaled value as the lane setters take it (0-255). */
    inline std::uint8_t toByte (int value) noexcept
    {
        return static_cast<std::uint8_t> (juce::jlimit (0, 255, value));
    }

    /** The pitch range a command sets: locked first, so that the engines' style proposals no
        longer replace it.
    */
    inline void setLockedPitchRange (KSDice& dice, int start, int end)
    {
        dice.setPitchRangeLocked (true);
        dice.setPitchRange (start, end);
    }

    /** The commands that act at every controller value (KSMidiMapping.SelectedLanesControllers.cpp).
        True when the id is one of them; they act only when act is set (a note bound to one
        of them does nothing).
    */
    bool runContinuous (KSManager& model, KSMidiCommandId command, std::uint8_t value, bool act);
} // namespace KSSelectedLaneCommands
