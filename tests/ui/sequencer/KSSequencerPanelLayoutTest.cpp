/*
 * Checks where the sequencer page puts its children and what it paints itself. The tests build a
 * PageRig, give window, inset and page a size through sizePage or by hand, and then compare child
 * bounds with rectangles computed by the G functions, or sample pixels from an image the page was
 * painted into. Expected rectangles are computed afresh from the same page size, so a test breaks
 * when the page and its geometry functions disagree. Anything that depends on a button click has
 * to run the message loop before its result can be checked.
 */
#include "SequencerPanelTestSupport.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSLayout.h"
#include "ui/look/KSLook.h"
#include "ui/sequencer/KSSequencerPanelGeometry.h"
#include "ui/sequencer/KSSequencerPanelPainter.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSPaintProbe.h"
#include "ui/support/KSScopedExtraFontHeight.h"

#include <gtest/gtest.h>

namespace G = KSSequencerPanelGeometry;
using pagetest::PageRig;

namespace
{
/** The page alone in a window of its size (its parent, for the design scale). */
void sizePage (PageRig& rig, int w, int h, int topInset = 0)
{
    // The window is sized before the page because the page's layout reads its parent for the
    // scale; the other order would lay the page out against the old window.
    rig.window.setSize (w, h);
    rig.page->topInset = topInset;
    rig.page->setBounds (0, 0, w, h);
    rig.page->resized(); // also when the size stayed and only the inset changed
}

/** Six lanes with generated riffs, so the gategrid rows show blocks and notes. */
void makeLanesBusy (PageRig& rig)
{
    for (int i = 0; i < KSSequencerPanel::numLanes; ++i)
        rig.lane (i).generatePattern (KSMode (5));
    pagetest::deliverMessages();
}

// The controls placed from the header's slots, gathered so that a test can check that they
// collapse together. The gategrid dice button is left out because its place comes from the lane
// band and not from the header.
std::vector<juce::Component*> headerControls (KSSequencerPanel& p)
{
    return { p.gategridDivisionSlider.get(), p.gategridModeButton.get(), p.gategridComplexityButton.get(), p.rateLabel.get(),
             p.quantizationComboBox.get(), p.gategridLengthText.get(), p.gategridShiftControl.get(), p.gategridLockButton.get(),
             p.resetLocksButton.get(), p.octaveRandomButton.get(), p.octaveResetButton.get(), p.linkGategridRandomButton.get(),
             p.gategridInfinityController.get() };
}

void openScaleChooser (PageRig& rig)
{
    // triggerClick only posts the click, so nothing has opened when it returns. Callers can rely
    // on the chooser only after the loop below has run.
    rig.page->scaleTypeButton->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300); // the posted click and the 100 ms fade
}
} // namespace

