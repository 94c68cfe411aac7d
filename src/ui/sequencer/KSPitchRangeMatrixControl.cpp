/*
 * Edits a low and a high note on one stretched track. Two invisible sliders hold the values, while
 * this component paints the track, bar and labels and turns mouse positions into slider values. A
 * press chooses what is dragged and records the starting values, each drag event computes new
 * ends, and the release clears the mode. Painting and hit testing share the same geometry and note
 * scale, so they stay in step.
 */
#include "ui/sequencer/KSPitchRangeMatrixControl.h"

#include "JuceCompat.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSLook.h"

namespace
{
const juce::Colour trackBackgroundColour { 0xff373b4eU };
const juce::Colour pitchRangeCyan { KSColours::activeAccent };
const juce::Colour pitchRangeValueKeyColour { 0xffc9ccdbU };
const juce::Colour pitchRangeValueOctaveColour { 0xff94cdfaU };

// The stretched scale: notes up to the lower knee take the first 13 % of the track, the
// notes between the knees the next 74 %, the notes above the upper knee the last 13 %.
constexpr int lowerKneeNote = 36;
constexpr int upperKneeNote = 84;
// Two outer shares and the inner one must add up to 1, or the scale would no longer fill the track
// exactly.
constexpr float outerShare = 0.13f;
constexpr float innerShare = 0.74f;
} // namespace

KSPitchRangeMatrixControl::ValueSlider::ValueSlider (int minimum, int maximum, std::function<juce::String (int)> textFunction)
    : KSFormattedValueSlider (minimum, maximum, std::move (textFunction))
{
    // The slider only stores a value and notifies listeners. It stays a visible component but is
    // fully transparent and lets the mouse through to the parent.
    setAlpha (0.0f);
    setInterceptsMouseClicks (false, false);
}

