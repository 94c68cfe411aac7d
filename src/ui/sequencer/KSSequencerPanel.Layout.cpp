// The sequencer page's layout and painting.

#include "ui/sequencer/KSSequencerPanel.h"

void KSSequencerPanel::resized()
{
    // A plain stacking until the page's own layout is written: the controls that show get
    // a place, the hidden ones keep empty bounds.
    auto area = getLocalBounds().withTrimmedTop (juce::jlimit (0, getHeight(), topInset));
    const auto rowHeight = area.getHeight() / 10;
    auto controlRow = area.removeFromTop (rowHeight);
    auto headerRow = area.removeFromTop (rowHeight);

    controlRowFrame = controlRow;
    controlRowArea = controlRow.reduced (2);

    const auto place = [] (juce::Rectangle<int>& row, juce::Component* c, int width) {
        if (c != nullptr)
            c->setBounds (row.removeFromLeft (width));
    };

    auto r = controlRowArea;
    const auto w = juce::jmax (1, r.getWidth() / 11);
    for (juce::Component* c : std::initializer_list<juce::Component*> { rootKeyCombo.get(), scaleTypeButton.get(), globalOctaveSlider.get(),
                                                                         pitchRangeControl.get(), pitchRangeLockButton.get(), fillControl.get(),
                                                                         shiftControl.get(), shuffleSlider.get(), riffInfinityController.get(),
                                                                         exportAllButton.get() })
        place (r, c, w);

    auto h = headerRow;
    const auto hw = juce::jmax (1, h.getWidth() / 14);
    for (juce::Component* c : std::initializer_list<juce::Component*> { gategridRandomButton.get(), gategridDivisionSlider.get(), gategridModeButton.get(),
                                                                         gategridComplexityButton.get(), rateLabel.get(), quantizationComboBox.get(),
                                                                         gategridLengthText.get(), gategridShiftControl.get(), gategridLockButton.get(),
                                                                         resetLocksButton.get(), octaveRandomButton.get(), octaveResetButton.get(),
                                                                         linkGategridRandomButton.get(), gategridInfinityController.get() })
        place (h, c, hw);

    if (bypassArticulationToggle != nullptr)
        bypassArticulationToggle->setBounds ({});

    if (eraseButton != nullptr)
        eraseButton->setBounds ({});

    const auto laneHeight = area.getHeight() / numLanes;
    for (size_t i = 0; i < (size_t) numLanes; ++i)
    {
        auto row = area.removeFromTop (laneHeight);
        const auto unit = row.getWidth() / 22;
        if (riffControllers[i] != nullptr) riffControllers[i]->setBounds (row.removeFromLeft (2 * unit));
        if (gridControllers[i] != nullptr) gridControllers[i]->setBounds (row.removeFromRight (2 * unit));
        if (gategridViews[i] != nullptr) gategridViews[i]->setBounds (row);
    }

    if (scalePopup != nullptr)
        scalePopup->setBounds (getLocalBounds().reduced (getWidth() / 8, getHeight() / 8));

    if (separatorsOverlay != nullptr)
        separatorsOverlay->setBounds (getLocalBounds());

    setGategridBlockGaps();
}

void KSSequencerPanel::paint (juce::Graphics&)
{
}

void KSSequencerPanel::paintOverChildren (juce::Graphics&)
{
}