//==============================================================================
TEST (KSSequencerPanelLayout, atTheDesignSizeEveryChildTakesItsRectangle)
{
    PageRig rig;
    auto& page = *rig.page;
    sizePage (rig, 2048, 1536);

    // The frame keeps 22 px free on either side: 2048 - 2 * 22 = 2004.
    EXPECT_EQ (page.controlRowFrame.getWidth(), 2004);
    EXPECT_EQ (page.controlRowFrame.getHeight(), 105);
    EXPECT_EQ (page.controlRowFrame.getX(), 22);
    // Taking 8 px off each side leaves an area of 1988 x 89 starting at x = 30. The export
    // button's raise is measured on this height: 0.165 * 89 = 14.685 px before rounding.
    EXPECT_EQ (page.controlRowArea, page.controlRowFrame.reduced (8));

    // The inset of 0 must match the one sizePage used, and 10 is the margin at this size; a
    // different value in either would shift the expected cells.
    const auto bands = G::computeBands (2048, 1536, 0, 10);
    const auto cells = G::laneGridCells (bands.laneGrid);
    // The cells run row by row with three per lane: riff controller, gategrid view, grid
    // controller. Lane 5 therefore uses cells 15, 16 and 17.
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ (page.riffControllers[i]->getBounds(), cells[3 * i]);
        EXPECT_EQ (page.gategridViews[i]->getBounds(), cells[3 * i + 1]);
        EXPECT_EQ (page.gridControllers[i]->getBounds(), cells[3 * i + 2]);
    }

    // The row's rectangles are fractional, so each expected value goes through toPixels before it
    // is compared with a component's integer bounds.
    const auto row = *G::layoutControlRow (page.controlRowArea);
    EXPECT_EQ (page.keySection, KSLayout::toPixels (row.keySection));
    EXPECT_EQ (page.actionSection, KSLayout::toPixels (row.actionSection));
    EXPECT_EQ (page.rootKeyCombo->getBounds(), KSLayout::toPixels (row.rootKeyCombo));
    EXPECT_EQ (page.scaleTypeButton->getBounds(), KSLayout::toPixels (row.scaleButton));
    EXPECT_EQ (page.globalOctaveSlider->getBounds(), KSLayout::toPixels (row.octaveSlider));
    EXPECT_EQ (page.pitchRangeLockButton->getBounds(), KSLayout::toPixels (row.pitchRangeLockButton));
    EXPECT_EQ (page.fillControl->getBounds(), KSLayout::toPixels (row.fillControl));
    EXPECT_EQ (page.shuffleSlider->getBounds(), KSLayout::toPixels (row.shuffleSlider));
    EXPECT_EQ (page.riffInfinityController->getBounds(), KSLayout::toPixels (row.riffInfinity));
    EXPECT_FLOAT_EQ (page.riffInfinityController->arrowPaddingRatio, 0.32f);

    // Export-all: raised by 16.5 % of the row and 2 px past its section's right edge.
    EXPECT_EQ (page.exportAllButton->getY(), KSLayout::roundHalfEven (page.controlRowArea.getY() - 0.165 * page.controlRowArea.getHeight()));
    EXPECT_EQ (page.exportAllButton->getRight(), page.actionSection.getRight() + 2);

    const auto header = page.getGategridHeader();
    // An assertion that ends the test, because the header is dereferenced on the next line.
    ASSERT_TRUE (header.has_value());
    const auto slots = G::headerSlots (*header);
    EXPECT_EQ (page.gategridDivisionSlider->getBounds(), KSLayout::toPixels (slots.padded[0]));
    EXPECT_EQ (page.quantizationComboBox->getBounds(), KSLayout::toPixels (slots.quantizationCombo));
    EXPECT_EQ (page.resetLocksButton->getBounds(), KSLayout::toPixels (slots.resetLocksButton));
    EXPECT_EQ (page.octaveResetButton->getBounds(), KSLayout::toPixels (slots.octaveResetButton));
    EXPECT_EQ (page.gategridInfinityController->getBounds(), KSLayout::toPixels (slots.padded[9]));
    // The dice button is placed from the left edge of the first lane's view and the height of the
    // band, so it is correct only if the views were laid out correctly.
    EXPECT_EQ (page.gategridRandomButton->getBounds(),
               KSLayout::toPixels (G::diceButton (2048, page.gategridViews[0]->getX(), bands.bandTop, bands.bandHeight)));
    EXPECT_EQ (page.scalePopup->getBounds(), KSLayout::toPixels (G::scalePopup (2048, 1536)));

    // Hidden or collapsed children.
    EXPECT_TRUE (page.gategridRangeSlider->getBounds().isEmpty());
    EXPECT_FALSE (page.gategridRangeSlider->isVisible());
    EXPECT_TRUE (page.bypassArticulationToggle->getBounds().isEmpty());
    EXPECT_TRUE (page.eraseButton->getBounds().isEmpty());
    // The overlay spans the whole page, so it lies over the other children and must not take their
    // mouse clicks.
    EXPECT_EQ (page.separatorsOverlay->getBounds(), page.getLocalBounds());
}

TEST (KSSequencerPanelLayout, theLockStaysInFrontOfThePitchRangeAfterEveryLayout)
{
    PageRig rig;
    auto& page = *rig.page;

    // Small, large and small again: the last pass shows that the order also holds when the page
    // shrinks back to a size it had before.
    for (const auto& [w, h] : { std::pair { 1022, 514 }, std::pair { 2044, 1030 }, std::pair { 1022, 514 } })
    {
        rig.window.setSize (1024, 768);
        page.topInset = 32;
        page.setBounds (1, 150, w, h);
        // Puts the pitch range in front of the lock on purpose. setBounds may already have run a
        // layout, so the wrong order is made after it and the explicit resized call has to put it
        // right.
        page.pitchRangeControl->toFront (false);
        page.resized();

        // A higher child index means further in front, so the lock must have the larger index of
        // the two.
        EXPECT_GT (page.getIndexOfChildComponent (page.pitchRangeLockButton.get()), page.getIndexOfChildComponent (page.pitchRangeControl.get()));
        EXPECT_GT (page.getIndexOfChildComponent (page.scalePopup.get()), page.getIndexOfChildComponent (page.separatorsOverlay.get()));
        // The two controls overlap, which is why their order matters: behind the pitch range, the
        // lock would be covered where they meet.
        EXPECT_TRUE (page.pitchRangeControl->getBounds().intersects (page.pitchRangeLockButton->getBounds()));
    }
}

