// The sequencer page's layout and painting; the geometry itself is KSSequencerPanelGeometry's
// and the background's shapes KSSequencerPanelPainter's.

#include "ui/sequencer/KSSequencerPanel.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSLayout.h"
#include "ui/sequencer/KSSequencerPanelGeometry.h"
#include "ui/sequencer/KSSequencerPanelPainter.h"

namespace Geometry = KSSequencerPanelGeometry;

namespace
{
void place (juce::Component* component, juce::Rectangle<float> area)
{
    // Controls that were not created are skipped, and an empty rectangle leaves a control without
    // area, which is how controls are taken out of view.
    if (component != nullptr)
        component->setBounds (KSLayout::toPixels (area));
}

/** The parent's size (the page's own without one) and the page's x inside it. */
struct ParentFrame
{
    int width = 0, height = 0, panelX = 0;
};

ParentFrame parentFrameOf (const juce::Component& page)
{
    // With a parent, its size decides the design scale, in resized and in paintInputs alike, so
    // layout and painting use the same one.
    if (const auto* parent = page.getParentComponent())
        return { parent->getWidth(), parent->getHeight(), page.getX() };
    return { page.getWidth(), page.getHeight(), 0 };
}
} // namespace

juce::Rectangle<float> KSSequencerPanel::getLaneBlockArea (int lane) const
{
    const auto* view = gategridViews[(size_t) lane].get();
    if (view == nullptr)
        return {};
    // Uses the view's current bounds and gap, so resized has to set both before the header is
    // asked for.
    return Geometry::laneBlockArea (view->getBounds(), manager.getNumGategridBlocks(), view->blockGap);
}

std::optional<juce::Rectangle<float>> KSSequencerPanel::getGategridHeader() const
{
    return Geometry::gategridHeader (getLaneBlockArea (0), getLaneBlockArea (1));
}

void KSSequencerPanel::layoutControlRow (juce::Rectangle<int> area)
{
    const auto row = Geometry::layoutControlRow (area);
    // Without a row the controls and the section rectangles keep what they had.
    if (! row)
        return;

    // Kept for paintInputs, so the background's sections match the controls placed below.
    keySection = KSLayout::toPixels (row->keySection);
    pitchSection = KSLayout::toPixels (row->pitchSection);
    fillSection = KSLayout::toPixels (row->fillSection);
    actionSection = KSLayout::toPixels (row->actionSection);

    place (rootKeyCombo.get(), row->rootKeyCombo);
    place (scaleTypeButton.get(), row->scaleButton);
    place (globalOctaveSlider.get(), row->octaveSlider);
    place (pitchRangeControl.get(), row->pitchRangeControl);
    place (pitchRangeLockButton.get(), row->pitchRangeLockButton);
    place (fillControl.get(), row->fillControl);
    place (shiftControl.get(), row->shiftControl);
    place (shuffleSlider.get(), row->shuffleSlider);

    if (riffInfinityController != nullptr)
    {
        riffInfinityController->arrowPaddingRatio = 0.32f;
        riffInfinityController->arrowGap = row->infinityArrowGap;
        // Asked for by hand, since placing a control whose bounds stay the same does not redraw
        // it.
        riffInfinityController->repaint();
    }

    place (riffInfinityController.get(), row->riffInfinity);
    place (exportAllButton.get(), row->exportAllButton);

    // The lock sits over the range control's right end and must stay clickable above it.
    for (auto* c : std::initializer_list<juce::Component*> { pitchRangeLockButton.get(), fillControl.get(), shiftControl.get(),
                                                              exportAllButton.get(), shuffleSlider.get(), riffInfinityController.get() })
        if (c != nullptr)
            c->toFront (false);
}

