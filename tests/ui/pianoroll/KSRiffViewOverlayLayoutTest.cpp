/*
 * Checks where the panel puts its parts and which colours it and the pitch scroll paint. The
 * layout tests build the panel in an editor of a given size through OverlayRig, then compare the
 * bounds of neighbouring controls, so they depend on the two helper lists being in left-to-right
 * order. The painting tests render into a transparent image and read single pixels at points that
 * tell one painted part from another. The last test checks no values: it writes contact sheets to
 * be looked at.
 */
#include "RiffViewOverlayTestSupport.h"

#include "ui/look/KSLook.h"
#include "ui/support/KSContactSheet.h"

#include <gtest/gtest.h>

// The piano-roll panel's layout, its own painting and the pitch scroll's look.

using overlaytest::OverlayRig;

namespace
{
    /** The second row's run, left to right. */
    std::vector<juce::Component*> secondRow (KSRiffViewOverlay& p)
    {
        // The order matters: the row test compares each entry with the one before it, and takes
        // the first and the last as the ends of the centred run.
        return { &p.autoSelectRiffButton, &p.pitchRangeReadout, &p.playbackRange, &p.noteLockButton, &p.noteLockResetButton,
                 &p.noteDurationSlider, &p.noteDurationLinkButton, &p.scaleFitButton, &p.scaleFoldButton };
    }

    std::vector<juce::Component*> headerRow (KSRiffViewOverlay& p)
    {
        return { &p.riffSelector, &p.pitchTitle, &p.pitchRangeLockButton, &p.diceButton, &p.remixButton,
                 &p.pitchInfinityContainer, &p.volumeTitle, &p.volumeOffset, &p.volumeInfinityContainer, &p.bendTitle,
                 &p.bendShapeSelector, &p.bendInfinityContainer, &p.closeButton };
    }

    juce::Colour darkenedStep()
    {
        // Each channel is cut to a whole number after the factor 0.8 and alpha stays as it is. The
        // hairline pixels are compared exactly, so a rounding that differs by one would fail the
        // test.
        const auto c = KSColours::blackStep;
        return juce::Colour ((juce::uint8) (c.getRed() * 0.8f), (juce::uint8) (c.getGreen() * 0.8f), (juce::uint8) (c.getBlue() * 0.8f), c.getAlpha());
    }
} // namespace

// Both heights are cut, not rounded: 716 x 6.68 % = 47.8 gives 47, and 755 x 6.68 % = 50.4 gives
// 50. The second row starts where the header ends, at 4 + 47 = 51.
TEST (KSRiffViewOverlayLayout, theReferenceHeightIsTheEditorsOrElseThePanelsOwn)
{
    OverlayRig rig;
    // In a 768 px editor the reference is round (768 x 93.25 %) = 716; the header is 6.68 % of it.
    EXPECT_EQ (rig.panel->headerArea, juce::Rectangle<int> (4, 4, 1002, 47));
    EXPECT_EQ (rig.panel->secondRowArea, juce::Rectangle<int> (4, 51, 1002, 47));

    KSRiffViewOverlay alone (rig.model());
    alone.setSize (1009, 755);
    EXPECT_EQ (alone.headerArea.getHeight(), 50) << "trunc (755 x 6.68 %)";
}

TEST (KSRiffViewOverlayLayout, rowsAreInOrderTheSecondCentredWithGapsNeverNegative)
{
    // The editors are all 4:3, from 480 x 360 up to 3000 x 2250. The narrow one is where gaps
    // would first turn negative and let controls overlap; a gap of zero is accepted.
    for (const auto width : { 480, 1024, 2048, 3000 })
    {
        OverlayRig rig (width, width * 3 / 4);
        auto& panel = *rig.panel;
        const auto row = secondRow (panel);

        for (size_t i = 1; i < row.size(); ++i)
            EXPECT_GE (row[i]->getX(), row[i - 1]->getRight()) << width << ": item " << i;

        const auto runCentre = (row.front()->getX() + row.back()->getRight()) / 2;
        // Halving whole pixels can lose half a pixel on either side, hence the tolerance of 1.
        EXPECT_NEAR (runCentre, panel.secondRowArea.getCentreX(), 1) << width;

        // The duration slider reaches above and below its neighbours by the same amount.
        EXPECT_EQ (panel.noteLockButton.getY() - panel.noteDurationSlider.getY(),
                   panel.noteDurationSlider.getBottom() - panel.noteLockButton.getBottom()) << width;

        const auto header = headerRow (panel);

        for (size_t i = 1; i < header.size(); ++i)
            EXPECT_GE (header[i]->getX(), header[i - 1]->getRight()) << width << ": header item " << i;

        for (auto* c : header)
            EXPECT_TRUE (panel.headerArea.contains (c->getBounds())) << width << ": " << c->getName();
    }
}

