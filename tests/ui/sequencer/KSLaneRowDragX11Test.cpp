/*
 * Tests drags between two sequencer lanes with mouse events that enter through a real window, not
 * with direct calls to the components. DragRig puts a grid view and a riff strip per lane into one
 * desktop window and sends a move, a press, ten steps and a release to that window's peer. It then
 * runs the message loop briefly, so that the drop has been handled before a test reads the model.
 * One test expects a block to be copied, the other expects two riffs to be swapped, and both
 * expect a single undo step.
 */
#include "support/KSXDisplay.h"

#include "ui/look/WidgetTestSupport.h"
#include "ui/sequencer/KSGategridView.h"
#include "ui/sequencer/KSRiffController.h"
#include "ui/support/KSScopedImageStore.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Drags between the rows as the window system delivers them: a real window on the private X
// server is the drag container, and the mouse events go in through its peer, so the
// framework's own drag (image, targets, enter/move/drop) runs.

namespace
{
// JUCE searches the parents of a dragged component for a DragAndDropContainer, so the window that
// holds both rows has to be one.
struct Window : public juce::Component,
                public juce::DragAndDropContainer
{
};

struct DragRig
{
    DragRig()
    {
        for (int i = 0; i < 2; ++i)
        {
            model.getSequencer ((std::uint8_t) i)->clearNotes();
            for (std::uint8_t b = 0; b < 8; ++b)
                model.getSequencer ((std::uint8_t) i)->setGategridBlockActive (b, true, true, false, true);

            views[(std::size_t) i] = std::make_unique<KSGategridView> ((std::uint8_t) i, model);
            views[(std::size_t) i]->blockGap = 1.0f;
            // The views start at y 20 and y 100 and are 40 high, so a drag has to leave one before
            // it enters the other.
            views[(std::size_t) i]->setBounds (200, 20 + 80 * i, 640, 40);
            window.addAndMakeVisible (*views[(std::size_t) i]);

            strips[(std::size_t) i] = std::make_unique<KSRiffController> ((std::uint8_t) i, model);
            strips[(std::size_t) i]->setBounds (10, 20 + 80 * i, 150, 60);
            window.addAndMakeVisible (*strips[(std::size_t) i]);
        }

        // Lane 1 holds one note in its first block.
        model.getSequencer (0)->appendNoteEngineSteps (0, 100, 64, false, false);

        window.setBounds (40, 40, 900, 300);
        // This creates the peer that send() needs. The loop below then gives the window system 50
        // ms to deliver its first events.
        window.addToDesktop (0);
        window.setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    /** The point of a component in the window's (the peer's) coordinates. */
    juce::Point<float> inWindow (juce::Component& c, juce::Point<int> local)
    {
        return window.getLocalPoint (&c, local).toFloat();
    }

    void send (juce::Point<float> at, juce::ModifierKeys mods)
    {
        // Each event is stamped later than the one before. A drag sends 13 events, so its first
        // and last are 240 ms apart for the framework.
        time += 20;
        window.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                            juce::MouseInputSource::defaultPressure, 0.0f, time);
    }

    /** Press at from, move in steps to to, release there. */
    void drag (juce::Point<float> from, juce::Point<float> to)
    {
        const auto down = juce::ModifierKeys::leftButtonModifier;
        send (from, {});
        send (from, down);
        // Step 10 lands exactly on the target, so the pointer is already over it when the button
        // is released.
        for (int k = 1; k <= 10; ++k)
            send (from + (to - from) * ((float) k / 10.0f), down);
        send (to, {});
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    }

    kstest::ScopedImageStore images;
    // The order of these members matters: model is bound to processor, and the views and strips
    // must be destroyed before the window and the model they use.
    widgettest::ProcessorRig processor;
    KSManager& model = processor.model();
    Window window;
    std::array<std::unique_ptr<KSGategridView>, 2> views;
    std::array<std::unique_ptr<KSRiffController>, 2> strips;
    juce::int64 time = juce::Time::currentTimeMillis();
};
} // namespace

TEST (KSLaneRowDrag, aBlockDraggedOntoAnotherLanesViewIsCopiedThere)
{
    KSTEST_REQUIRE_X_DISPLAY();
    DragRig rig;
    ASSERT_NE (rig.window.getPeer(), nullptr);

    auto& lane0 = *rig.model.getSequencer (0);
    auto& lane1 = *rig.model.getSequencer (1);
    auto& from = *rig.views[0];
    auto& to = *rig.views[1];
    rig.drag (rig.inWindow (from, from.getLayout().blockBounds (0).getCentre()),
              rig.inWindow (to, to.getLayout().blockBounds (3).getCentre()));

    EXPECT_FALSE (from.getDragImage().isNull()) << "the drag started";
    EXPECT_EQ (rig.model.getActionManager().getNumUndoSteps(), 1u);
    ASSERT_EQ (lane1.getNotes().size(), 1u);
    // The note stood at step 0 of block 0 and has to land at the start of block 3, which is 3 x
    // 400 = 1200.
    EXPECT_EQ (lane1.getNotes()[0].step, 1200);
    EXPECT_TRUE (lane0.getGategridBlockActive (0)) << "the drag was no click on the source";
}

TEST (KSLaneRowDrag, aSelectorDraggedOntoAnotherLanesViewSwapsTheRiffs)
{
    KSTEST_REQUIRE_X_DISPLAY();
    DragRig rig;
    ASSERT_NE (rig.window.getPeer(), nullptr);

    auto& lane0 = *rig.model.getSequencer (0);
    auto& lane1 = *rig.model.getSequencer (1);
    // Pitch 50 here against 64 in lane 0 tells a swap from a copy: afterwards the two pitches must
    // have changed places.
    lane1.appendNoteEngineSteps (400, 100, 50, false, false);

    auto& selector = rig.strips[0]->selectorButton;
    auto& view = *rig.views[1];
    rig.drag (rig.inWindow (selector, selector.getLocalBounds().getCentre()),
              rig.inWindow (view, view.getLocalBounds().getCentre()));

    EXPECT_EQ (rig.model.getActionManager().getNumUndoSteps(), 1u);
    ASSERT_EQ (lane1.getNotes().size(), 1u);
    EXPECT_EQ (lane1.getNotes()[0].pitch, 64);
    EXPECT_EQ (lane0.getNotes()[0].pitch, 50);
    EXPECT_EQ (rig.model.getSelectedRiffsMask(), 0) << "a release after a drag selects nothing";
    EXPECT_FALSE (view.isLaneDropHighlighted());
}
