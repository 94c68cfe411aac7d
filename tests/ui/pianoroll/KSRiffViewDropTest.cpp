/*
 * These tests drop MIDI files on the riff view and follow what happens to the overlay, the popups,
 * the lane's notes and the undo history. A drop does not import at once: it queues a question in
 * the model's popup controller, and the import runs only when that message's callback gets an
 * answer. The tests therefore play the user through LastPopup and compare notes and undo steps
 * before and after. The overlay cases call the drag handlers directly and run the message loop to
 * let the fade progress.
 */
#include "RiffViewTestSupport.h"

#include "model/KSActionManager.h"
#include "model/KSPopupController.h"

#include <gtest/gtest.h>

using riffviewtest::note;
using riffviewtest::notesOf;
using riffviewtest::RiffViewRig;
using riffviewtest::setNotes;

namespace
{
/** A Standard MIDI File of four quarter notes, C D E F, at 480 ticks per quarter. */
juce::File writeMidiFile (const juce::TemporaryFile& temporary)
{
    juce::MidiMessageSequence track;
    const int pitches[] { 60, 62, 64, 65 };

    for (int i = 0; i < 4; ++i)
    {
        // Each note begins on a quarter and sounds for half of it: 0 to 240, 480 to 720, 960 to
        // 1200 and 1440 to 1680 ticks.
        track.addEvent (juce::MidiMessage::noteOn (1, pitches[i], (juce::uint8) 100), i * 480.0);
        track.addEvent (juce::MidiMessage::noteOff (1, pitches[i]), i * 480.0 + 240.0);
    }

    track.updateMatchedPairs();
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (track);

    const auto f = temporary.getFile();
    // A juce::FileOutputStream appends to an existing file, so old content has to go first.
    f.deleteFile();
    juce::FileOutputStream out (f);
    EXPECT_TRUE (out.openedOk() && file.writeTo (out));
    return f;
}

void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** The answer to the last popup the model queued, and its kind. */
struct LastPopup
{
    // Keeps a reference to the live queue, so one object made before a drop also sees popups
    // queued later.
    explicit LastPopup (KSManager& model) : messages (model.getPopupController().messages) {}

    int type() const                 { return messages.empty() ? -1 : (int) messages.back().type; }
    // The callback is copied before it is called, because answering can queue another popup and
    // change the queue. The queue must not be empty here.
    void answer (int choice) const   { const auto callback = messages.back().resultCallback; callback (choice); }

    std::deque<KSPopupController::Message>& messages;
};
} // namespace

TEST (KSRiffViewDrop, onlyOneMidiFileIsWanted)
{
    RiffViewRig r;
    auto& view = *r.view;

    EXPECT_TRUE (view.isInterestedInFileDrag ({ "/tmp/riff.mid" }));
    EXPECT_TRUE (view.isInterestedInFileDrag ({ "/tmp/RIFF.MID" }));
    EXPECT_TRUE (view.isInterestedInFileDrag ({ "/tmp/riff.Midi" }));
    EXPECT_FALSE (view.isInterestedInFileDrag ({ "/tmp/riff.mid.txt" }));
    EXPECT_FALSE (view.isInterestedInFileDrag ({ "/tmp/riff.wav" }));
    EXPECT_FALSE (view.isInterestedInFileDrag ({ "/tmp/mid" }));
    // Both names would pass alone, so it is the count that refuses them.
    EXPECT_FALSE (view.isInterestedInFileDrag ({ "/tmp/a.mid", "/tmp/b.mid" }));
    EXPECT_FALSE (view.isInterestedInFileDrag ({}));
}

