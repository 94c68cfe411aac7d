/*
 * Tests drags and clicks on the preset list with mouse events sent through a real window's peer,
 * so hit testing and drag handling run as they do for a user. Each test builds one rig, which
 * seeds a library, puts the list on the window and runs the message loop until the rows can be
 * found. A test then looks up a row or button, turns its centre into window coordinates and sends
 * the press, moves and release from there. Messages are delivered between steps, because part of
 * the work arrives by posted calls.
 */
#include "PresetListTestSupport.h"

#include "support/KSXDisplay.h"

#include <gtest/gtest.h>

using namespace librarytest;

namespace
{
    /** A window that is the drag container of what starts inside it, as the library page is. */
    struct Window : public juce::Component,
                    public juce::DragAndDropContainer
    {
        Window()
        {
            setBounds (40, 40, 1000, 760);
            // Creates the peer that mouseThroughPeer dereferences, so it must come before any
            // mouse input.
            addToDesktop (0);
            setVisible (true);
        }
    };

    struct DragRig
    {
        DragRig()
            : library ({ { "Alpha", {} } }, { { "Fun", {} }, { "Zed", {} } })
            , list (library.model())
        {
            window.addAndMakeVisible (list);
            list.setBounds (0, 0, 500, 700);
            list.rowBaseHeight = 1000;
            list.updateContent (false);
            window.addAndMakeVisible (target);
            target.setBounds (600, 100, 200, 200);
            deliverMessages();
        }

        ~DragRig()
        {
            // Detaches the list while it and the window are both alive, then waits for the
            // library's work before the members go.
            window.removeChildComponent (&list);
            library.library().waitForBackgroundWork();
        }

        /** Mouse input through the window's peer, as the window system delivers it. */
        void mouse (juce::Point<float> at, bool down)  { mouseThroughPeer (window, at, down); }

        /** The row of id, opened to the end of its animation and laid out; null when not shown. */
        KSPresetList::PresetItem::PresetComponent* openRow (const juce::String& id)
        {
            // The item is used without a null check, so id must name a listed preset.
            auto* item = list.findItem (id);
            item->setOpen (true);

            // Steps the animation by hand, so opening a row takes no real waiting time.
            while (item->isAnimating())
                item->timerCallback();

            deliverMessages();
            return rowOf (list, *item);
        }

        juce::Point<float> centreOf (juce::Component& c)
        {
            // Peer events use window coordinates: target at (600, 100), 200 x 200, gives (700,
            // 200).
            return window.getLocalArea (&c, c.getLocalBounds()).getCentre().toFloat();
        }

        /** Presses at from, moves in steps to to, with the button held. */
        void dragFromTo (juce::Point<float> from, juce::Point<float> to)
        {
            // Moves the pointer to the start with the button up, so the press begins there. The
            // button stays down afterwards, and the caller must release it.
            mouse (from, false);
            mouse (from, true);

            for (int i = 1; i <= 6; ++i)
            {
                mouse (from + (to - from) * ((float) i / 6.0f), true);
                deliverMessages();
            }
        }

        /** Lets the drag end: the framework removes its drag image from a posted call. */
        void release (juce::Point<float> at)
        {
            mouse (at, false);

            // Bounded at 20 rounds of 20 ms, so a drag that never ends fails the caller's check
            // instead of hanging.
            for (int i = 0; i < 20 && window.isDragAndDropActive(); ++i)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }

        kstest::ScopedImageStore images;
        LibraryRig library;
        Window window;
        // Declared after library and window, so it is built from a live model and destroyed before
        // both.
        KSPresetList list;
        juce::Component target;
    };
} // namespace

TEST (KSPresetListX11, aRowDragCarriesItsIdAndAShortMoveStartsNothing)
{
    KSTEST_REQUIRE_X_DISPLAY();
    DragRig rig;
    auto* row = rowOf (rig.list, *rig.list.findItem ("UZed"));
    ASSERT_NE (row, nullptr);
    const auto start = rig.centreOf (*row);

    // 10 % of the list's width is 50 px: a move of 45 px starts nothing.
    rig.dragFromTo (start, start + juce::Point<float> (45.0f, 0.0f));
    EXPECT_FALSE (rig.window.isDragAndDropActive());
    rig.mouse (start + juce::Point<float> (45.0f, 0.0f), false);
    deliverMessages();

    // Six steps of about 26.7 px: the second, at 53 px, passes the 50 px limit.
    rig.dragFromTo (start, start + juce::Point<float> (160.0f, 0.0f));
    ASSERT_TRUE (rig.window.isDragAndDropActive());
    const auto description = rig.window.getCurrentDragDescription();
    ASSERT_TRUE (description.isArray());
    ASSERT_EQ (description.size(), 1);
    EXPECT_EQ (description[0].toString(), "pUZed");
    EXPECT_TRUE (rig.list.findItem ("UZed")->isSelected());

    rig.release (start + juce::Point<float> (160.0f, 0.0f));
    EXPECT_FALSE (rig.window.isDragAndDropActive());
}