KSPitchRangeMatrixControl::KSPitchRangeMatrixControl (int minimum, int maximum, std::function<juce::String (int)> textFunction)
    : minValue (minimum),
      maxValue (maximum),
      textFromValue (std::move (textFunction)),
      startSlider (minimum, maximum, textFromValue),
      endSlider (minimum, maximum, textFromValue)
{
    jassert (textFromValue != nullptr);

    for (auto* slider : { &startSlider, &endSlider })
    {
        // Values may also be set on the sliders directly; listening makes such changes repaint the
        // control.
        slider->addListener (this);
        addAndMakeVisible (*slider);
    }

    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

KSPitchRangeMatrixControl::~KSPitchRangeMatrixControl()
{
    startSlider.removeListener (this);
    endSlider.removeListener (this);
}

int KSPitchRangeMatrixControl::getStart() const
{
    return juce::jlimit (minValue, maxValue, juce::roundToInt (startSlider.getValue()));
}

int KSPitchRangeMatrixControl::getEnd() const
{
    const auto start = getStart();
    // The end is never reported below the start: stored values 60 and 50 read as 60 and 60.
    return juce::jlimit (start, juce::jmax (start, maxValue), juce::roundToInt (endSlider.getValue()));
}

//==============================================================================
int KSPitchRangeMatrixControl::getLowerKnee() const
{
    // The knee is kept inside the range: 24 to 96 gives 36, a minimum of 48 gives 48, and a
    // maximum of 30 gives 30.
    return minValue > lowerKneeNote ? minValue : juce::jmin (maxValue, lowerKneeNote);
}

int KSPitchRangeMatrixControl::getUpperKnee() const
{
    const auto k1 = getLowerKnee();
    // Likewise kept inside the range and never below the lower knee: 24 to 96 gives 84, a maximum
    // of 72 gives 72.
    return k1 > upperKneeNote ? k1 : juce::jmin (maxValue, upperKneeNote);
}

// Maps a note to its place on the track, 0 to 1. For the range 24 to 96, note 30 gives 0.13 * 6 /
// 12 = 0.065, note 60 gives 0.13 + 0.74 * 24 / 48 = 0.5, and note 90 gives 0.87 + 0.13 * 6 / 12 =
// 0.935. The jmax (1, ...) divisors cover outer sections without any width.
float KSPitchRangeMatrixControl::proportionFromValue (int value) const
{
    const auto k1 = getLowerKnee();
    const auto k2 = getUpperKnee();
    const auto v = juce::jlimit (minValue, juce::jmax (minValue, maxValue), value);

    if (v <= k1)
        return outerShare * (float) (v - minValue) / (float) juce::jmax (1, k1 - minValue);

    // Reaching this with v below k2 means k1 < v < k2, so the divisor is positive.
    if (v < k2)
        return outerShare + innerShare * (float) (v - k1) / (float) (k2 - k1);

    return outerShare + innerShare + outerShare * (float) (v - k2) / (float) juce::jmax (1, maxValue - k2);
}

// Inverse of proportionFromValue, rounded to whole notes. In the range 24 to 96, q = 0.5 falls in
// the inner section: t = 0.37 / 0.74 = 0.5, r = 24, and the result is 36 + 24 = 60.
int KSPitchRangeMatrixControl::valueFromProportion (float q) const
{
    const auto k1 = getLowerKnee();
    const auto k2 = getUpperKnee();
    int base, top;
    float t;

    if (q <= outerShare)
    {
        base = minValue;
        top = k1;
        t = q / outerShare;
    }
    else if (q >= outerShare + innerShare)
    {
        base = k2;
        top = maxValue;
        t = (q - (outerShare + innerShare)) / outerShare;
    }
    else
    {
        base = k1;
        top = k2;
        t = (q - outerShare) / innerShare;
    }

    const auto r = juce::roundToInt ((float) (top - base) * t);
    return r < 0 ? base : juce::jmin (top, base + r);
}

int KSPitchRangeMatrixControl::valueFromX (float x) const
{
    const auto geometry = getGeometry();

    // A control too small to have a track would otherwise divide by zero.
    if (geometry.trackLength <= 0.0f)
        return minValue;

    return valueFromProportion (juce::jlimit (0.0f, 1.0f, (x - geometry.trackX) / geometry.trackLength));
}

float KSPitchRangeMatrixControl::xFromValue (int value) const
{
    const auto geometry = getGeometry();
    return geometry.trackX + proportionFromValue (value) * geometry.trackLength;
}

KSPitchRangeMatrixControl::Geometry KSPitchRangeMatrixControl::getGeometry() const
{
    // Computed afresh from the current size, so there is no cached layout to invalidate. At 400 x
    // 100 the pad is 7, the inner width 386, the track starts at 32.09 and is 306.87 long, and its
    // thickness is 8.
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    Geometry g;
    g.pad = 0.07f * h;
    g.innerWidth = juce::jmax (0.0f, w - 2.0f * g.pad);
    g.trackX = g.pad + 0.065f * g.innerWidth;
    g.trackLength = juce::jmax (0.0f, juce::jmax (0.0f, g.pad + g.innerWidth - g.trackX) - 0.14f * g.innerWidth);
    g.thickness = juce::jmax (2.0f, g.pad + 1.0f);
    g.track = { g.trackX, h / 2.0f - g.thickness / 2.0f, g.trackLength, g.thickness };
    return g;
}

juce::Rectangle<float> KSPitchRangeMatrixControl::getTrackBounds() const
{
    return getGeometry().track;
}

juce::Rectangle<float> KSPitchRangeMatrixControl::handleBox (float left, const Geometry& geometry) const
{
    const auto h = (float) getHeight();
    const auto width = 0.16f * geometry.innerWidth;

    // Keeps the whole box inside the padded area, so near the ends it shifts relative to its value
    // instead of being cut off.
    left = left < geometry.pad ? geometry.pad : juce::jmin (left, geometry.pad + geometry.innerWidth - width);
    return { left, 0.16f * h, width, juce::jmax (0.0f, 0.68f * h) };
}

juce::Rectangle<float> KSPitchRangeMatrixControl::getStartHandleBox() const
{
    const auto geometry = getGeometry();
    // The value sits a fifth of the way into this box and four fifths into the end box, so each
    // box reaches mostly towards the other end.
    return handleBox (xFromValue (getStart()) - 0.2f * 0.16f * geometry.innerWidth, geometry);
}

juce::Rectangle<float> KSPitchRangeMatrixControl::getEndHandleBox() const
{
    const auto geometry = getGeometry();
    return handleBox (xFromValue (getEnd()) - 0.8f * 0.16f * geometry.innerWidth, geometry);
}

std::pair<juce::String, juce::String> KSPitchRangeMatrixControl::splitValueLabel (const juce::String& text)
{
    // The minus sign belongs to the octave: "C#-1" becomes "C# " and "-1". Text without a digit or
    // minus goes entirely into the key part.
    const auto split = text.indexOfAnyOf ("-0123456789");

    if (split < 0)
        return { text + " ", {} };

    return { text.substring (0, split) + " ", text.substring (split) };
}

//==============================================================================
void KSPitchRangeMatrixControl::mouseDown (const juce::MouseEvent& e)
{
    const auto h = (float) getHeight();

    // Handle and whole-range drags are measured from these values, so rounding does not build up
    // over many drag events.
    startAtMouseDown = getStart();
    endAtMouseDown = getEnd();
    mouseDownX = (float) e.getPosition().x;
    valueAtMouseDown = valueFromX (mouseDownX);
    handleGrabbed = false;

    const auto p = e.position;

    // The start box is tested first and wins where the two overlap. A grabbed handle moves by the
    // pointer's travel, so it does not jump to the pointer.
    if (getStartHandleBox().contains (p))
    {
        dragMode = DragMode::start;
        handleGrabbed = true;
        return;
    }

    if (getEndHandleBox().contains (p))
    {
        dragMode = DragMode::end;
        handleGrabbed = true;
        return;
    }

    const auto xs = xFromValue (startAtMouseDown);
    const auto xe = xFromValue (endAtMouseDown);
    // Outside the boxes, a press within this distance of an end takes the nearer one, and a tie
    // goes to the start. At height 100 it is 45 pixels. Farther away, a press between the ends
    // moves the whole range, and one beyond them takes the end on that side.
    const auto radius = juce::jmax (8.0f, 0.45f * h);
    const auto dS = std::abs (p.x - xs);
    const auto dE = std::abs (p.x - xe);

    if (dS <= radius || dE <= radius)
        dragMode = dE < dS ? DragMode::end : DragMode::start;
    else if (xs < p.x && p.x < xe)
        dragMode = DragMode::wholeRange;
    else
        dragMode = p.x >= xs ? DragMode::end : DragMode::start;
}

void KSPitchRangeMatrixControl::mouseDrag (const juce::MouseEvent& e)
{
    if (dragMode == DragMode::none)
        return;

    const auto geometry = getGeometry();
    int v;

    if (handleGrabbed)
    {
        const auto base = dragMode == DragMode::end ? endAtMouseDown : startAtMouseDown;

        // Travel is added on the stretched scale, not in notes. In the range 24 to 96, a handle at
        // note 60 (0.5) dragged right by a tenth of the track reaches 0.6, which is note 66.
        if (geometry.trackLength <= 0.0f)
            v = base;
        else
            v = valueFromProportion (juce::jlimit (0.0f, 1.0f, proportionFromValue (base) + (e.position.x - mouseDownX) / geometry.trackLength));
    }
    else
    {
        v = valueFromX (e.position.x);
    }

    auto s = juce::roundToInt (startSlider.getValue());
    auto e2 = juce::roundToInt (endSlider.getValue());

    switch (dragMode)
    {
        case DragMode::start:
            // A dragged end stops at the other one; the two neither cross nor push each other.
            s = v < minValue ? minValue : juce::jmin (v, e2);
            break;
        case DragMode::end:
            e2 = v < s ? s : juce::jmin (v, maxValue);
            break;
        case DragMode::wholeRange:
        {
            const auto width = endAtMouseDown - startAtMouseDown;
            // Keeps the width in notes, not in pixels. With 48 to 60 pressed at note 54 and
            // dragged to 94 in a range up to 96, s would be 88 but is held at 96 - 12 = 84, giving
            // 84 to 96.
            s = startAtMouseDown + (v - valueAtMouseDown);
            s = s < minValue ? minValue : juce::jmin (s, maxValue - width);
            e2 = s + width;
            break;
        }
        case DragMode::none:
            return;
    }

    s = s < minValue ? minValue : juce::jmin (s, maxValue);
    e2 = e2 < s ? s : juce::jmin (e2, maxValue);

    // Notification is synchronous and the start goes first, so its listeners can still meet the
    // old end. If that lies below the new start, getEnd returns the start until the next line has
    // run.
    startSlider.setValue ((double) s, juce::sendNotificationSync);
    endSlider.setValue ((double) e2, juce::sendNotificationSync);
    repaint();
}

void KSPitchRangeMatrixControl::mouseUp (const juce::MouseEvent&)
{
    // Without a mode, mouseDrag ignores events until the next press.
    dragMode = DragMode::none;
    handleGrabbed = false;
}

void KSPitchRangeMatrixControl::sliderValueChanged (juce::Slider*)
{
    repaint();
}

//==============================================================================
void KSPitchRangeMatrixControl::resized()
{
    const auto geometry = getGeometry();
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    const auto sliderWidth = juce::jmax (8, juce::roundToInt (0.08f * w));
    const auto sliderHeight = juce::jmax (0, juce::roundToInt (0.68f * h));
    const auto y = juce::roundToInt (0.16f * h);
    const auto startX = juce::roundToInt (geometry.trackX);

    startSlider.setBounds (startX, y, sliderWidth, sliderHeight);
    // The right edge meets the track's right end: at 400 x 100 the slider is 32 wide at x = 32 -
    // 32 + 307 = 307 and ends at 339.
    endSlider.setBounds (startX - sliderWidth + juce::roundToInt (geometry.trackLength), y, sliderWidth, sliderHeight);
}

void KSPitchRangeMatrixControl::paint (juce::Graphics& g)
{
    const auto geometry = getGeometry();
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto& track = geometry.track;
    const auto corner = geometry.thickness / 2.0f;

    g.setColour (trackBackgroundColour);
    g.fillRoundedRectangle (track, corner);

    const auto start = getStart();
    const auto end = getEnd();
    const auto xs = xFromValue (start);
    const auto xe = xFromValue (end);

    // The bar is at least as wide as the track is thick (equal ends show a dot) and stays on it.
    const auto barWidth = juce::jmax (geometry.thickness, xe - xs);
    // Centred on the middle of the two ends, so a bar widened to the minimum grows equally to both
    // sides before it is held on the track.
    auto barLeft = (xs + xe) / 2.0f - barWidth / 2.0f;

    if (barLeft < geometry.trackX)
        barLeft = geometry.trackX;
    else if (barLeft + barWidth > geometry.trackX + geometry.trackLength)
        barLeft = geometry.trackX + geometry.trackLength - barWidth;

    g.setColour (pitchRangeCyan);
    g.fillRoundedRectangle ({ barLeft, track.getY(), barWidth, geometry.thickness }, corner);

    const auto labelWidth = juce::jmax (0.12f * w, 0.9f * h);
    const auto labelHeight = 0.28f * h;
    // Shifts a label sideways where needed to keep it within the component.
    const auto placeLabel = [&] (float left)
    { return left < 0.0f ? 0.0f : juce::jmin (left, w - labelWidth); };

    // The end label goes above the track and the start label below it, so they do not collide when
    // the two notes are close.
    drawValueLabel (g, textFromValue (end),
                    { placeLabel (xe - labelWidth / 2.0f), track.getY() - 0.28f * h - geometry.pad, labelWidth, labelHeight }, true);
    drawValueLabel (g, textFromValue (start),
                    { placeLabel (xs), track.getBottom() + geometry.pad + 0.045f * h, labelWidth, labelHeight }, false);
}

void KSPitchRangeMatrixControl::drawValueLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, bool centred) const
{
    const auto [keyPart, octavePart] = splitValueLabel (text);

    auto font = KSFonts::nexaBold (0.23f * (float) getHeight(), 0.1f);
    auto keyWidth = KSJuceCompat::getStringWidth (font, keyPart);
    auto octaveWidth = KSJuceCompat::getStringWidth (font, octavePart);
    auto sum = keyWidth + octaveWidth;

    if (sum > box.getWidth() && box.getWidth() > 0.0f)
    {
        // Shrinks both parts by one factor: text 120 wide in a box of 90 gets 0.75 of the font
        // height. The widths are then measured again, because the positions below depend on them.
        font = font.withHeight (font.getHeight() * box.getWidth() / sum);
        keyWidth = KSJuceCompat::getStringWidth (font, keyPart);
        octaveWidth = KSJuceCompat::getStringWidth (font, octavePart);
        sum = keyWidth + octaveWidth;
    }

    const auto x = centred ? box.getX() + box.getWidth() / 2.0f - sum / 2.0f : box.getX();

    g.setFont (font);
    g.setColour (pitchRangeValueKeyColour);
    g.drawText (keyPart, juce::Rectangle<float> (x, box.getY(), keyWidth, box.getHeight()), juce::Justification::centredLeft, false);
    g.setColour (pitchRangeValueOctaveColour);
    // Starts where the key part ends; the space that splitValueLabel added to the key part forms
    // the gap.
    g.drawText (octavePart, juce::Rectangle<float> (x + keyWidth, box.getY(), octaveWidth, box.getHeight()), juce::Justification::centredLeft, false);
}
