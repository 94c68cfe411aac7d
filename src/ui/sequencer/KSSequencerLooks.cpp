/*
 * Paints the buttons, sliders and combo boxes of the sequencer page. Each paint method works out
 * its geometry from the size the component or its popup row has at that moment and stores nothing,
 * so a resized control needs no update here. Colours follow the toggle, pressed or ticked state,
 * with fallbacks for transparent ones. RootScaleLAF sends its button, combo and slider through one
 * draw method, while the header's text buttons inherit their fill from the plain background look.
 * Component IDs matter: they serve as RootScaleLAF's captions and select special layouts there and
 * in SequencerTextButtonLAF.
 */
#include "ui/sequencer/KSSequencerLooks.h"

#include "JuceCompat.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLayout.h"
#include "ui/look/KSLook.h"

#include <cmath>


namespace KSSequencerLooks
{
namespace
{
// Shared by every nexaBold font made here.
constexpr float kerning = 0.1f;

const juce::Colour lightText { 0xffc9ccdbU };
// Has the same value as secondaryRowInactiveColour in the header, but as a separate constant:
// changing one leaves the other as it was.
const juce::Colour mutedText { 0xffa2a7c5U };

/** The colour, or the fallback when it is fully transparent. */
juce::Colour orIfTransparent (juce::Colour colour, juce::Colour fallback) noexcept
{
    // Only an alpha of exactly 0 counts as unset; a faint, half-transparent colour is kept as it
    // is.
    return colour.isTransparent() ? fallback : colour;
}

/** One line, no squeezing (an ellipsis when it does not fit). */
void drawLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification)
{
    g.drawText (text, area, justification, true);
}
} // namespace

bool isDrawnOn (const juce::Button& button, bool shouldDrawButtonAsDown) noexcept
{
    // A toggling button ignores the press, so it keeps showing its old state while held down and
    // changes only with the toggle state. Background and text must both ask this function, or one
    // could show on while the other shows off.
    return button.getClickingTogglesState() ? button.getToggleState() : shouldDrawButtonAsDown;
}

//==============================================================================
RootScaleLAF::RootScaleLAF (KSFontMetrics& metrics)
    : KSScaleComboLAF (metrics)
{
}

juce::Font RootScaleLAF::getMainFont() const
{
    auto font = KSFonts::nexaBold (getFontMetrics().fontHeight, kerning);
    // Scales the height the font already has. The caption in draw scales the same base by 1.1, so
    // the value stays 1.5 times as tall as its caption at any editor size.
    font.setHeight (1.65f * font.getHeight());
    return font;
}

void RootScaleLAF::draw (juce::Graphics& g, juce::Rectangle<int> areaInt, const juce::String& mainText, const juce::String& caption,
                         juce::Colour mainColour, juce::Colour captionColour) const
{
    const auto area = areaInt.toFloat();
    const auto isOctave = caption == "OCT";
    const auto isSwing = caption == "SWING";

    // Replaces the colour the caller passed; captions other than these two keep theirs.
    if (isOctave || isSwing)
        captionColour = secondaryRowInactiveColour;

    // The offset goes into top, which both text lines use, so value and caption move together.
    const auto top = area.getY() + (isOctave ? 4.0f : 0.0f);
    g.setFont (getMainFont());
    g.setColour (mainColour);

    if (caption.isEmpty())
    {
        // Without a caption the text gets the full area instead of the upper part. The offsets
        // play no part here, since an empty caption is neither OCT nor SWING.
        drawLine (g, mainText, { area.getX(), top, area.getWidth(), area.getHeight() }, juce::Justification::centred);
        return;
    }

    const auto s = isSwing ? 1.0f : 0.0f;
    // Measured from the top of the area and cut to a whole pixel. For a height of 50 this gives 27
    // (from 27.5) and half is 23: the value sits at the bottom of 0 to 23 and the caption at the
    // top of 27 to 50, which leaves a gap of 4 px between the two boxes.
    const auto captionTop = (float) (int) (area.getHeight() * 55.0f / 100.0f);
    const auto half = juce::jmax (area.getHeight() - captionTop, 0.0f);

    drawLine (g, mainText, { area.getX() + 3.0f * s, top + 2.0f * s, area.getWidth(), half }, juce::Justification::centredBottom);

    auto captionFont = KSFonts::nexaBold (getFontMetrics().fontHeight, kerning);
    captionFont.setHeight (1.1f * captionFont.getHeight());
    g.setFont (captionFont);
    g.setColour (captionColour);
    drawLine (g, caption, { area.getX() + 3.0f * s, top + captionTop + 2.0f * s, area.getWidth(), half }, juce::Justification::centredTop);
}

void RootScaleLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool shouldDrawButtonAsDown)
{
    // The background pass draws the text as well, because drawButtonText is empty in this look.
    // The colour is looked up through the parents too, so a parent's setting can reach the button.
    const auto id = isDrawnOn (button, shouldDrawButtonAsDown) ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
    const auto colour = orIfTransparent (button.findColour (id, true), KSColours::controlPanelGreyText);
    draw (g, button.getLocalBounds(), button.getButtonText(), button.getComponentID(), colour, KSColours::greyTextSequencer);
}

juce::Font RootScaleLAF::getTextButtonFont (juce::TextButton&, int)
{
    // The button is not painted with this font: draw picks its own two sizes. It only answers code
    // that asks the look for the button's font.
    return KSFonts::nexaBold (getFontMetrics().fontHeight, kerning);
}

void RootScaleLAF::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight, int& idealWidth,
                                              int& idealHeight)
{
    // The base measures the text in the same shrunk font; only the item height differs
    // (85 % of the standard height instead of 120 %), and the width is the text plus it.
    KSScaleComboLAF::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);

    if (standardMenuItemHeight > 0)
    {
        // The width must be corrected before idealHeight is overwritten, since it needs the base's
        // height. With a standard height of 40 the base gives 48 and this gives 34, so the width
        // shrinks by 14. A standard height of 0 or less keeps the base's result.
        const auto height = KSLayout::roundHalfEven (standardMenuItemHeight * 0.85);
        idealWidth += height - idealHeight;
        idealHeight = height;
    }
}

void RootScaleLAF::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    // The index is -1 when nothing is selected; the value is then empty and only the caption
    // shows. The text comes from the item list, not from the combo's label.
    const auto index = box.getSelectedItemIndex();
    const auto text = index >= 0 ? box.getItemText (index) : juce::String();
    draw (g, { 0, 0, width, height }, text, box.getComponentID(), KSColours::controlPanelGreyText, KSColours::greyTextSequencer);
}

juce::Font RootScaleLAF::getComboBoxFont (juce::ComboBox&)
{
    return KSFonts::nexaBold (getFontMetrics().fontHeight, kerning);
}

juce::Font RootScaleLAF::getLabelFont (juce::Label&)
{
    return KSFonts::nexaBold (getFontMetrics().fontHeight, kerning);
}

void RootScaleLAF::drawLinearSlider (juce::Graphics& g, int, int, int, int, float, float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    // Ignores the position arguments: the value shows only as text, formatted by the slider
    // itself, over the slider's whole bounds.
    draw (g, slider.getLocalBounds(), slider.getTextFromValue (slider.getValue()), slider.getComponentID(),
          KSColours::controlPanelGreyText, KSColours::greyTextSequencer);
}

//==============================================================================
SequencerButtonBackgroundLAF::SequencerButtonBackgroundLAF (KSFontMetrics& metrics, bool roundLeft, bool roundRight)
    : KSDefaultLAF (metrics), roundLeftCorners (roundLeft), roundRightCorners (roundRight)
{
}

juce::Colour SequencerButtonBackgroundLAF::getFillColour (const juce::Button& button, bool on)
{
    const auto off = orIfTransparent (button.findColour (juce::TextButton::buttonColourId, true), KSColours::controlBackground);
    // An unset on colour falls back to the resolved off colour, so such a button keeps the same
    // fill in both states.
    return on ? orIfTransparent (button.findColour (juce::TextButton::buttonOnColourId, true), off) : off;
}

void SequencerButtonBackgroundLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool,
                                                         bool shouldDrawButtonAsDown)
{
    const auto colour = getFillColour (button, isDrawnOn (button, shouldDrawButtonAsDown));

    // Compares the resolved colour exactly, alpha included, and for the current state: a button
    // whose off colour is the header's still gets a fill when its on colour differs.
    if (colour == sequencerThirdRowButtonBackground)
        return;

    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    const auto corner = KSLook::defaultCornerRadius.of (w, h);
    juce::Path path;
    // The four flags stand for top left, top right, bottom left and bottom right, which is why the
    // left and right settings alternate.
    path.addRoundedRectangle (0.0f, 0.0f, w, h, corner, corner, roundLeftCorners, roundRightCorners, roundLeftCorners, roundRightCorners);
    g.setColour (colour);
    g.fillPath (path);
}

//==============================================================================
SequencerTextButtonLAF::SequencerTextButtonLAF (KSFontMetrics& metrics, bool roundLeft, bool roundRight, float textHeightPercentOfHeight)
    : SequencerButtonBackgroundLAF (metrics, roundLeft, roundRight), textHeightPercent (textHeightPercentOfHeight)
{
}

juce::Colour SequencerTextButtonLAF::getTextColour (const juce::Button& button, bool on)
{
    const auto colour = button.findColour (on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId, true);
    // Unlike the fill, each state has a fallback of its own, so the text still tells on from off
    // when neither colour is set.
    return orIfTransparent (colour, on ? KSColours::whiteText : KSColours::greyTextSequencer);
}

void SequencerTextButtonLAF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool shouldDrawButtonAsDown)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    const auto colour = getTextColour (button, isDrawnOn (button, shouldDrawButtonAsDown));
    const auto& id = button.getComponentID();

    g.setColour (colour);
    // Must be set before the branches below: the reset button measures its text with the font
    // current in g. At the default 34.85 % a button 40 px high gets a text height of 13.94.
    g.setFont (KSFonts::nexaBold (h * textHeightPercent / 100.0f, kerning));

    if (id == "gategrid-octave-random")
    {
        // Icon and text share a strip that starts at 0.135 w and is 0.86 w wide. For 200 x 40 it
        // starts at 27 and is 172 wide; the icon is 18.4 (46 % of the height is the smaller limit)
        // in a slot of 27.6, and the text starts at 66.6 after a gap of 12.
        const auto a = 0.065f * w, b = 0.07f * w;
        const auto avail = juce::jmax (w - 2.0f * b, 0.0f);
        const auto left = a + b;
        const auto hh = juce::jmax (h, 0.0f);
        const auto icon = juce::jmin (0.24f * avail, 0.46f * hh);
        const auto slot = juce::jmin (1.5f * icon, avail);

        // Takes the text's colour, so the icon follows the button's state along with the text.
        KSImages::drawColouredImageWithin (g, KSImages::images().at ("OCT_DICE").get(),
                                           { left + (slot - icon) / 2.0f, (hh - icon) / 2.0f, icon, icon }, colour,
                                           juce::RectanglePlacement::centred);

        // The slot is never wider than avail, so the gap cannot be negative, and on a very narrow
        // button it shrinks before the text's width would go below 0.
        const auto gap = juce::jmin (0.06f * w, avail - slot);
        drawLine (g, button.getButtonText(), { left + slot + gap, 0.0f, juce::jmax (avail - slot - gap, 0.0f), hh },
                  juce::Justification::centredLeft);
        return;
    }

    if (id == "gategrid-octave-reset")
    {
        // The scale of the editor's design size moves the text left, towards OCT.
        const auto* top = button.getTopLevelComponent();
        // The smaller ratio decides, so a 1024 x 768 editor gives 0.5. A component without a
        // parent is its own top level, so top is never null.
        const auto scale = juce::jmin ((float) top->getWidth() / 2048.0f, (float) top->getHeight() / 1536.0f);
        // JUCE 7's fonts measure wider than the design's, so the shift stops where the text
        // would begin to be cut off at the button's left edge.
        const auto textWidth = KSJuceCompat::getStringWidth (g.getCurrentFont(), button.getButtonText());
        // Half the free width is how far centred text can move before it meets the left edge. It
        // is 0 when the text is wider than the button, which then stays centred and ends in an
        // ellipsis.
        const auto room = juce::jmax (0.0f, std::floor ((w - textWidth) / 2.0f));
        // At scale 0.5 a button 100 px wide asks for 7.9 + 2.5, rounded to 10. Text 60 px wide
        // leaves room for 20, so it moves 10; text 90 px wide leaves 5 and moves only 5.
        const auto shift = juce::jmin ((float) KSLayout::roundHalfEven (0.079 * w + 5.0 * scale), room);
        drawLine (g, button.getButtonText(), { -shift, 0.0f, w, h }, juce::Justification::centred);
        return;
    }

    drawLine (g, button.getButtonText(), { 0.0f, 0.0f, w, h }, juce::Justification::centred);
}

