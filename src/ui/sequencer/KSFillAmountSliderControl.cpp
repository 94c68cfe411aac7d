/*
 * Shows one amount as track, thumb and text, while the value itself lives in an invisible slider.
 * getGeometry() derives the boxes from the current size, and layout, painting, thumb position and
 * click test all use it, so they agree. A slider change comes back through sliderValueChanged()
 * and repaints the control. A click on the value text opens the editor in mouseUp(), and
 * finishValueEdit() is the way it closes, writing the number through the slider so that its
 * listeners hear typed values as they hear dragged ones.
 */
#include "ui/sequencer/KSFillAmountSliderControl.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLayout.h"
#include "ui/look/KSLook.h"

const juce::Colour KSFillAmountSliderControl::trackBackgroundColour { 0xff373b4eU };
const juce::Colour KSFillAmountSliderControl::pitchRangeCyan { KSColours::activeAccent };

namespace
{
const juce::Colour inactiveText { 0xffa2a7c5U };
const juce::Colour linkBackground { 0xff373b4eU };
// Horizontal measures scale with the width against this number; most vertical ones are shares of
// the height.
constexpr float designWidth = 254.0f;
} // namespace

KSFillAmountSliderControl::ValueSlider::ValueSlider (std::function<juce::String (int)> textFunction)
    : KSFormattedValueSlider (std::move (textFunction))
{
}

void KSFillAmountSliderControl::LinkButtonLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    g.setColour (linkBackground);
    g.fillRoundedRectangle (button.getLocalBounds().toFloat(), 18.0f * (float) button.getHeight() / 100.0f);
}

void KSFillAmountSliderControl::LinkButtonLAF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (button.getToggleState() ? pitchRangeCyan : inactiveText);
    g.setFont (KSFonts::nexaBold (42.0f * (float) button.getHeight() / 100.0f, 0.1f));
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1, 0.85f);
}

//==============================================================================
KSFillAmountSliderControl::KSFillAmountSliderControl (const juce::String& labelText, std::function<juce::String (int)> valueToText)
    : label (labelText),
      formatter (std::move (valueToText)),
      slider (formatter),
      linkButton ("LINK")
{
    // The slider takes its function from the formatter member, which has to stay declared before
    // it.
    jassert (formatter != nullptr);

    // Invisible, yet it takes the drags over and around the track.
    slider.setAlpha (0.0f);
    slider.addListener (this);
    addAndMakeVisible (slider);

    linkButton.setClickingTogglesState (true);
    linkButton.setLookAndFeel (&linkButtonLook);
    linkButton.setTooltip ("When enabled, CREATE randomizes the Fill value before generating a new riff.");
    addAndMakeVisible (linkButton);

    valueEditor.setJustification (juce::Justification::centredRight);
    // Four characters are enough for "100%". Signs and decimal points cannot be typed.
    valueEditor.setInputRestrictions (4, "0123456789%");
    valueEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    valueEditor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    valueEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    valueEditor.setColour (juce::TextEditor::highlightColourId, pitchRangeCyan.withAlpha ((juce::uint8) 0x59));
    valueEditor.setColour (juce::TextEditor::textColourId, KSColours::whiteText);
    valueEditor.onReturnKey = [this] { finishValueEdit (true); };
    valueEditor.onEscapeKey = [this] { finishValueEdit (false); };
    valueEditor.onFocusLost = [this] { finishValueEdit (true); };
    // Added without being shown; mouseUp() makes it visible.
    addChildComponent (valueEditor);
}

KSFillAmountSliderControl::~KSFillAmountSliderControl()
{
    slider.removeListener (this);
    linkButton.setLookAndFeel (nullptr);
    // Losing focus while the members are torn down must not call finishValueEdit() on a control
    // that is half gone. For the same reason the button lets go of its look above, as
    // linkButtonLook is destroyed before linkButton.
    valueEditor.onReturnKey = nullptr;
    valueEditor.onEscapeKey = nullptr;
    valueEditor.onFocusLost = nullptr;
}

KSFillAmountSliderControl::Geometry KSFillAmountSliderControl::getGeometry() const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    Geometry g;
    g.scale = w / designWidth;
    const auto s = g.scale;
    const auto m = 7.0f * h / 100.0f;
    g.thickness = juce::jmax (1.0f + m, 2.0f);

    const auto iw = juce::jmax (223.0f * s - 2.0f * m, 0.0f);
    const auto a = 0.065f * iw;
    // Each cut takes at most what the earlier ones left, so the track length reaches 0 on a narrow
    // control but does not go below it.
    const auto b = juce::jmin (iw - a, 0.14f * iw);
    const auto c = juce::jmin (iw - a - b, 12.0f * s);
    g.trackLength = iw - a - b - c;

    g.track = { 3.0f * s + m + a, 0.5f * h - 0.5f * g.thickness, g.trackLength, g.thickness };
    g.valueBox = { g.track.getX() + g.trackLength - 0.2f * w, 0.15f * h, 0.2f * w, 0.26f * h };
    g.labelBox = { g.track.getX() - 2.0f * s, g.track.getY() + g.thickness + 0.13f * h, 0.36f * g.trackLength, 0.24f * h };
    return g;
}