TEST (KSPresetListX11, aRowDroppedBesideEveryTargetLeavesThePackAlone)
{
    KSTEST_REQUIRE_X_DISPLAY();
    DragRig rig;
    auto& presets = rig.library.library();
    auto pack = std::make_unique<KSPresetManager::Pack>();
    pack->name = "Mine";
    pack->presets = { "UFun", "UZed" };
    ASSERT_TRUE (presets.addNewPack (pack));
    presets.setBrowserFolder (KSPresetManager::FolderId::Pack, 0);
    // UAlpha is absent because the list now shows just the pack's presets, in pack order.
    ASSERT_EQ (rowIds (rig.list), (std::vector<std::string> { "UFun", "UZed" }));

    for (const auto& to : { rig.centreOf (rig.target),                // beside the list, on no target
                            juce::Point<float> (300.0f, 650.0f) })    // inside the list
    {
        // Looked up afresh for each drop, so no row pointer is kept across a list update.
        auto* row = rowOf (rig.list, *rig.list.findItem ("UZed"));
        ASSERT_NE (row, nullptr);
        rig.dragFromTo (rig.centreOf (*row), to);
        EXPECT_TRUE (rig.window.isDragAndDropActive());
        rig.release (to);

        EXPECT_EQ (presets.getPacks()[0]->presets.size(), 2u);
        EXPECT_EQ (rowIds (rig.list), (std::vector<std::string> { "UFun", "UZed" }));
        EXPECT_TRUE (rig.library.popups().empty());
    }
}

TEST (KSPresetListX11, aRiffButtonDragsItsRiffOnce)
{
    KSTEST_REQUIRE_X_DISPLAY();
    DragRig rig;
    auto* row = rig.openRow ("UFun");
    ASSERT_NE (row, nullptr);
    auto& riff = *row->riffButtons[3];
    ASSERT_FALSE (riff.getBounds().isEmpty());
    EXPECT_EQ (riff.name, "Riff 4"); // preloaded when the row opened

    const auto start = rig.centreOf (riff);
    // The button's drag carries a plain string, unlike a row's array, and index 3 appears in it as
    // R4.
    rig.dragFromTo (start, start + juce::Point<float> (30.0f, 40.0f));
    ASSERT_TRUE (rig.window.isDragAndDropActive());
    EXPECT_EQ (rig.window.getCurrentDragDescription().toString(), "pR4 UFun");
    EXPECT_TRUE (riff.dragging);

    rig.release (start + juce::Point<float> (30.0f, 40.0f));
    EXPECT_FALSE (riff.dragging);
    EXPECT_FALSE (rig.window.isDragAndDropActive());
}

TEST (KSPresetListX11, theTagPopupCoversMostOfTheWindow)
{
    KSTEST_REQUIRE_X_DISPLAY();
    DragRig rig;
    auto* row = rig.openRow ("UZed");
    ASSERT_NE (row, nullptr);

    const auto slot = rig.centreOf (*row->tagCombos[2]);
    rig.mouse (slot, false);
    rig.mouse (slot, true);
    rig.mouse (slot, false);
    deliverMessages();

    auto& popup = *row->tagPopup;
    EXPECT_TRUE (popup.isShowing());
    EXPECT_EQ (popup.getParentComponent(), &rig.window);
    // Centred in the 1000 x 760 window: 90 px remain on each side, and (760 - 471) / 2 rounds down
    // to 144.
    EXPECT_EQ (popup.getBounds(), juce::Rectangle<int> (90, 144, 820, 471));

    // Choosing a tag writes it and closes the popup.
    const auto tag = rig.centreOf (*popup.buttons[12]);
    rig.mouse (tag, false);
    rig.mouse (tag, true);
    rig.mouse (tag, false);
    deliverMessages();
    EXPECT_FALSE (popup.isVisible());
    EXPECT_TRUE (rig.library.library().presetHasTag ("UZed", 12));
}