//==============================================================================
GategridValueSliderLAF::GategridValueSliderLAF (KSFontMetrics& metrics)
    : KSDefaultLAF (metrics)
{
}

void GategridValueSliderLAF::drawLinearSlider (juce::Graphics& g, int, int, int, int, float, float, float, juce::Slider::SliderStyle,
                                               juce::Slider& slider)
{
    const auto w = (float) slider.getWidth(), h = (float) slider.getHeight();
    const auto m = juce::jmax (0.05f * w, 2.0f);
    const auto avail = juce::jmax (w - 2.0f * m, 0.0f);
    // For 100 x 40 the margin is 5, avail is 90 and the icon's box is 24.8 (62 % of the height).
    // The box is at least 8 px but never exceeds avail, so the widths worked out below stay at 0
    // or above.
    const auto iconBox = juce::jmin (juce::jmax (juce::jmin (0.62f * h, 0.38f * w), 8.0f), avail);

    // With no icon the box stays reserved, so the number does not shift.
    if (const auto& icon = KSImages::images().at ("grid"); icon != nullptr)
    {
        // The icon fills 56 % of its box and sits 1 px above the vertical centre.
        const auto s = 0.56f * juce::jmin (iconBox, h);
        icon->drawWithin (g, { m + (iconBox - s) / 2.0f, (juce::jmax (h, 0.0f) - s) / 2.0f - 1.0f, s, s },
                          juce::RectanglePlacement::centred, 1.0f);
    }

    const auto gap = juce::jmin (juce::jmax (0.04f * w, 1.0f), avail - iconBox);
    g.setColour (KSSequencerPanelColours::thirdRowSelectedText);
    g.setFont (KSFonts::nexaBold (h * 40.66f / 100.0f, kerning));
    const juce::Rectangle<float> textArea (m + iconBox + gap, 0.0f, juce::jmax (avail - iconBox - gap, 0.0f), juce::jmax (h, 0.0f));
    drawLine (g, slider.getTextFromValue (slider.getValue()), KSLayout::toPixels (textArea).toFloat(), juce::Justification::centred);
}