TEST (KSRiffViewOverlayLayout, aCollapsedBendLaneGivesItsShareToThePianoRoll)
{
    OverlayRig rig;
    auto& panel = *rig.panel;
    // These heights are taken before the toggle, so that the checks below compare changes and
    // don't depend on the size of the editor.
    const auto viewBefore = panel.riffView->getHeight();
    const auto lanesBefore = panel.lanesArea.getHeight();
    const auto share = panel.bendLane->getHeight();
    EXPECT_EQ (panel.bendLane->getExpandedHeight(), share);

    panel.bendLane->toggleCollapsed();
    // A collapsed lane keeps some height of its own, so what is saved is the difference and not
    // the whole share. The piano roll must grow by just that amount and the lanes' area shrink by
    // it, with the two still touching.
    const auto saved = share - panel.bendLane->getHeight();

    EXPECT_GT (saved, 0);
    EXPECT_EQ (panel.riffView->getHeight() - viewBefore, saved);
    EXPECT_EQ (lanesBefore - panel.lanesArea.getHeight(), saved);
    EXPECT_EQ (panel.lanesArea.getY(), panel.riffView->getBottom());
    EXPECT_EQ (panel.stutterLane->getBottom(), panel.lanesContainer.getHeight()) << "the last lane takes the rest";

    // Expanding again has to give back the exact height, so that no pixel is lost or gained by a
    // pair of toggles.
    panel.bendLane->toggleCollapsed();
    EXPECT_EQ (panel.riffView->getHeight(), viewBefore);
}

TEST (KSRiffViewOverlayLayout, anUnchangedLanesContainerStillLaysItsLanesOut)
{
    OverlayRig rig;
    auto& panel = *rig.panel;
    const auto expected = panel.volumeLane->getBounds();

    // This moves a lane away while its container keeps its size. JUCE calls a component's resized
    // only when its size changes, so the panel can't rely on its container's setBounds to put the
    // lanes back: a second layout at the same size has to reach them too.
    panel.volumeLane->setBounds (0, 0, 5, 5);
    panel.resized();
    EXPECT_EQ (panel.volumeLane->getBounds(), expected);
}

TEST (KSRiffViewOverlayLayout, paintsThePlateTheRowsTheHairlinesAndTheLeftStrip)
{
    OverlayRig rig;
    auto& panel = *rig.panel;
    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    {
        juce::Graphics g (image);
        // Calling paint directly leaves the child components out, so the pixels show what the
        // panel itself draws under them. That is why the middle of the piano roll has the plate's
        // colour here.
        panel.paint (g);
    }

    const auto& header = panel.headerArea;
    const auto& row = panel.secondRowArea;
    EXPECT_EQ (image.getPixelAt (header.getCentreX(), header.getCentreY()), KSColours::headerBackground);
    EXPECT_EQ (image.getPixelAt (row.getCentreX(), row.getCentreY()), KSColours::headerBackground);
    // The hairlines are the first and the last pixel row of the second row. The bottom of a
    // rectangle is exclusive, hence the - 1 below.
    EXPECT_EQ (image.getPixelAt (row.getCentreX(), row.getY()), darkenedStep());
    EXPECT_EQ (image.getPixelAt (row.getCentreX(), row.getBottom() - 1), darkenedStep());
    EXPECT_EQ (image.getPixelAt (panel.riffView->getBounds().getCentreX(), panel.riffView->getBounds().getCentreY()), KSColours::controlBackground);
    EXPECT_EQ (image.getPixelAt (10, panel.riffView->getBounds().getCentreY()), KSColours::controlPanelModeSelectorBackground);
    EXPECT_EQ (image.getPixelAt (10, panel.lanesArea.getCentreY()), KSColours::controlBackground) << "the strip ends at the lanes";
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "outside the rounded plate";
}