TEST (KSSequencerPanelLayout, withoutBlockAreasTheRowStaysInItsStripAndTheHeaderCollapses)
{
    PageRig rig;
    auto& page = *rig.page;

    // Two pixels wide: the views have no room for blocks.
    sizePage (rig, 2, 600, 40);
    EXPECT_FALSE (page.getGategridHeader().has_value());
    EXPECT_TRUE (page.controlRowFrame.isEmpty());
    EXPECT_TRUE (page.controlRowArea.isEmpty());
    // Without block areas the row falls back to the strip that starts at the top inset, here y =
    // 40, and is one pixel shorter than that strip.
    EXPECT_EQ (page.rootKeyCombo->getY(), 40);
    EXPECT_EQ (page.rootKeyCombo->getHeight(), G::computeBands (2, 600, 40, G::margin (G::designScale (2, 600))).stripHeight - 1);
    for (auto* c : headerControls (page))
        EXPECT_TRUE (c->getBounds().isEmpty()) << c->getName();

    // An inset past the bottom: a zero-height fallback row, a grid of no negative height.
    sizePage (rig, 1024, 300, 1000);
    for (const auto& view : page.gategridViews)
        EXPECT_GE (view->getHeight(), 0);

    // No size at all never fails, and paints nothing but what the page has left.
    sizePage (rig, 0, 0, 32);
    // A page without a size cannot be painted into an image of its own size, so paint is called
    // directly on a single pixel, which must stay fully transparent.
    const auto image = kstest::paintToImage (1, 1, [&] (juce::Graphics& g) { page.paint (g); });
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
}

TEST (KSSequencerPanelLayout, theExtraFontHeightChangesTheRateFontAndNoBounds)
{
    PageRig rig;
    auto& page = *rig.page;
    sizePage (rig, 1024, 768, 32);

    // Each child is remembered by pointer with its bounds, so the comparison after the second
    // layout does not depend on the order of the children.
    std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> before;
    for (auto* child : page.getChildren())
        before.emplace_back (child, child->getBounds());
    const auto rateHeight = page.rateLabel->getFont().getHeight();
    // The font height is 0.92347 % of the page width: 1024 * 0.92347 / 100 is about 9.456.
    EXPECT_NEAR (rateHeight, 1024.0f * 0.92347f / 100.0f, 1.0e-3f);

    {
        // The 30 acts as a percentage: the rate font grows from about 9.456 to 12.293, while the
        // bounds must stay as recorded.
        kstest::ScopedExtraFontHeight larger (30);
        page.resized();

        for (const auto& [child, bounds] : before)
            EXPECT_EQ (child->getBounds(), bounds) << child->getName() << " " << typeid (*child).name();
        EXPECT_NEAR (page.rateLabel->getFont().getHeight(), 1.3f * rateHeight, 1.0e-3f);
    }
}

TEST (KSSequencerPanelLayout, suspendingTwiceAndResumingOnceResumesEveryView)
{
    PageRig rig;
    auto& page = *rig.page;
    // Compares each view with the expected state, so allSuspended (false) means that every view
    // has resumed and not merely that some have.
    const auto allSuspended = [&] (bool expected) {
        for (const auto& view : page.gategridViews)
            if (view->isPlaybackPaintingSuspended() != expected)
                return false;
        return true;
    };

    // Suspension is a state and not a count: after two calls with true, a single false must be
    // enough to resume.
    page.setPlaybackPaintingSuspended (true);
    page.setPlaybackPaintingSuspended (true);
    EXPECT_TRUE (allSuspended (true));
    page.setPlaybackPaintingSuspended (false);
    EXPECT_TRUE (allSuspended (false));
}