//==============================================================================
void GategridRandomButtonLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool,
                                                    bool shouldDrawButtonAsDown)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    // The drawing is laid out in 180 units across the shorter side, so the discs stay round and
    // centred in a button that is not square. A 90 px button gives 0.5 px per unit: an outer disc
    // of 87.08 and an inner one of 70.5.
    const auto u = juce::jmin (w, h) / 180.0f;
    const juce::Point<float> centre (w / 2.0f, h / 2.0f);
    const auto disc = [centre] (float diameter) {
        return juce::Rectangle<float> (diameter, diameter).withCentre (centre);
    };

    const auto outer = disc (174.16f * u);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff383c4fU), outer.getY(), juce::Colour (0xff333647U), outer.getBottom()));
    g.fillEllipse (outer);

    const auto inner = disc (141.0f * u);
    juce::Path innerShape;
    innerShape.addEllipse (inner);
    // Drawn before the inner disc, which then covers the shadow's middle. DropShadow needs a
    // radius above 0, hence the minimum of 1 for tiny buttons. At 90 px the radius is 6 (6.5
    // rounded to even) and the shadow falls 2 px down.
    juce::DropShadow (juce::Colour (0x66000000U), juce::jmax (KSLayout::roundHalfEven (13.0f * u), 1), { 0, KSLayout::roundHalfEven (4.0f * u) })
        .drawForPath (g, innerShape);

    // Cut to integers, the pressed top colour (84, 90, 116) becomes (80, 86, 111). The outer disc
    // and the shadow do not use the factor.
    const auto f = shouldDrawButtonAsDown ? 25.0f / 26.0f : 1.0f;
    const auto shade = [f] (int r, int gr, int b) {
        return juce::Colour ((juce::uint8) (int) ((float) r * f), (juce::uint8) (int) ((float) gr * f), (juce::uint8) (int) ((float) b * f));
    };

    g.setGradientFill (juce::ColourGradient::vertical (shade (84, 90, 116), inner.getY(), shade (64, 69, 91), inner.getBottom()));
    g.fillEllipse (inner);

    // Follows the scale only between 1 and 2 px: a 90 px button gets 1, and from 180 px on it
    // stays at 2.
    const auto t = juce::jmin (juce::jmax (2.0f * u, 1.0f), 2.0f);
    g.setGradientFill (juce::ColourGradient::vertical (shade (98, 104, 131), inner.getY(), shade (69, 75, 98), inner.getBottom()));
    // A stroke straddles its path, so the ellipse shrinks by half the thickness to keep the ring's
    // outer edge on the disc's edge.
    g.drawEllipse (KSLayout::reduced (inner, t / 2.0f), t);
}

//==============================================================================
GategridRateComboLAF::GategridRateComboLAF (KSFontMetrics& metrics)
    : KSScaleComboLAF (metrics)
{
    // The list shows no scroll bar.
    setColour (juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::ScrollBar::thumbColourId, juce::Colours::transparentBlack);
    setColour (juce::ScrollBar::trackColourId, juce::Colours::transparentBlack);
}

void GategridRateComboLAF::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                              bool isHighlighted, bool isTicked, bool, const juce::String& text,
                                              const juce::String&, const juce::Drawable*, const juce::Colour*)
{
    // Paints nothing, yet the row is as tall as any other, because getIdealPopupMenuItemSize does
    // not look at isSeparator.
    if (isSeparator)
        return;

    const juce::Rectangle<float> r ((float) area.getX() + 6.0f, (float) area.getY() + 3.5f,
                                    juce::jmax ((float) area.getWidth() - 12.0f, 0.0f), juce::jmax ((float) area.getHeight() - 7.0f, 0.0f));

    // The ticked row keeps its own plate under the mouse, and an inactive row gets no highlight.
    if (isTicked || (isActive && isHighlighted))
    {
        g.setColour (isTicked ? juce::Colour (0xff4c526bU) : juce::Colour (0xff373b4eU));
        g.fillRoundedRectangle (r, 4.0f);
    }

    // Depends on the tick alone; highlighting a row changes its plate but not its text.
    g.setColour (isTicked ? lightText : mutedText);
    g.setFont (KSFonts::nexaBold (r.getHeight() * 0.363f, kerning));
    drawLine (g, text, KSLayout::toPixels (r).toFloat(), juce::Justification::centred);
}

void GategridRateComboLAF::getIdealPopupMenuItemSize (const juce::String&, bool, int standardMenuItemHeight, int& idealWidth,
                                                      int& idealHeight)
{
    // The text is not measured. The width that counts for the combo's list is the minimum set in
    // getOptionsForComboBoxPopupMenu.
    idealWidth = 60;
    // For the combo's list the standard height is the 1.7 box heights set in the popup options; 36
    // serves only a menu that gives none.
    idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight : 36;
}