TEST (KSPitchScrollSliderLAF, drawsTheThumbAtThePositionOrInTheMiddleWhenDisabled)
{
    KSPitchScrollSliderLAF look;
    juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    // In 200 x 200 the centred track covers x from 96.5 to 103.5 and y from 10 to 190. The column
    // x = 110 lies beside the track but within the thumb's radius (85 to 115), so the thumb's
    // colour there can come from the thumb alone.
    slider.setSize (200, 200);

    // The track is 7 px wide and 180 high; the thumb's radius is 15 px.
    const auto thumbRow = [&] (float position)
    {
        juce::Image image (juce::Image::ARGB, 200, 200, true);
        juce::Graphics g (image);
        look.drawLinearSlider (g, 0, 0, 200, 200, position, 0.0f, 200.0f, juce::Slider::LinearVertical, slider);
        return image;
    };

    auto image = thumbRow (30.0f);
    EXPECT_EQ (image.getPixelAt (110, 30), KSColours::pitchScrollThumb);
    EXPECT_EQ (image.getPixelAt (100, 150), KSColours::headerBackground) << "the track";
    EXPECT_EQ (image.getPixelAt (100, 5).getAlpha(), 0) << "above the track";
    EXPECT_EQ (image.getPixelAt (90, 150).getAlpha(), 0) << "beside the track";

    // A disabled slider ignores the position it is given: the thumb for 30 moves to the middle, y
    // = 100, and the old place at y = 30 is left empty.
    slider.setEnabled (false);
    image = thumbRow (30.0f);
    EXPECT_EQ (image.getPixelAt (110, 100), KSColours::pitchScrollThumb);
    EXPECT_NE (image.getPixelAt (110, 30), KSColours::pitchScrollThumb);
}

TEST (KSRiffViewOverlayContactSheet, writesThePanelAndThePitchScroll)
{
    OverlayRig rig;
    auto& panel = *rig.panel;
    // A key and a controller are mapped beforehand, so that the MIDI-learn picture has assigned
    // boxes beside unassigned ones.
    rig.model().getMidiManager().getMapping().setKeyForCommandId (midiCommandIdOf ("overlay-random"), 60);
    rig.model().getMidiManager().getMapping().setCCForCommandId (midiCommandIdOf ("lane-volume-min"), 21);

    // The panel's snapshot is drawn at its place in the editor. The editor is resized first,
    // because both the snapshot and the panel's position depend on its size.
    const auto inEditor = [&] (juce::Graphics& g, int w, int h)
    {
        rig.resizeEditor (w, h);
        g.fillAll (KSColours::editorBackground);
        g.drawImageAt (kstest::ContactSheet::snapshot (panel), panel.getX(), panel.getY());
    };

    kstest::ContactSheet sheet ("KSRiffViewOverlay");
    sheet.add ("the panel in a 1024 x 768 editor", 1024, 768, inEditor);

    for (auto* l : { panel.volumeLane.get(), panel.bendLane.get(), panel.stutterLane.get() })
        l->toggleCollapsed();

    // Mapping mode is switched on before the click, so that the second picture shows one box as
    // the current learn target.
    panel.setMidiMappingMode (true);
    panel.mappingBoxClicked (*panel.getMappingBoxes (midiCommandIdOf ("overlay-pitch-zoom-in")).front());
    sheet.add ("lanes collapsed, MIDI-learn mode on", 1024, 768, inEditor);
    sheet.write();

    kstest::ContactSheet scrollSheet ("KSPitchScrollSliderLAF");
    KSPitchScrollSliderLAF look;
    juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&look);
    slider.setRange (0.0, 91.0, 1.0);
    slider.setValue (60.0);
    slider.setSize (55, 200);
    scrollSheet.add ("at 60 of 91", slider);
    slider.setValue (0.0);
    scrollSheet.add ("at the bottom", slider);
    slider.setEnabled (false);
    scrollSheet.add ("disabled (the whole keyboard shown)", slider);
    scrollSheet.write();
    // The slider refers to the look without owning it, so it is detached before both go out of
    // scope.
    slider.setLookAndFeel (nullptr);
}
