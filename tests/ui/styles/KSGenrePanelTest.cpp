/*
 * Exercises the style page through its public controls on a headless window and checks what
 * reaches the model, the host counter, the undo history and the pixels. The usual course is to set
 * the model, call prepareToShow() so that the panel takes its state over, act on a control, then
 * read both the panel and the model. Cards are pressed through their mouse callbacks directly,
 * while triggerClick() only posts a message and needs deliverMessages() before its effect can be
 * read. CANCEL is played as unstashModifiedOptions() followed by prepareToHide(). The layout tests
 * recompute the expected bounds from the same proportions, and the last test draws pictures for
 * the eye.
 */
#include "GenrePanelTestSupport.h"

#include "ui/support/KSContactSheet.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using genretest::PanelRig;
    using genretest::deliverMessages;

    // Scale ids as the lanes hold them. The grid's factory buttons count from 0, so a test presses
    // button id - 1: dorian, 5, is button 4.
    constexpr std::uint16_t major = 3, minor = 4, dorian = 5;

    // Tells whether a paint call left a mark on an image that began fully transparent; black
    // counts too, because the alpha is tested and not the colour.
    bool anyPixelDrawn (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return true;

        return false;
    }
}

//==============================================================================
TEST (KSGenrePanel, theStyleRuleIgnoresCaseMatchesLabelsAndFallsBackToHybrid)
{
    // A row is found by style name ("Hook") or by card label ("Hook Riffs"), both giving 1. The
    // whole text has to match: "Hook " with its trailing space is not trimmed and falls back to
    // row 7, like the unknown "Techno".
    const struct { const char* name; int row; } cases[] {
        { "Hook", 1 }, { "hOOK", 1 }, { "Hook Riffs", 1 }, { "hook riffs", 1 }, { "Guitar Hybrid", 2 }, { "guitar", 2 },
        { "LEAD ARPS", 3 }, { "Pulse", 0 }, { "Rubycon Loop", 6 }, { "", 7 }, { "Techno", 7 }, { "Hook ", 7 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (KSGenrePanel::findStyleRow (c.name), c.row) << c.name;

    // Opening the panel shows the model's style as the one chosen card.
    PanelRig rig;
    // The model holds a label in mixed case here, not a style name, so opening has to go through
    // the same lenient rule to arrive at row 1.
    rig.model().setStyleName ("hook RIFFS");
    rig.panel->prepareToShow();
    EXPECT_EQ (rig.panel->getSelectedRow(), 1);
    ASSERT_EQ (rig.panel->getCards().getNumCards(), 8);

    // A card's component ID is its row as text, so exactly the card with ID "1" may be on.
    for (auto& card : rig.panel->getCards().getCards())
        EXPECT_EQ (card.getToggleState(), card.getComponentID() == "1") << card.label;

    EXPECT_TRUE (rig.panel->useThisButton->isEnabled());
    EXPECT_TRUE (rig.panel->getMakeNewRiffButton().isEnabled());
}

TEST (KSGenrePanel, searchKeepsTheCardsWhoseLabelHoldsTheTextAndHidingTheChosenOneDisablesMakeNewRiff)
{
    PanelRig rig;
    rig.model().setStyleName ("Pulse");
    rig.panel->prepareToShow();

    // The match ignores case and may lie inside the label: "ARP" finds "Lead Arps", and "hook"
    // below finds "Bass Hooks" as well as "Hook Riffs".
    rig.search ("ARP");
    EXPECT_EQ (rig.labels(), (std::vector<juce::String> { "Lead Arps" }));
    EXPECT_FALSE (rig.panel->getMakeNewRiffButton().isEnabled()); // Pulse is hidden

    rig.search ("hook");
    EXPECT_EQ (rig.labels(), (std::vector<juce::String> { "Hook Riffs", "Bass Hooks" }));

    // Pulse stayed the chosen style while it was filtered out, so its return enables the button
    // without a new press.
    rig.search ("pul");
    EXPECT_EQ (rig.labels(), (std::vector<juce::String> { "Pulse" }));
    EXPECT_TRUE (rig.panel->getMakeNewRiffButton().isEnabled());

    rig.search ("zzz");
    EXPECT_TRUE (rig.labels().empty());
    // No cards means no height at all, not even the margins that a single row has.
    EXPECT_EQ (rig.panel->getCards().getHeight(), 0);

    rig.search ({});
    EXPECT_EQ (rig.labels().size(), 8u);
    EXPECT_TRUE (rig.panel->getMakeNewRiffButton().isEnabled());

    // Opening again clears the search.
    rig.search ("neon");
    rig.panel->prepareToShow();
    EXPECT_TRUE (rig.panel->getSearchBox().isEmpty());
    EXPECT_EQ (rig.labels().size(), 8u);
}

// The counter is not reset during this test, so its exact totals also cover the steps that must
// stay silent: setting the model's style directly and opening the panel add nothing to it.
TEST (KSGenrePanel, aCardWritesItsStyleAtOnceTellsTheHostOnceAndAReclickChangesNothing)
{
    PanelRig rig;
    rig.model().setStyleName ("Hybrid");
    rig.panel->prepareToShow();

    // card() finds a card by its row ID, not by its place in the list, so 5 means the same style
    // under any search.
    genretest::press (*rig.card (5));
    EXPECT_EQ (rig.model().getStyleName(), "Neon Drive");
    EXPECT_EQ (rig.hostUpdates(), 1);
    EXPECT_EQ (rig.panel->getSelectedRow(), 5);
    EXPECT_TRUE (rig.card (5)->getToggleState());
    EXPECT_FALSE (rig.card (7)->getToggleState());

    // The chosen card again: it stays chosen, nothing is written or told.
    genretest::press (*rig.card (5));
    EXPECT_EQ (rig.model().getStyleName(), "Neon Drive");
    EXPECT_EQ (rig.hostUpdates(), 1);
    EXPECT_TRUE (rig.card (5)->getToggleState());

    // A card whose style the model already names (written elsewhere) tells nobody.
    rig.model().setStyleName ("Pulse");
    genretest::press (*rig.card (0));
    EXPECT_EQ (rig.hostUpdates(), 1);
    // The panel still had row 5 chosen when the model changed behind it; the press moves the
    // choice to row 0 although there was nothing to write.
    EXPECT_EQ (rig.panel->getSelectedRow(), 0);

    // Hook Riffs writes its style name, not its label.
    genretest::press (*rig.card (1));
    EXPECT_EQ (rig.model().getStyleName(), "Hook");
    EXPECT_EQ (rig.hostUpdates(), 2);
}

TEST (KSGenrePanel, aReleaseThatMovedMoreThanATenthOfTheCardHeightIsADragAndChoosesNothing)
{
    PanelRig rig;
    rig.model().setStyleName ("Hybrid");
    rig.panel->prepareToShow();

    auto& card = *rig.card (2);
    // Cutting to whole pixels puts limit at or below a tenth of the height and limit + 1 above it.
    // For a card 124 high the tenth is 12.4: a release 12 away is a click, 13 away a drag.
    const auto limit = (int) ((float) card.getHeight() * 0.1f);
    ASSERT_GT (limit, 2);

    genretest::press (card, 0.0f, (float) limit + 1.0f);
    EXPECT_EQ (rig.model().getStyleName(), "Hybrid");
    EXPECT_FALSE (card.getToggleState());

    // A release right at the limit still chooses, and row 2 writes the style name "Guitar", not
    // the label "Guitar Hybrid".
    genretest::press (*rig.card (2), 0.0f, (float) limit);
    EXPECT_EQ (rig.model().getStyleName(), "Guitar");
}

TEST (KSGenrePanel, cardsSitTwoToARowAtTheCardRatioAndTheScrollBarOnlyAppearsAboveFourRows)
{
    // The card list is laid out by itself first, at a width of 1000 that makes the proportions
    // easy to follow.
    ViewportComponent cards;
    kstest::ScopedImageStore images;

    for (int i = 0; i < 5; ++i)
        cards.addButton (i, "card", "Pulse-1600", false);

    cards.setBounds (0, 0, 1000, 600);
    const float w = 1000.0f;
    // The 0.185 is two side margins of 0.075 and the gap of 0.035 between the columns. At 1000
    // wide a card is 407.5 by about 113.1.
    const auto cw = (w - 0.185f * w) * 0.5f, ch = cw / 3.6036036f;
    int i = 0;

    for (auto& card : cards.getCards())
    {
        // Even indices go left, odd ones right, and i / 2 is the row. The fifth card (i = 4) is at
        // x = 75 and y = 14 + 2 * (113.1 + 22), rounded to 284. Rounding happens once, at the end,
        // so errors do not add up from row to row.
        const auto x = 0.075f * w + (float) (i % 2) * (cw + 0.035f * w);
        const auto y = 0.014f * w + (float) (i / 2) * (ch + 0.022f * w);
        EXPECT_EQ (card.getBounds(), juce::Rectangle<int> (juce::roundToInt (x), juce::roundToInt (y), juce::roundToInt (cw), juce::roundToInt (ch)));
        ++i;
    }

    // Whole pixels bend the ratio slightly, here 408 / 113 = 3.611, hence the tolerance.
    EXPECT_NEAR ((float) cards.getCards().front().getWidth() / (float) cards.getCards().front().getHeight(), 3.6036f, 0.02f);

    // In the panel: one card alone is 0.028 cw plus one card high; eight cards are four rows
    // without a scroll bar; a fifth row brings it.
    PanelRig rig;
    rig.panel->prepareToShow();
    rig.search ("pulse");
    const auto viewportWidth = rig.panel->getViewport().getWidth();
    // The cards get the viewport's width less 3 %, cut to whole pixels: a viewport 1000 wide would
    // leave 970.
    const auto contentWidth = viewportWidth - (int) ((float) viewportWidth * 0.03f);
    const auto fw = (float) contentWidth;
    EXPECT_EQ (rig.panel->getCards().getWidth(), contentWidth);
    EXPECT_EQ (rig.panel->getCards().getHeight(), juce::roundToInt (0.028f * fw + ViewportComponent::getCardHeight (fw)));
    EXPECT_EQ (rig.panel->getCards().getCards().front().getX(), juce::roundToInt (0.075f * fw)); // the left column

    rig.search ({});
    EXPECT_FALSE (rig.panel->getViewport().isVerticalScrollBarShown());
    // Four rows have three gaps of 0.022 between them; 0.028 is the top margin of 0.014 taken
    // twice.
    EXPECT_EQ (rig.panel->getCards().getHeight(),
               juce::roundToInt (3.0f * 0.022f * fw + 0.028f * fw + 4.0f * ViewportComponent::getCardHeight (fw)));

    // Card nine opens the fifth row. It goes straight into the list, past the panel, so the panel
    // is laid out again by hand before the scroll bars are read.
    rig.panel->getCards().addButton (8, "extra", "none", false);
    rig.panel->resized();
    EXPECT_TRUE (rig.panel->getViewport().isVerticalScrollBarShown());
    EXPECT_FALSE (rig.panel->getViewport().isHorizontalScrollBarShown());
}

TEST (KSGenrePanel, aCardWithoutAnImagePaintsItsShadowAndOutlineButNoPicture)
{
    kstest::ScopedImageStore images;
    StyleCardButton bare (0, "Nothing", nullptr);
    StyleCardButton pictured (0, "Pulse", KSImages::getStyleCard ("Pulse-1600"));
    ASSERT_NE (pictured.image, nullptr);
    EXPECT_EQ (KSImages::getStyleCard ("No Such Card"), nullptr);

    for (auto* card : { &bare, &pictured })
    {
        card->setClickingTogglesState (true);
        card->setToggleState (true, juce::dontSendNotification);
        // The pixels probed below belong to this size: (360, 100) is the middle of the card, and y
        // = 16 lies on the top edge of its frame.
        card->setSize (720, 200);
    }

    // Each probe renders the card afresh onto a transparent image, so a changed toggle state shows
    // in the next call and the alpha is the card's own paint.
    const auto pixel = [] (juce::Component& c, int x, int y) { return kstest::ContactSheet::snapshot (c).getPixelAt (x, y); };

    // Inside the frame: only the shadow's black (alpha 0x47) without a picture, the opaque
    // picture with one.
    EXPECT_LE (pixel (bare, 360, 100).getAlpha(), 0x48);
    EXPECT_EQ (pixel (bare, 360, 100).getRed(), 0);
    EXPECT_EQ (pixel (pictured, 360, 100).getAlpha(), 255);
    EXPECT_EQ (pixel (bare, 360, 16), juce::Colour (0xff62daffU)); // the chosen outline, 2 px at the top edge

    // The same edge pixel must lose the outline colour once the card is no longer chosen.
    bare.setToggleState (false, juce::dontSendNotification);
    EXPECT_NE (pixel (bare, 360, 16), juce::Colour (0xff62daffU));
    EXPECT_GT (pixel (bare, 360, 190).getAlpha(), 0); // the shadow below the frame
}

TEST (KSGenrePanel, theFadesShowOnlyWhileTheCardsAreScrolledAwayFromBothEnds)
{
    // A short panel: the cards are taller than the viewport.
    PanelRig rig (1004, 520);
    rig.panel->prepareToShow();
    auto& viewport = rig.panel->getViewport();
    // The furthest the view can scroll. The check below keeps its half well clear of both ends.
    const auto range = rig.panel->getCards().getHeight() - viewport.getViewHeight();
    ASSERT_GT (range, 20);

    // The overlay goes onto a second, transparent image, so a drawn pixel there can come only from
    // paintOverChildren() and not from the background painted first.
    const auto fades = [&] {
        juce::Image image (juce::Image::ARGB, rig.panel->getWidth(), rig.panel->getHeight(), true);
        juce::Graphics g (image);
        rig.panel->paint (g); // the background gradient the fades read
        juce::Image over (juce::Image::ARGB, rig.panel->getWidth(), rig.panel->getHeight(), true);
        juce::Graphics g2 (over);
        rig.panel->paintOverChildren (g2);
        return anyPixelDrawn (over);
    };

    EXPECT_FALSE (fades());           // at the top
    viewport.setViewPosition (0, range / 2);
    EXPECT_TRUE (fades());
    viewport.setViewPosition (0, range);
    EXPECT_FALSE (fades());           // at the bottom

    // The card build keeps the view position; a layout returns to the top.
    viewport.setViewPosition (0, range / 2);
    // Rebuilding the cards replaces the viewport's content, which must not throw the user back to
    // the top.
    rig.panel->populateGenresList();
    EXPECT_EQ (viewport.getViewPositionY(), range / 2);

    // With every card fitting, no fade.
    PanelRig tall;
    tall.panel->prepareToShow();
    // At the default size there is nothing to scroll, the condition under which the overlay has to
    // stay empty.
    EXPECT_LE (tall.panel->getCards().getHeight(), tall.panel->getViewport().getViewHeight());
    EXPECT_FALSE ([&] {
        juce::Image over (juce::Image::ARGB, 1004, 705, true);
        juce::Graphics g (over);
        tall.panel->paintOverChildren (g);
        return anyPixelDrawn (over);
    }());
}

TEST (KSGenrePanel, everyControlHasItsPlaceInTheBottomRowAndTheChooserSitsOnTheRow)
{
    // The editor's usual size, a tiny one where rounding and clamping matter most, and double the
    // usual size.
    for (const auto size : { juce::Point<int> (1004, 705), juce::Point<int> (256, 120), juce::Point<int> (2008, 1410) })
    {
        PanelRig rig (size.x, size.y);
        rig.panel->prepareToShow();
        auto& p = *rig.panel;
        const auto area = p.getLocalBounds();
        // Listed from left to right, since the loop compares each control with its left neighbour.
        const juce::Component* row[] { &p.getPreviewButton(), &p.getMakeNewRiffButton(), &p.getKeyRow(), p.useThisButton.get(), p.cancelButton.get() };

        for (size_t i = 0; i < std::size (row); ++i)
        {
            EXPECT_FALSE (row[i]->getBounds().isEmpty()) << i;
            EXPECT_TRUE (area.contains (row[i]->getBounds())) << i;
            EXPECT_EQ (row[i]->getY(), row[0]->getY());
            EXPECT_GE (row[i]->getY(), p.getViewport().getBottom()); // under the cards

            if (i > 0)
            {
                // getRight() is the first pixel past a component, so a strictly greater x leaves a
                // gap of at least one pixel.
                EXPECT_GT (row[i]->getX(), row[i - 1]->getRight());
            }
        }

        // The row's children share it 13 : 23 : 70.
        EXPECT_NEAR ((float) p.getScaleButton().getWidth() / (float) p.getLockToggle().getWidth(), 70.0f / 13.0f, 0.6f);

        const auto& chooser = p.getScaleChooser();
        // Both sides are cut, not rounded: 1004 x 705 gives a chooser of 916 x 348, centred at x =
        // 44.
        EXPECT_EQ (chooser.getWidth(), (int) ((float) size.x * 0.913f));
        EXPECT_EQ (chooser.getHeight(), (int) ((float) size.y * 0.494f));
        EXPECT_EQ (chooser.getX(), (size.x - chooser.getWidth()) / 2);
        // The chooser's bottom edge rests on the key row's top; when there is too little height
        // above the row, it stops at the panel's top instead.
        EXPECT_EQ (chooser.getY(), juce::jmax (0, p.getKeyRow().getY() - chooser.getHeight()));
        EXPECT_GE (chooser.getY(), 0);
    }
}

//==============================================================================
TEST (KSGenrePanel, previewPlaysTheSelectedLaneFromTheStartAndClosingStopsIt)
{
    PanelRig rig;
    auto& playhead = rig.model().getPlayhead();
    // A lane other than the first, so that the preview is seen to follow the selection.
    rig.model().setSelectedRiff (3);
    // Any position but 0 will do; it makes the rewind at the start of the preview visible.
    playhead.position.store (12345);

    rig.panel->prepareToShow();
    auto& preview = rig.panel->getPreviewButton();
    EXPECT_TRUE (preview.isRegisteredForShortcut (juce::KeyPress (32)));

    preview.triggerClick();
    // triggerClick() is asynchronous, so the toggle and the playhead change only once the message
    // loop has run.
    deliverMessages();
    EXPECT_TRUE (preview.getToggleState());
    EXPECT_EQ (playhead.previewRiff.load(), 3);
    EXPECT_EQ (playhead.position.load(), 0);

    preview.triggerClick();
    deliverMessages();
    EXPECT_EQ (playhead.previewRiff.load(), KSPlayhead::previewNone);

    preview.triggerClick();
    deliverMessages();
    ASSERT_EQ (playhead.previewRiff.load(), 3);

    rig.panel->prepareToHide();
    EXPECT_FALSE (preview.getToggleState());
    EXPECT_EQ (playhead.previewRiff.load(), KSPlayhead::previewNone);
    // The shortcut is held only while the page is open, so a hidden page cannot catch the key.
    EXPECT_FALSE (preview.isRegisteredForShortcut (juce::KeyPress (32)));

    // Destroying a panel whose preview runs ends it.
    rig.panel->prepareToShow();
    preview.triggerClick();
    deliverMessages();
    ASSERT_EQ (playhead.previewRiff.load(), 3);
    // The preview reference dies with the panel here. The playhead belongs to the model, which the
    // rig keeps, so it can still be read.
    rig.panel.reset();
    EXPECT_EQ (playhead.previewRiff.load(), KSPlayhead::previewNone);
}

TEST (KSGenrePanel, lockAndRootWriteTheModelAndTheRootIsOneUndoStep)
{
    PanelRig rig;
    auto& lane = rig.lane (0);
    lane.setKey (0);
    rig.model().setLockKeyAndScale (false);
    rig.panel->prepareToShow();
    // -1 means that no item is selected, which is how the toggle shows an unlocked model; item 0
    // is the locked state.
    EXPECT_EQ (rig.panel->getLockToggle().getSelectedIndex(), -1);
    EXPECT_EQ (rig.panel->getRootCombo().getSelectedItemIndex(), 0);

    rig.panel->getLockToggle().slideToSelectedItem (0, juce::sendNotification);
    EXPECT_TRUE (rig.model().getLockKeyAndScale());
    rig.panel->getLockToggle().slideToSelectedItem (-1, juce::sendNotification);
    EXPECT_FALSE (rig.model().getLockKeyAndScale());

    auto& undo = rig.model().getActionManager();
    const auto before = choosertest::captureLanes (rig.model());
    rig.panel->getRootCombo().setSelectedItemIndex (7, juce::sendNotificationSync);
    EXPECT_EQ (lane.getScale().getKey(), 7);
    // Bit n of the mask stands for lane n, so this tests lane 0.
    EXPECT_EQ (rig.panel->getLanesToRestore() & 1, 1);

    // A single undo() has to bring back everything the root change did to the lanes, not just the
    // key.
    undo.undo();
    EXPECT_EQ (choosertest::captureLanes (rig.model()), before);
}

TEST (KSGenrePanel, cancelRestoresStyleKeyScaleStepsAndNotesOfEveryChangedLaneInOneUndoStep)
{
    PanelRig rig;
    rig.model().setStyleName ("Pulse");

    for (int i = 0; i < KSManager::numSequencers; ++i)
    {
        // Even lanes get major and odd ones minor, so a restore that gave all lanes one scale
        // would be noticed.
        rig.lane (i).setScaleType (i % 2 == 0 ? major : minor, true);
        rig.lane (i).fitToScale();
    }

    // One odd volume on a single step shows that step data is restored along with key and scale.
    rig.lane (0).setVolumeForOneStep (3, 17);
    const auto opening = choosertest::captureLanes (rig.model());

    rig.panel->prepareToShow();
    auto& chooser = rig.panel->getScaleChooser();

    // Another style, another root, then the chooser: it stashes the lanes again when it
    // opens, which must not move what CANCEL returns to.
    genretest::press (*rig.card (4));
    rig.panel->getRootCombo().setSelectedItemIndex (5, juce::sendNotificationSync);
    rig.panel->getScaleButton().triggerClick();
    deliverMessages();
    ASSERT_TRUE (chooser.isVisible());
    genretest::press (chooser.getScaleGrid().getFactoryButton (dorian - 1));
    EXPECT_EQ (rig.panel->getScaleButton().getButtonText(), "Dorian"); // the label follows at once
    // A press in the chooser previews the scale on all six lanes at once, before SELECT.
    EXPECT_EQ (choosertest::scaleIds (rig.model()), std::vector<int> (6, dorian));
    chooser.getSelectButton().triggerClick();
    deliverMessages();
    EXPECT_FALSE (chooser.isVisible());
    EXPECT_FALSE (rig.panel->getScaleButton().getToggleState());
    // 0x3f has bits 0 to 5 set: the chooser touched all six lanes, so CANCEL must restore each of
    // them.
    EXPECT_EQ (rig.panel->getLanesToRestore(), 0x3f);

    // The chooser a second time, a preview left open.
    rig.panel->getScaleButton().triggerClick();
    deliverMessages();
    genretest::press (chooser.getScaleGrid().getFactoryButton (major - 1));

    auto& undo = rig.model().getActionManager();
    // Taken with the previewed major scale still on the lanes, because that is the state which
    // undoing the CANCEL has to return to.
    const auto beforeCancel = choosertest::captureLanes (rig.model());
    // Restoring comes before hiding, and it must reach back past the open preview, the earlier
    // SELECT, the root and the style.
    rig.panel->unstashModifiedOptions();
    rig.panel->prepareToHide();

    EXPECT_EQ (choosertest::captureLanes (rig.model()), opening);
    EXPECT_EQ (rig.model().getStyleName(), "Pulse");
    EXPECT_EQ (rig.panel->getSelectedRow(), 0);
    EXPECT_FALSE (chooser.isVisible());

    // One undo step takes the CANCEL back as a whole.
    undo.undo();
    EXPECT_EQ (choosertest::captureLanes (rig.model()), beforeCancel);
}

TEST (KSGenrePanel, cancelLeavesLanesThePanelNeverTouched)
{
    PanelRig rig;
    rig.model().setSelectedRiff (0);
    rig.panel->prepareToShow();
    // The selected lane is marked from the moment of opening, before any edit.
    EXPECT_EQ (rig.panel->getLanesToRestore(), 1);

    // Something else (a generation, MIDI) changes lane 4 while the panel is open.
    rig.lane (4).setKey (9);
    rig.panel->getRootCombo().setSelectedItemIndex (2, juce::sendNotificationSync);
    rig.panel->unstashModifiedOptions();

    EXPECT_EQ (rig.lane (4).getScale().getKey(), 9);
    // The root went from 0 to 2 in the panel, and the marked lane 0 is put back.
    EXPECT_EQ (rig.lane (0).getScale().getKey(), 0);
}

TEST (KSGenreScalePopup, closeReturnsTheLanesToTheirStateAtOpeningAndSelectAddsNoUndoStep)
{
    PanelRig rig;
    rig.panel->prepareToShow();
    auto& chooser = rig.panel->getScaleChooser();
    auto& undo = rig.model().getActionManager();

    rig.panel->getScaleButton().triggerClick();
    deliverMessages();
    const auto opening = choosertest::captureLanes (rig.model());
    genretest::press (chooser.getScaleGrid().getFactoryButton (minor - 1));
    // Two previews in a row: closing has to return to the state at opening, not merely to the one
    // before the last press.
    genretest::press (chooser.getScaleGrid().getFactoryButton (dorian - 1));
    chooser.getCloseButton().triggerClick();
    deliverMessages();
    EXPECT_EQ (choosertest::captureLanes (rig.model()), opening);
    EXPECT_FALSE (rig.panel->getScaleButton().getToggleState());

    // Counted after the close above, so the comparison covers just the second opening, its preview
    // and SELECT.
    const auto undoSteps = undo.getNumUndoSteps();
    rig.panel->getScaleButton().triggerClick();
    deliverMessages();
    genretest::press (chooser.getScaleGrid().getFactoryButton (minor - 1));
    chooser.getSelectButton().triggerClick();
    deliverMessages();
    EXPECT_EQ (choosertest::scaleIds (rig.model()), std::vector<int> (6, minor));
    EXPECT_EQ (undo.getNumUndoSteps(), undoSteps);

    // Reopening scrolls to the selected lane's scale row (or as far as the grid allows).
    rig.panel->getScaleButton().triggerClick();
    deliverMessages();
    EXPECT_EQ (chooser.getOpeningScaleId(), minor);
    auto& viewport = chooser.getViewport();
    // The lowest scroll position the grid allows. With a grid 900 high in a view of 300 it is 600,
    // so a row at 700 would also open at 600.
    const auto maxY = juce::jmax (0, chooser.getScaleGrid().getHeight() - viewport.getViewHeight());
    EXPECT_EQ (viewport.getViewPositionY(), juce::jmin (maxY, chooser.getScaleGrid().getSelectedButtonY()));
}

//==============================================================================
TEST (KSGenrePanel, contactSheets)
{
    // Asserts nothing; it leaves pictures of the page's main states to be looked at.
    PanelRig rig;
    rig.model().setStyleName ("Lead Arps");
    auto& p = *rig.panel;

    kstest::ContactSheet sheet ("KSGenrePanel");

    p.prepareToShow();
    // add() draws at once, so later changes to the panel do not alter the pictures already taken.
    sheet.add ("all eight cards, Lead Arps chosen", p);

    genretest::press (*rig.card (6));
    p.getPreviewButton().triggerClick();
    deliverMessages (150);
    sheet.add ("Rubycon Loop chosen, the preview playing", p);

    rig.search ("hook");
    sheet.add ("search \"hook\"", p);

    rig.search ({});
    p.getScaleButton().triggerClick();
    deliverMessages (150);
    sheet.add ("the scale chooser open", p);
    // Ends the running preview and closes the chooser before the sheet is written.
    p.prepareToHide();

    sheet.write();

    // Before the first card build: the empty-library notice.
    PanelRig fresh;
    // A second name, since the name becomes the file name and write() replaces a file that already
    // has it.
    kstest::ContactSheet notice ("KSGenrePanel-empty");
    // prepareToShow() is left out on purpose, as it would build the cards.
    notice.add ("before the first card build", *fresh.panel);
    notice.write();
}