void GategridRateComboLAF::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label is all that shows in the box, as drawComboBox is empty, so it covers the whole box
    // and gets its font, centring and colour here. The font size comes from the box's height, so
    // it must be set again when the box is resized.
    label.setBounds (box.getLocalBounds());

    if (const auto font = KSFonts::nexaBold ((float) box.getHeight() * 40.66f / 100.0f, kerning); label.getFont() != font)
        label.setFont (font);

    if (label.getJustificationType() != juce::Justification::centred)
        label.setJustificationType (juce::Justification::centred);

    label.setColour (juce::Label::textColourId, lightText);
}

juce::PopupMenu::Options GategridRateComboLAF::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    const auto screen = box.getScreenBounds();
    const auto bw = box.getWidth();
    // Never narrower than the box, which matters only when the box has no real width to scale.
    const auto width = juce::jmax (KSLayout::roundHalfEven (2.24 * bw), bw);
    // Works back from the right edge. A box 100 px wide at screen x 500 gives a list width of 224
    // and a right edge of 629, so the target starts at 405. Top and height stay those of the box,
    // so the list is placed against the box itself.
    const juce::Rectangle<int> target (screen.getX() + screen.getWidth() + KSLayout::roundHalfEven (0.29 * bw) - width, screen.getY(),
                                       width, screen.getHeight());

    return KSScaleComboLAF::getOptionsForComboBoxPopupMenu (box, label)
        .withTargetScreenArea (target)
        .withMinimumWidth (width)
        .withStandardItemHeight (KSLayout::roundHalfEven (1.7 * box.getHeight()))
        .withMaximumNumColumns (1);
}

//==============================================================================
void ExportAllButtonLAF::drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button, bool, bool)
{
    const auto w = button.getWidth(), h = button.getHeight();
    // Integer division: a button 90 px high gives 22, so the caption's box runs from 68 to 90 and
    // always ends at the button's bottom edge.
    const auto q = h / 4;
    g.setColour (mutedText);
    g.setFont (KSFonts::nexaBold ((float) h * 15.48f / 100.0f, kerning));
    // Unlike drawLine, this may squeeze the text to 82 % of its width before cutting it.
    g.drawFittedText ("EXPORT", { 0, h - q, w, juce::jmax (q, 0) }, juce::Justification::centred, 1, 0.82f);
}

//==============================================================================
void LinkRandomizersButtonLAF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    // The side margin comes from the height, so a wider button gives all its extra width to the
    // text. At a height of 50 it is 4 px on each side.
    const auto p = 0.08f * h;
    // Only the toggle state counts; pressing changes nothing until the state itself changes.
    g.setColour (button.getToggleState() ? KSSequencerPanelColours::thirdRowSelectedText : KSSequencerPanelColours::thirdRowInactiveText);
    g.setFont (KSFonts::nexaBold (juce::jmax (h, 0.0f) * 34.0f / 100.0f, kerning));
    g.drawFittedText ("RANDOM LINK", KSLayout::toPixels ({ p, 0.0f, juce::jmax (w - 2.0f * p, 0.0f), juce::jmax (h, 0.0f) }),
                      juce::Justification::centred, 1, 0.9f);
}

//==============================================================================
juce::Colour PitchRangeLockButtonLAF::getPlateColour (bool on, bool down) noexcept
{
    // Comes before the pressed test, so a plate that is on looks the same while held down.
    if (on)
        return juce::Colour (0xff745c74U);

    const juce::Colour off (0xff373b4eU);

    if (! down)
        return off;

    // Pressed lightens each channel: 255 - 0.9433963 x (255 - c), cut to an integer.
    const auto lighten = [] (juce::uint8 c) { return (juce::uint8) (int) (255.0 - 0.9433963 * (255.0 - (double) c)); };
    // Turns the off colour (55, 59, 78) into (66, 70, 88).
    return juce::Colour (lighten (off.getRed()), lighten (off.getGreen()), lighten (off.getBlue()));
}

void PitchRangeLockButtonLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool,
                                                    bool shouldDrawButtonAsDown)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    g.setColour (getPlateColour (button.getToggleState(), shouldDrawButtonAsDown));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, h * 18.0f / 100.0f);
}

void PitchRangeLockButtonLAF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool shouldDrawButtonAsDown)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    // Differs from the plate, which has a separate pressed colour: here a press alone already
    // selects the on text colour.
    const auto on = button.getToggleState() || shouldDrawButtonAsDown;
    // Passing false skips the parents, so only a colour set on the button itself or in its look
    // counts.
    g.setColour (button.findColour (on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId, false));
    g.setFont (KSFonts::nexaBold (h * 0.576f, kerning));
    // Shifts the full-width box, so the centred text moves by the same amount: 2 px at a height of
    // 34.
    drawLine (g, button.getButtonText(), { (float) KSLayout::roundHalfEven (h / 17.0f), 0.0f, w, h }, juce::Justification::centred);
}

//==============================================================================
GategridRangeSliderLAF::GategridRangeSliderLAF (KSFontMetrics& metrics)
    : KSDefaultLAF (metrics)
{
}

void GategridRangeSliderLAF::drawLinearSlider (juce::Graphics& g, int xInt, int yInt, int width, int height, float sliderPos,
                                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                               juce::Slider& slider)
{
    const auto x = (float) xInt, y = (float) yInt, w = (float) width, h = (float) height;
    // A tenth of the height, at least 1 px but never more than the height, and never negative.
    const auto t = juce::jmax (juce::jmin (juce::jmax (0.1f * h, 1.0f), h), 0.0f);
    // With a height of 30 the thickness is 3 and the track starts 19 px down. A slider too low for
    // the 8 px margin gets its track at the top instead of above its bounds.
    const auto ty = juce::jmax (y, y + h - 8.0f - t);
    const auto alpha = slider.isEnabled() ? (juce::uint8) 0xff : (juce::uint8) 0x80; // false under a disabled parent too

    g.setColour (juce::Colour (0xff2a2e3cU).withAlpha (alpha));
    g.fillRoundedRectangle (x, ty, w, t, t / 2.0f);

    const auto twoValues = style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical;
    // A style with one value uses the same position twice, so the two thumbs meet there, one on
    // each side.
    const auto p1 = twoValues ? minSliderPos : sliderPos;
    const auto p2 = twoValues ? maxSliderPos : sliderPos;
    const auto mw = 3.0f * t + 5.0f;
    // Keeps a thumb inside the track. With x 0, width 200 and thumbs 14 wide, a range from 50 to
    // 150 puts them at 36 and 150, outside the range. A range over the full width would need -14
    // and 200, which become 0 and 186, so there they lie over its ends.
    const auto place = [x, w, mw] (float start) { return start < x ? x : juce::jmin (start, x + w - mw); };

    g.setColour (KSColours::activeAccent.withAlpha (alpha));
    // Sorting the two positions keeps the thumbs on the outer sides even if they arrive in reverse
    // order.
    for (const auto start : { place (juce::jmin (p1, p2) - mw), place (juce::jmax (p1, p2)) })
        g.fillRoundedRectangle (start, ty, mw, t, t / 2.0f);
}

//==============================================================================
void BypassArticulationLAF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    const juce::Point<float> c (w / 2.0f, h / 2.0f);
    // Leaves space for the stroke, half of which lies outside the circle: at 30 x 30 the radius is
    // 12 and the ring reaches 12.75 of the available 15.
    const auto r = 0.4f * juce::jmin (w, h);
    const auto on = button.getToggleState();

    g.setColour (on ? KSColours::blueControl : KSColours::greyTextSequencer);
    g.drawEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (c), 1.5f);

    // Uses the colour still set from the ring. The dot's diameter is 1.1 radii, 13.2 px in a 30 px
    // button, which leaves a clear gap to the ring.
    if (on)
        g.fillEllipse (juce::Rectangle<float> (1.1f * r, 1.1f * r).withCentre (c));
}
} // namespace KSSequencerLooks