TEST (KSSequencerPanelLayout, thePageBehindItsChildrenHasBackdropHeaderSlotsAndSeparators)
{
    PageRig rig;
    auto& page = *rig.page;
    sizePage (rig, 1024, 768, 32);

    // Calling paint on the page leaves the children out, so the samples below show only what the
    // page draws behind them.
    const auto image = kstest::paintToImage (1024, 768, [&] (juce::Graphics& g) { page.paint (g); });
    const auto header = *page.getGategridHeader();
    const auto slots = G::headerSlots (header);
    // Scales the sample offset with the header: 5 units in from the left are 2.5 px when the
    // header is 830.2 px wide.
    const auto u = header.getWidth() / 1660.4f;

    EXPECT_TRUE (kstest::near (image.getPixelAt ((int) (header.getX() + 5.0f * u), (int) header.getCentreY()), KSSequencerPanelPainter::headerFillColour));
    EXPECT_TRUE (kstest::near (image.getPixelAt ((int) slots.slots[0].getCentreX(), (int) slots.slots[0].getCentreY()), KSSequencerPanelPainter::slotFillColour));

    // Between two lanes' blocks lies the backdrop.
    const auto a2 = page.getLaneBlockArea (2), a3 = page.getLaneBlockArea (3);
    EXPECT_TRUE (kstest::near (image.getPixelAt ((int) a2.getCentreX(), (int) ((a2.getBottom() + a3.getY()) / 2.0f)),
                               KSSequencerPanelPainter::backdropColour, 8));

    // A separator right of the key combo, in the middle 56 % of the control row.
    const auto x = page.rootKeyCombo->getRight();
    EXPECT_TRUE (kstest::near (image.getPixelAt (x, page.controlRowArea.getCentreY()), KSSequencerPanelPainter::separatorColour));
    // A centred 56 % leaves 22 % free above and below the line. One pixel below the top must be
    // transparent, which also shows that the page draws no background of its own for the control
    // row.
    EXPECT_EQ (image.getPixelAt (x, page.controlRowArea.getY() + 1).getAlpha(), 0);
}

TEST (KSSequencerPanelLayout, aPageWithBusyLanesAndAnOpenChooserIsBuiltPaintedAndDestroyedCleanly)
{
    PageRig rig;
    makeLanesBusy (rig);
    sizePage (rig, 1022, 514, 32);
    openScaleChooser (rig);
    ASSERT_TRUE (rig.page->scalePopup->isVisible());

    const auto image = kstest::ContactSheet::snapshot (rig.window);
    EXPECT_GT (kstest::countPainted (image), 0);

    // The page is destroyed while its chooser is still open, and messages are delivered afterwards
    // so that whatever is still queued runs with the page already gone.
    rig.page.reset();
    pagetest::deliverMessages();
}

//==============================================================================
TEST (KSSequencerPanelLayout, contactSheet)
{
    PageRig rig;
    makeLanesBusy (rig);
    rig.page->setPlaybackPaintingSuspended (true);

    kstest::ContactSheet sheet ("KSSequencerPanel");
    // Called once per picture with that picture's size. The inset follows the height: 768 gives 32
    // and 1536 gives 64.
    const auto painter = [&rig] (juce::Graphics& g, int w, int h) {
        // As the editor shows it: its background and the control row's frame behind the page.
        sizePage (rig, w, h, KSLayout::roundHalfEven (h * 4.1666667 / 100.0));
        // The font height also follows the picture: 768 gives 6 and 1536 gives 12. It is set after
        // sizePage has already laid the page out, hence the second resized call.
        rig.metrics.fontHeight = (float) h * 0.78125f / 100.0f;
        rig.page->resized();
        g.fillAll (KSColours::editorBackground);
        g.setColour (juce::Colour (0xff373b4e));
        g.fillRoundedRectangle (rig.page->controlRowFrame.toFloat(), (float) rig.page->controlRowFrame.getHeight() * 0.1f);
        g.setColour (juce::Colour (0xff2a2d3b));
        g.fillRoundedRectangle (rig.page->controlRowArea.toFloat(), (float) rig.page->controlRowArea.getHeight() * 0.1f);
        rig.window.paintEntireComponent (g, false);
    };

    sheet.add ("busy lanes, 1024 x 768 (and 2048 x 1536)", 1024, 768, painter);

    // The painter leaves the window at the size it last drew, so the size is set back before the
    // chooser is opened.
    rig.window.setSize (1024, 768);
    openScaleChooser (rig);
    sheet.add ("the scale chooser open", 1024, 768, painter);

    EXPECT_TRUE (sheet.write().existsAsFile());
    // This click is only posted as well, so messages are delivered once more before the rig goes
    // away.
    rig.page->scaleTypeButton->triggerClick();
    pagetest::deliverMessages();
}