juce::Point<float> KSFillAmountSliderControl::getThumbCentre() const
{
    const auto g = getGeometry();
    const auto range = slider.getMaximum() - slider.getMinimum();
    // An empty range would divide by zero; the thumb then stays at the track's start.
    const auto p = range > 0.0 ? juce::jlimit (0.0, 1.0, (slider.getValue() - slider.getMinimum()) / range) : 0.0;
    return { g.track.getX() + (float) p * g.trackLength, g.track.getY() + g.thickness / 2.0f };
}

void KSFillAmountSliderControl::resized()
{
    const auto g = getGeometry();
    const auto s = g.scale;
    const auto h = (float) getHeight();

    // Reaches 10 design units past each end and 18 % of the height above and below, so that a thin
    // track is easy to grab.
    slider.setBounds (KSLayout::toPixels ({ g.track.getX() - 10.0f * s, g.track.getY() - 0.18f * h, juce::jmax (g.trackLength + 20.0f * s, 0.0f),
                                            juce::jmax (g.thickness + 0.36f * h, 0.0f) }));
    linkButton.setBounds (KSLayout::toPixels ({ 200.0f * s, 0.5f * h - 8.5f * s, 35.0f * s, 17.0f * s }));
    valueEditor.setBounds (KSLayout::toPixels (g.valueBox));
}

void KSFillAmountSliderControl::paint (juce::Graphics& g)
{
    const auto geometry = getGeometry();
    const auto h = (float) getHeight();
    const auto s = geometry.scale;

    KSImages::drawColouredImageWithin (g, KSImages::images().at ("fillSliderTrack").get(), geometry.track, trackBackgroundColour,
                                       juce::RectanglePlacement::stretchToFit);

    const auto thumbSize = juce::jmax (4.0f * s + geometry.thickness, 6.0f * s);
    g.setColour (pitchRangeCyan);
    g.fillEllipse (juce::Rectangle<float> (thumbSize, thumbSize).withCentre (getThumbCentre()));

    g.setColour (inactiveText);
    g.setFont (KSFonts::nexaBold (20.0f * h / 100.0f, 0.1f));
    g.drawFittedText (label, KSLayout::toPixels (geometry.labelBox), juce::Justification::centredLeft, 1, 0.85f);

    // The open editor (transparent, over the same box) shows the value instead: both texts
    // at once would overlap.
    if (valueEditor.isVisible())
        return;

    g.setColour (KSColours::whiteText);
    g.setFont (KSFonts::nexaBold (22.0f * h / 100.0f, 0.1f));
    g.drawFittedText (slider.getTextFromValue (slider.getValue()), KSLayout::toPixels (geometry.valueBox), juce::Justification::centredRight, 1, 0.85f);
}

void KSFillAmountSliderControl::sliderValueChanged (juce::Slider*)
{
    // The value box reaches above the slider's bounds, so the whole control is redrawn, not only
    // the slider's area.
    repaint();
}

void KSFillAmountSliderControl::mouseUp (const juce::MouseEvent& e)
{
    // A movement of 3 pixels or more counts as a drag, and the second click of a double click is
    // ignored.
    if (! valueEditingEnabled || e.getNumberOfClicks() != 1 || juce::roundToInt (e.getDistanceFromDragStart()) >= 3)
        return;

    // Left and top edges inside, right and bottom edges outside.
    if (! getGeometry().valueBox.contains (e.position))
        return;

    valueEditor.applyFontToAllText (KSFonts::nexaBold (78.0f * (float) valueEditor.getHeight() / 100.0f, 0.1f));
    valueEditor.setText (slider.getTextFromValue (slider.getValue()), false);
    // The order matters: a hidden component cannot take the keyboard focus, and selecting comes
    // after the text is set, so that typing replaces the old value.
    valueEditor.setVisible (true);
    valueEditor.toFront (true);
    valueEditor.grabKeyboardFocus();
    valueEditor.selectAll();
    repaint();
}

void KSFillAmountSliderControl::finishValueEdit (bool apply)
{
    // Hiding the editor makes it lose the focus, which calls this method again with apply on. This
    // check stops that second call; without it, Escape would still apply the typed text.
    if (! valueEditor.isVisible())
        return;

    if (apply)
    {
        auto text = valueEditor.getText().trim();
        // "50%" becomes "50", and a lone "%" becomes empty and leaves the value alone.
        text = text.upToFirstOccurrenceOf ("%", false, false).trim();

        if (text.isNotEmpty())
        {
            const auto v = text.getDoubleValue();
            // With a range of 0 to 100, a typed 250 becomes 100.
            const auto limited = v < slider.getMinimum() ? slider.getMinimum() : juce::jmin (v, slider.getMaximum());
            slider.setValue (limited, juce::sendNotificationSync);
        }
    }

    valueEditor.setVisible (false);
    repaint();
}