TEST (KSRiffViewDrop, theOverlayFadesInOnEveryEntryAndGoesAtOnce)
{
    RiffViewRig r;
    auto& view = *r.view;
    auto& overlay = view.getImportOverlay();
    auto& animator = juce::Desktop::getInstance().getAnimator();
    const juce::StringArray files { "/tmp/riff.mid" };

    EXPECT_FALSE (overlay.isVisible());
    bool clicks = true, childClicks = true;
    overlay.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);

    // The second pass shows that the fade starts again from 0 after an exit, not from the alpha of
    // 1 left by the first.
    for (int entry = 0; entry < 2; ++entry)
    {
        SCOPED_TRACE (entry);
        view.fileDragEnter (files, 100, 100);
        EXPECT_TRUE (overlay.isVisible());
        EXPECT_EQ (overlay.getAlpha(), 0.0f);
        EXPECT_TRUE (animator.isAnimating (&overlay));

        runMessageLoop (300);
        EXPECT_EQ (overlay.getAlpha(), 1.0f);
        EXPECT_FALSE (animator.isAnimating (&overlay));

        // Moving on over the view while it shows changes nothing.
        view.fileDragEnter (files, 120, 100);
        EXPECT_EQ (overlay.getAlpha(), 1.0f);
        EXPECT_FALSE (animator.isAnimating (&overlay));

        // No message loop runs before the next check, so hiding cannot depend on a fade-out.
        view.fileDragExit (files);
        EXPECT_FALSE (overlay.isVisible());
    }

    // A drop in the middle of the fade leaves it hidden too.
    view.fileDragEnter (files, 100, 100);
    view.filesDropped ({ "/tmp/does-not-exist.mid" }, 100, 100);
    EXPECT_FALSE (overlay.isVisible());
    // Waits longer than the whole fade, so an animation still running would have had time to bring
    // the overlay back.
    runMessageLoop (300);
    EXPECT_FALSE (overlay.isVisible());
}

TEST (KSRiffViewDrop, oneDropIsOneUndoStepHoldingTheImport)
{
    const juce::TemporaryFile temporary (".mid");
    const auto file = writeMidiFile (temporary);
    RiffViewRig r;
    auto& lane = r.lane (0);
    const std::vector<KSNote> before { note (0, 300, 50), note (800, 100, 55) };
    setNotes (lane, { before[0], before[1] });
    // Counted after the notes are set, so only steps made by the drop can change the difference.
    const auto steps = r.history().getNumUndoSteps();
    const LastPopup popup (r.model());

    r.view->filesDropped ({ file.getFullPathName() }, 100, 100);

    // The lane asks first: nothing changed yet, no step taken.
    ASSERT_EQ (popup.type(), 15);
    EXPECT_EQ (notesOf (lane), before);
    EXPECT_EQ (r.history().getNumUndoSteps(), steps);

    popup.answer (0);
    const auto imported = notesOf (lane);
    // The two earlier notes are replaced, not added to: 4 x 2 = 8, where keeping them would give
    // 10.
    ASSERT_EQ (imported.size(), 8u);   // four quarters, repeated over the riff
    EXPECT_EQ (imported[0].pitch, 60);
    EXPECT_EQ (r.history().getNumUndoSteps(), steps + 1);
    EXPECT_EQ (r.history().getDepth(), 0);

    r.history().undo();
    EXPECT_EQ (notesOf (lane), before);
}

TEST (KSRiffViewDrop, anAnswerThatImportsNothingLeavesNoStep)
{
    const juce::TemporaryFile temporary (".mid");
    const auto file = writeMidiFile (temporary);
    RiffViewRig r;
    auto& lane = r.lane (0);
    setNotes (lane, { note (0, 300, 50) });
    const auto steps = r.history().getNumUndoSteps();
    const LastPopup popup (r.model());

    // The popup closed.
    r.view->filesDropped ({ file.getFullPathName() }, 100, 100);
    popup.answer (-1);
    EXPECT_EQ (notesOf (lane).size(), 1u);
    EXPECT_EQ (r.history().getNumUndoSteps(), steps);

    // The file went before the answer: the failure popup, and no step.
    const juce::TemporaryFile gone (".mid");
    const auto lost = writeMidiFile (gone);
    r.view->filesDropped ({ lost.getFullPathName() }, 100, 100);
    // Deleted between the drop and the answer, so reading the file fails only once the import is
    // confirmed.
    lost.deleteFile();
    popup.answer (0);
    EXPECT_EQ (popup.type(), 13);
    EXPECT_EQ (notesOf (lane).size(), 1u);
    EXPECT_EQ (r.history().getNumUndoSteps(), steps);

    // An answer after the view has gone still imports as one step.
    r.view->filesDropped ({ file.getFullPathName() }, 100, 100);
    const auto& question = popup.messages.back();
    const auto callback = question.resultCallback;
    // The view is destroyed while its question is still open, so the copied callback must work
    // without it.
    r.view.reset();
    callback (1);
    EXPECT_EQ (notesOf (lane).size(), 8u);
    EXPECT_EQ (r.history().getNumUndoSteps(), steps + 1);
    EXPECT_EQ (r.history().getDepth(), 0);
}