void KSSequencerPanel::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto parent = parentFrameOf (*this);
    const auto scale = Geometry::designScale (parent.width, parent.height);
    const auto margin = Geometry::margin (scale);
    const auto bands = Geometry::computeBands (w, h, topInset, margin);

    // The control row's fallback strip; replaced below once the header is known.
    layoutControlRow (bands.fallbackRow);

    // These two are kept as controls but have no place on this page, so they get no area.
    if (bypassArticulationToggle != nullptr)
        bypassArticulationToggle->setBounds ({});
    if (eraseButton != nullptr)
        eraseButton->setBounds ({});

    // The six lane rows.
    setGategridBlockGaps();
    // The cells come as one flat list, three to a lane: riff controls, grid, grid controls. Lane 2
    // has cells 6, 7 and 8.
    const auto cells = Geometry::laneGridCells (bands.laneGrid);
    for (size_t i = 0; i < (size_t) numLanes; ++i)
    {
        if (riffControllers[i] != nullptr)
            riffControllers[i]->setBounds (cells[3 * i]);
        if (gategridViews[i] != nullptr)
            gategridViews[i]->setBounds (cells[3 * i + 1]);
        if (gridControllers[i] != nullptr)
            gridControllers[i]->setBounds (cells[3 * i + 2]);
    }

    if (separatorsOverlay != nullptr)
    {
        // Covers the whole page above the lane rows. The second layoutControlRow call below lifts
        // some of the row's controls over it again, so it has to come after this.
        separatorsOverlay->setBounds (getLocalBounds());
        separatorsOverlay->toFront (false);
    }

    // The control row's frame above the header, from the views as now placed.
    const auto header = getGategridHeader();
    if (header)
    {
        const auto frame = Geometry::controlRowFrame (*header, parent.width, parent.panelX, scale, margin);
        controlRowFrame = frame.frame;
        controlRowArea = frame.area;
        layoutControlRow (controlRowArea);
    }
    else
    {
        // Empty rectangles here keep paintInputs from passing on the area of an earlier layout.
        controlRowFrame = {};
        controlRowArea = {};
    }

    if (gategridRangeSlider != nullptr)
    {
        // Has no place in this layout but still gets its values in updateGategridControls.
        gategridRangeSlider->setBounds ({});
        gategridRangeSlider->setVisible (false);
    }

    // Without a first view the dice button is placed as if the view began at x 0.
    const auto lane0ViewX = gategridViews[0] != nullptr ? gategridViews[0]->getX() : 0;
    place (gategridRandomButton.get(), Geometry::diceButton (w, lane0ViewX, bands.bandTop, bands.bandHeight));

    // Compared first, so a resize that leaves the height alone does not touch the label.
    if (rateLabel != nullptr)
        if (const auto font = KSFonts::nexaBold (Geometry::rateLabelFontHeight (w), 0.1f); rateLabel->getFont() != font)
            rateLabel->setFont (font);

    // Without a header every slot is one of a zero header: every header control collapses.
    const auto slots = Geometry::headerSlots (header.value_or (juce::Rectangle<float>()));
    place (gategridDivisionSlider.get(), slots.padded[0]);
    place (gategridModeButton.get(), slots.padded[1]);
    place (gategridComplexityButton.get(), slots.padded[2]);
    place (rateLabel.get(), slots.rateLabel);
    place (quantizationComboBox.get(), slots.quantizationCombo);
    place (gategridLengthText.get(), slots.padded[4]);

    // A hidden control gets no area, so showing it later needs another layout before it can be
    // seen.
    if (gategridShiftControl != nullptr)
        place (gategridShiftControl.get(), gategridShiftControl->isVisible() ? slots.padded[5] : juce::Rectangle<float>());

    place (gategridLockButton.get(), slots.lockButton);
    place (resetLocksButton.get(), slots.resetLocksButton);
    place (octaveRandomButton.get(), slots.octaveRandomButton);
    place (octaveResetButton.get(), slots.octaveResetButton);
    place (linkGategridRandomButton.get(), slots.padded[8]);
    place (gategridInfinityController.get(), slots.padded[9]);

    if (scalePopup != nullptr)
    {
        place (scalePopup.get(), Geometry::scalePopup (w, h));
        // Raised last, so the chooser lies above the overlay and the control row lifted before.
        scalePopup->toFront (false);
    }
}

void KSSequencerPanel::paint (juce::Graphics& g)
{
    KSSequencerPanelPainter::paint (g, KSSequencerPanelPainter::makePlan (paintInputs()));
}

juce::Rectangle<int> KSSequencerPanel::getOpaquePaintArea() const
{
    // The same inputs as in paint, so the area reported belongs to what paint draws.
    const auto plan = KSSequencerPanelPainter::makePlan (paintInputs());

    if (! plan.backdrop)
        return {};

    // Inside the rounded corners, in whole pixels.
    const auto inner = plan.backdrop->area.reduced (plan.backdrop->corner + 1.0f);
    // Edges round inwards, so only pixels wholly inside count: 10.2 to 99.7 gives 11 to 99, a
    // width of 88. If nothing is left between them the area is empty.
    const auto left = (int) std::ceil (inner.getX()), top = (int) std::ceil (inner.getY());
    const auto right = (int) std::floor (inner.getRight()), bottom = (int) std::floor (inner.getBottom());
    return right > left && bottom > top ? juce::Rectangle<int> (left, top, right - left, bottom - top)
                                        : juce::Rectangle<int>();
}

KSSequencerPanelPainter::Inputs KSSequencerPanel::paintInputs() const
{
    KSSequencerPanelPainter::Inputs in;

    // Lanes without a view keep the default entry of the inputs.
    for (size_t i = 0; i < (size_t) numLanes; ++i)
        if (const auto* view = gategridViews[i].get())
            in.lanes[i] = { true, view->getBounds(), view->blockGap };

    const auto parent = parentFrameOf (*this);
    in.numBlocks = manager.getNumGategridBlocks();
    in.designScale = Geometry::designScale (parent.width, parent.height);
    // The areas from here on are those of the last layout, while the block count and the scale are
    // read afresh.
    in.controlRowArea = controlRowArea;
    in.keySection = keySection;
    in.pitchSection = pitchSection;
    in.fillSection = fillSection;
    in.actionSection = actionSection;
    // Right edges in the page's coordinates; without the control the default stays.
    if (rootKeyCombo != nullptr)
        in.rootKeyComboRight = rootKeyCombo->getRight();
    if (scaleTypeButton != nullptr)
        in.scaleButtonRight = scaleTypeButton->getRight();

    return in;
}

void KSSequencerPanel::paintOverChildren (juce::Graphics&)
{
}
