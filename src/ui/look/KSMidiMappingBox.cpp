/*
 * Draws one command's MIDI binding as a tinted button and runs the gestures that remove it. A
 * press clicks the base button, then starts a hold timer that a release cancels; the timer, a
 * double click and the remove button all end in timerCallback(), which clears the learn target
 * before the binding. The binding is read afresh from the shared mapping at every paint, so the
 * box keeps no copy that could go stale.
 */
#include "ui/look/KSMidiMappingBox.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLook.h"

KSMidiMappingBox::KSMidiMappingBox (const KSMidiCommand& command, juce::Component* targetControl, KSMidiMapping& midiMapping)
    : juce::Button ({})
    , commandId (command.id)
    , target (targetControl)
    , mapping (midiMapping)
{
    setTooltip (command.displayName);
    setTriggeredOnMouseDown (true);

    const auto& images = KSImages::images();
    removeButton.setImages (images.at ("removemapping").get(), nullptr, images.at ("closedown").get());
    removeButton.onClick = [this]
    { timerCallback(); };
    addChildComponent (removeButton);

    repaint();
    removeButton.setVisible (hasAssignment());
}

KSMidiMappingBox::~KSMidiMappingBox()
{
    stopTimer();
}

bool KSMidiMappingBox::hasAssignment() const noexcept
{
    return mapping.getKeyForCommandId (commandId) < KSMidiMapping::unbound || mapping.getCCForCommandId (commandId) < KSMidiMapping::unbound;
}

juce::String KSMidiMappingBox::getAssignmentText() const
{
    // A note wins over a controller: with both bound, only the note's name is shown.
    if (const auto note = mapping.getKeyForCommandId (commandId); note < KSMidiMapping::unbound)
        return juce::MidiMessage::getMidiNoteName (note, true, true, 3);

    if (const auto cc = mapping.getCCForCommandId (commandId); cc < KSMidiMapping::unbound)
        return "CC" + juce::String ((int) cc);

    return {};
}

//==============================================================================
void KSMidiMappingBox::mouseDown (const juce::MouseEvent& e)
{
    juce::Button::mouseDown (e);
    // Started after the base call, so the click has already been delivered when the hold begins.
    startTimer (holdToRemoveMs);
}

void KSMidiMappingBox::mouseUp (const juce::MouseEvent& e)
{
    if (isTimerRunning())
        stopTimer();

    juce::Button::mouseUp (e);
}

void KSMidiMappingBox::mouseDoubleClick (const juce::MouseEvent&)
{
    // Both presses have clicked the box by now, so its command may or may not be the learn target;
    // timerCallback() handles either case.
    timerCallback();
}

void KSMidiMappingBox::timerCallback()
{
    // Only the learn target of this box's command ends; another target stays armed. Learning
    // ends before the binding goes, so the audio thread cannot bind the command again in
    // between, and the overlay's notification already sees the target cleared.
    auto expected = commandId;

    if (mapping.learnTarget.compare_exchange_strong (expected, noMidiCommand))
        setToggleState (false, juce::dontSendNotification);

    // Takes commandId, since a failed exchange has overwritten expected with the target it found.
    mapping.removeMappingForCommandId (commandId);

    // A JUCE timer repeats until stopped; without this, a long press would run the removal again
    // every second.
    if (isTimerRunning())
        stopTimer();
}

//==============================================================================
int KSMidiMappingBox::getParentHeightOrZero() const noexcept
{
    // Sizes follow the parent (the overlay, as high as the editor); unparented: no label,
    // no outline, no remove button.
    if (const auto* parent = getParentComponent())
        return parent->getHeight();

    return 0;
}

void KSMidiMappingBox::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto parentHeight = getParentHeightOrZero();

    // At most 2 % of the parent's height and 60 % of the box's shorter side: a 100 x 30 box in an
    // 800 px parent gives min (16, 18) = 16, an inset p of 1 and a 14 x 14 button at (85, 1).
    const auto s = juce::jmin ((int) (2.0f * (float) parentHeight / 100.0f), (int) ((float) juce::jmin (w, h) * 60.0f / 100.0f));
    const auto p = s / 10;
    const auto bw = juce::jmin (w, s);
    const auto bh = juce::jmin (h, s);

    removeButton.setBounds (w - bw + p, p, juce::jmax (0, bw - 2 * p), juce::jmax (0, bh - 2 * p));
}

void KSMidiMappingBox::paintButton (juce::Graphics& g, bool, bool)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto parentHeight = getParentHeightOrZero();
    const auto label = getAssignmentText();

    if (label.isNotEmpty())
    {
        g.fillAll (KSColours::greenActive.withAlpha ((juce::uint8) 0x33));

        // For the same 100 x 30 box this is min (9, 16) = 9, so the strip covers y 21 to 30.
        const auto f = juce::jmin ((int) ((float) juce::jmin (w, h) * 33.0f / 100.0f), (int) (2.0f * (float) parentHeight / 100.0f));
        const auto t = juce::jmin (f, h);
        const juce::Rectangle<int> strip (0, h - t, w, t);

        g.setColour (KSColours::panelBackground.withAlpha ((juce::uint8) 0x54));
        g.fillRect (strip);

        g.setColour (KSColours::blueControl);
        g.setFont (KSFonts::extrabold ((float) f, 0.1f));
        g.drawText (label, strip, juce::Justification::centredBottom, true);
    }
    else
    {
        g.fillAll (KSColours::blueControl.withAlpha ((juce::uint8) 0x54));
    }

    g.setColour (getToggleState() ? KSColours::transportStop : KSColours::controlInactive.withAlpha ((juce::uint8) 0xb2));
    // Truncated to whole pixels: a parent of 800 px gives 1, and one below 500 px gives 0.
    const auto thickness = (int) ((float) parentHeight * 0.2f / 100.0f);

    if (thickness > 0)
        g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h), (float) thickness);
}
