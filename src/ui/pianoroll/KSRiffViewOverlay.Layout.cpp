/*
 * Places the overlay's children and paints the surfaces behind them. resized() works downwards: it
 * sets the margin, lays out the header row and then the second row, and divides the remaining
 * height between the piano roll and the modulation lanes. The steps depend on this order, since
 * later ones read the margin, the row areas and even a header component's position. paint() fills
 * the same stored areas, so it shows whatever the last layout left in them. The slider look at the
 * end draws the track and thumb as fractions of the slider's size.
 */
#include "ui/pianoroll/KSRiffViewOverlay.h"

#include "JuceCompat.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSLook.h"
#include "ui/pianoroll/KSUnitLane.h"

#include <cmath>

namespace
{
    /** trunc (value * percent / 100). */
    int truncPercent (float value, float percent) noexcept
    {
        // The cast cuts towards zero, for negative percentages too: 6.6761365 % of 716 is 47.8 and
        // gives 47, while -0.63920456 % is -4.58 and gives -4.
        return static_cast<int> (value * percent / 100.0f);
    }

    /** The colour scaled in red, green and blue (alpha kept). */
    juce::Colour darkened (juce::Colour c, float factor) noexcept
    {
        // The factor has to stay between 0 and 1 for the product to fit eight bits; 0.8 turns 100
        // into 80.
        const auto scale = [factor] (juce::uint8 v) { return static_cast<juce::uint8> (static_cast<float> (v) * factor); };
        return juce::Colour (scale (c.getRed()), scale (c.getGreen()), scale (c.getBlue()), c.getAlpha());
    }
} // namespace

//==============================================================================
float KSRiffViewOverlay::getPitchTextWidthPerHeight()
{
    // Measured on the first call only and kept for the rest of the run, because it goes through
    // 128 strings. As a ratio it serves any font size: a caller multiplies it by its font's
    // height.
    static const float widthPerHeight = []
    {
        const auto font = KSFonts::nexaBold (100.0f, 0.1f);
        float widest = 0.0f;

        for (int pitch = 0; pitch < 128; ++pitch)
        {
            const auto name = getNoteName (pitch);
            widest = std::max (widest, KSJuceCompat::getStringWidth (font, name + " - " + name));
        }

        return font.getHeight() > 0.0f ? widest / font.getHeight() : 0.0f;
    }();

    return widthPerHeight;
}

//==============================================================================
void KSRiffViewOverlay::resized()
{
    const auto W = getWidth();
    const auto H = getHeight();
    // Row heights and most vertical sizes follow the parent's height, not the overlay's own, so
    // they hold when only the overlay's height changes. A parent 768 high gives 716.
    const auto Href = getParentComponent() != nullptr ? juce::roundToInt ((float) getParentHeight() * 93.25f / 100.0f) : H;
    // The exact margin is kept as a member for the layout steps below and for paint(), which round
    // it themselves. At a width of 1024 it is 3.584, so m is 4 and Wi is 1017.
    margin = (float) W * 0.35f / 100.0f;
    const auto m = juce::roundToInt (margin);
    const auto Wi = juce::roundToInt (std::max (0.0f, (float) W - 2.0f * margin));
    const auto Hi = juce::roundToInt (std::max (0.0f, (float) H - 2.0f * margin));

    // The header row.
    const auto Hh = std::min (Hi, truncPercent ((float) Href, 6.6761365f));
    headerArea = { m, m, Wi, Hh };
    // Has to run before layOutSecondRow, which takes riffSelector's x from the result.
    layOutHeaderRow (Href, m, m, Wi, Hh);

    // The second row, directly below it.
    const auto y2 = m + Hh;
    // As high as the header, or whatever is left in a very low overlay, so the height never goes
    // below zero.
    const auto Hr = std::min (Hi - Hh, Hh);
    secondRowArea = { m, y2, Wi, Hr };
    layOutSecondRow (W, Href, Wi, y2, Hr);

    layOutLanesAndView (W, Href, Wi, Hi, y2 + Hr, Hh, Hr);

    // Comes last, once the components have their new bounds.
    if (midiMappingMode)
        positionMidiMappingBoxes();
}

void KSRiffViewOverlay::layOutHeaderRow (int Href, int x, int y, int Wi, int Hh)
{
    // For a reference height of 716, r is 10, so a 47 px row leaves h = 27. u is then 23, the
    // height left after the 2 px margins above and below, which makes the items of width u square.
    const auto r = truncPercent ((float) Href, 1.4204546f);
    const auto h = std::max (0, Hh - 2 * r);
    const auto u = (float) (h - 4);
    const auto e = (float) Href * 1.4204546f / 100.0f + 2.0f + margin / 2.0f;

    juce::FlexBox box;
    box.flexDirection = juce::FlexBox::Direction::row;
    box.flexWrap = juce::FlexBox::Wrap::noWrap;
    box.alignItems = juce::FlexBox::AlignItems::stretch;
    box.alignContent = juce::FlexBox::AlignContent::stretch;
    box.justifyContent = juce::FlexBox::JustifyContent::flexStart;

    // Margins as (left, right, top, bottom).
    const auto grow = [] (juce::Component& c, float factor, float left, float right)
    {
        // The braces take the margins as top, right, bottom, left. The zero basis makes these
        // items share the free width purely by their factors.
        return juce::FlexItem (c).withFlex (factor, 1.0f, 0.0f).withMargin ({ 2.0f, right, 2.0f, left });
    };
    const auto fixed = [] (juce::Component& c, float width, float left, float right)
    {
        // These items do not grow, but the shrink factor of 1 lets them give way in a narrow row.
        // The floor is needed because u turns negative when h is under 4.
        return juce::FlexItem (c).withWidth (std::max (0.0f, width)).withFlex (0.0f, 1.0f, 0.0f).withMargin ({ 2.0f, right, 2.0f, left });
    };

    box.items.add (grow (riffSelector, 0.7f, e, 3.0f));
    box.items.add (grow (pitchTitle, 0.55f, 3.0f, 3.0f));
    box.items.add (fixed (pitchRangeLockButton, 0.72f * u, 3.0f, 3.0f));
    box.items.add (fixed (diceButton, u, 3.0f, 3.0f));
    box.items.add (fixed (remixButton, u, 3.0f, 3.0f));
    box.items.add (grow (pitchInfinityContainer, 0.9f, 3.0f, 3.0f));
    box.items.add (grow (volumeTitle, 0.55f, 3.0f, 3.0f));
    box.items.add (fixed (volumeOffset, 2.0f * u, 3.0f, 0.0f));
    box.items.add (grow (volumeInfinityContainer, 0.9f, 3.0f, 3.0f));
    box.items.add (grow (bendTitle, 0.44f, 3.0f, 3.0f));
    // One unit for each of the thirteen shape buttons plus a constant 72: with u at 23 this is
    // 371.
    box.items.add (fixed (bendShapeSelector, 13.0f * u + 72.0f, 3.0f, 3.0f));
    box.items.add (grow (bendInfinityContainer, 0.9f, 3.0f, 0.0f));
    box.items.add (fixed (closeButton, u, e - margin, e));

    const auto top = (float) y + (float) juce::roundToInt (margin / 2.0f) + (float) r;
    box.performLayout (juce::Rectangle<float> ((float) x, top, (float) Wi, (float) h));

    // The titles: 15 px in a 768 px editor and in proportion to it, made smaller where the
    // row leaves a title too little room to show whole at the largest font size (JUCE 7's
    // wider text would be cut short otherwise); so they still grow with the font size.
    const auto titleHeight = 15.0f * (float) Href / 716.0f;

    for (auto* title : { &pitchTitle, &volumeTitle, &bendTitle })
    {
        // Reads the title's laid-out width, so it only works after performLayout. The factor keeps
        // 5 % in reserve.
        const auto room = 0.95f * (float) title->getBorderSize().subtractedFrom (title->getLocalBounds()).getWidth();
        const auto height = KSFonts::heightFittingEveryFontSize (&KSFonts::nexaBold, title->getText(), titleHeight, 0.1f, room);
        // The shrinking stops at half the nominal height, so a title in a very narrow row may
        // still not fit.
        title->setFont (KSFonts::nexaBold (std::max (titleHeight * 0.5f, height), 0.1f));
    }
}

void KSRiffViewOverlay::layOutSecondRow (int W, int Href, int Wi, int y2, int Hr)
{
    const auto fW = (float) W;
    const auto m = juce::roundToInt (margin);
    const auto r = truncPercent ((float) Href, 1.4204546f);
    const auto c = std::max (0, Hr - 2 * r);
    const auto top = y2 + r;

    const auto w135 = truncPercent (fW, 13.554217f);
    const auto w100 = truncPercent (fW, 10.040161f);
    const auto w80 = truncPercent (fW, 8.032128f);
    const auto w160 = truncPercent (fW, 16.064257f);
    const auto w60 = truncPercent (fW, 6.0240965f);
    const auto w50 = truncPercent (fW, 5.0200806f);
    const auto e12 = truncPercent (fW, 1.2048192f);
    const auto x0 = riffSelector.getX();
    // Spreads the width left over by the items into sevenths. At width 1024 with x0 = 18, 230 px
    // remain and g is 32; a crowded row gives 0 and not a negative gap. w80 stands in for the
    // readout here, although its real width is taken from the font below; centring the run evens
    // out the difference.
    const auto g = std::max (0, (e12 + m - 3 * w50 - (w135 + x0 + w100 + w80 + w160 + 2 * w60) + std::max (0, Wi - 2 * e12)) / 7);

    const auto readoutFont = KSFonts::nexaBold ((float) c * 0.35f, 0.1f);
    // Rounded up so that the widest note pair still fits at this font height.
    const auto readoutWidth = (int) std::ceil (readoutFont.getHeight() * getPitchTextWidthPerHeight());
    pitchRangeReadout.setFont (readoutFont);

    // Extra height for the duration slider, added above and below: 164 px wide gives 3, so in a 27
    // px row it is 33 high and remains centred on its neighbours.
    const auto k = juce::roundToInt ((float) w160 * 5.0f / 320.0f);

    struct Placed
    {
        juce::Component* component;
        int gap, width, grow;
    };
    // Listed from left to right. A gap of 0 joins an item to the one before it, as with the note
    // lock and its reset.
    const Placed run[] = {
        { &autoSelectRiffButton, 0, w135, 0 },
        { &pitchRangeReadout, g, readoutWidth, 0 },
        { &playbackRange, g, w100, 0 },
        { &noteLockButton, g, w50, 0 },
        { &noteLockResetButton, 0, w50, 0 },
        { &noteDurationSlider, g, w160, k },
        { &noteDurationLinkButton, truncPercent (fW, 0.4016064f), w50, 0 },
        { &scaleFitButton, g, w60, 0 },
        { &scaleFoldButton, g, w60, 0 },
    };

    int runWidth = 0;

    for (const auto& item : run)
        runWidth += item.gap + item.width;

    // The run is centred in the row.
    auto x = secondRowArea.getX() + (secondRowArea.getWidth() - runWidth) / 2;

    for (const auto& item : run)
    {
        x += item.gap;
        item.component->setBounds (x, top - item.grow, std::max (0, item.width), c + 2 * item.grow);
        x += item.width;
    }
}

void KSRiffViewOverlay::layOutLanesAndView (int W, int Href, int Wi, int Hi, int y3, int Hh, int Hr)
{
    const auto fW = (float) W;
    const auto fH = (float) Href;
    const auto m = juce::roundToInt (margin);

    // The modulation lanes' shares, and the height that collapsed lanes leave to the view.
    const auto T = truncPercent (fH, 38.991478f);
    // For a reference height of 716 and m = 4, T is 279 and L is 275, shared as 91, 92 and 92.
    // Taking the last share as the remainder makes the sum exactly L, whatever the divisions drop.
    const auto L = T - m;
    const std::array<int, 3> shares { L / 3, (L - L / 3) / 2, L - L / 3 - (L - L / 3) / 2 };
    const std::array<int, 3> collapsedHeights { std::max (1, L / 12), std::max (1, (L - L / 3) / 8), std::max (1, shares[2] / 4) };
    const std::array<KSUnitLane*, 3> lanes { volumeLane.get(), bendLane.get(), stutterLane.get() };
    int saved = 0;

    for (std::size_t i = 0; i < 3; ++i)
    {
        auto height = shares[i];

        if (lanes[i] != nullptr)
        {
            // Set for collapsed lanes too, so that the full share stays up to date while the lane
            // is small.
            lanes[i]->setExpandedHeight (shares[i]);

            if (lanes[i]->isCollapsed())
            {
                height = collapsedHeights[i];
                saved += shares[i] - height;
            }
        }

        lanesContainer.heights[i] = height;
    }

    const auto R = Hi - Hh - Hr;
    // Collapsing the bend lane above saves 92 - 23 = 69, so the lanes ask for 210 instead of 279
    // and the view gains the difference. When height is short the lanes are served first and V can
    // drop to 0.
    const auto A = std::min (R, T - saved);
    const auto V = R - A;
    lanesArea = { m, y3 + V, Wi, A };

    // The transposition pad at the bottom of the left column.
    const auto wc = std::min (Wi, truncPercent (fW, 5.5220885f));
    const auto p = std::min (V, truncPercent (fH, 17.045454f));
    // The percentage is negative, so o is too and the pad begins slightly above its slot: with p =
    // 122 and o = -4 it is 126 high, and its bottom stays where it was.
    const auto o = std::min (p, truncPercent (fH, -0.63920456f));
    leftColumnArea = { m, y3, wc, V - p };

    if (riffView != nullptr)
        riffView->setBounds (wc + m, y3, std::max (0, Wi - m - wc), V);

    const auto ix = truncPercent ((float) wc, 13.0f);
    const auto iy = truncPercent ((float) (p - o), 5.0f);
    const auto pw = std::max (0, wc - 2 * ix);
    const auto ph = std::max (0, p - o - 2 * iy);
    const auto padTop = y3 + V - p + o;
    const auto innerTop = padTop + iy;
    const auto s = truncPercent (fH, 0.7102273f);
    // Four rows with three gaps between them: ph = 114 and s = 5 give q = 24. The arrows fill the
    // lower two rows; the upper two only supply the limits for the zoom column.
    const auto q = (ph - 3 * s) / 4;
    const auto secondBlankTop = innerTop + q;
    const auto gridTop = innerTop + 2 * q + 2 * s;
    const auto gridHeight = std::max (0, ph - 2 * q - 2 * s);
    const auto gridX = truncPercent (fW, 0.2008032f) + m + ix;
    const auto columnGap = truncPercent (fW, 0.1004016f);
    const auto rowGap = truncPercent (fH, 0.14204545f);
    // The odd pixel goes to the second column, and likewise to the second row below: 42 wide with
    // a gap of 1 splits into 20 and 21.
    const auto firstColumn = std::max (0, (pw - columnGap) / 2);
    const auto secondColumn = std::max (0, pw - columnGap - firstColumn);
    const auto firstRow = std::max (0, (gridHeight - rowGap) / 2);
    const auto secondRow = std::max (0, gridHeight - rowGap - firstRow);

    transposeUpButton.setBounds (gridX, gridTop, firstColumn, firstRow);
    transposeDownButton.setBounds (gridX + firstColumn + columnGap, gridTop, secondColumn, firstRow);
    shiftLeftButton.setBounds (gridX, gridTop + firstRow + rowGap, firstColumn, secondRow);
    shiftRightButton.setBounds (gridX + firstColumn + columnGap, gridTop + firstRow + rowGap, secondColumn, secondRow);

    for (auto* arrow : { &transposeUpButton, &transposeDownButton, &shiftLeftButton, &shiftRightButton })
        arrow->setVisible (true);

    // The zoom column above the pad: "+", the scroll, "-".
    const auto secondRowBottom = secondRowArea.getBottom();
    const auto zx = 2 * m;
    const auto zw = truncPercent ((float) std::max (0, Wi - 2 * m), 5.5f);
    const auto Vp = std::max (0, lanesArea.getY() - secondRowBottom);
    const auto i5 = truncPercent ((float) Vp, 5.0f);
    const auto ci = std::max (0, Vp - 2 * i5);
    const auto zb = std::min (ci, truncPercent (fH, 9.801137f));
    const auto a = truncPercent (fH, 1.9176136f);
    const auto b = truncPercent (fH, 0.63920456f);
    const auto ov = truncPercent (fH, -0.85227275f);

    // The first term ties the column to the pad; the second keeps it a minimum distance below the
    // second row when the view is low.
    const auto B1 = std::max (secondBlankTop - b, secondRowBottom + 2 * (a + b) + i5 + zb);
    auto T1 = B1 - (ci - zb);
    const auto B2 = std::max (gridTop - b, B1);
    // Keeps the room below from being negative, on which the splitting of it relies.
    T1 = std::min (T1, B2);

    auto room = B2 - T1;
    const auto plusHeight = std::min (room, a);
    room -= plusHeight;
    // ov is negative, so the scroll reaches up under the "+" button. With 300 px of room, 13 px
    // buttons and ov = -6, it starts 7 px down and is 280 high, ending exactly where "-" begins.
    const auto overlap = std::min (room, ov);
    const auto minusHeight = std::min (room, a);
    room -= minusHeight;

    zoomInButton.setBounds (zx, T1, zw, plusHeight);
    pitchScroll.setBounds (zx, T1 + plusHeight + overlap, zw, std::max (0, room - overlap));
    zoomOutButton.setBounds (zx, B2 - minusHeight, zw, minusHeight);

    // The lanes.
    const juce::Rectangle<int> lanesBounds (lanesArea.getX() + m, lanesArea.getY(), std::max (0, lanesArea.getWidth() - 2 * m),
                                            std::max (0, lanesArea.getHeight() - m));
    // JUCE calls resized() from setBounds only when the size changes, yet the lane heights can
    // change without that: expanding the bend lane while collapsing the stutter lane saves the
    // same 69 px. The container is then laid out by hand.
    const auto sameSize = lanesContainer.getBounds().getWidth() == lanesBounds.getWidth()
                       && lanesContainer.getBounds().getHeight() == lanesBounds.getHeight();
    lanesContainer.setBounds (lanesBounds);

    if (sameSize)
        lanesContainer.resized();

    refreshModulationLanes();
}

//==============================================================================
void KSRiffViewOverlay::paint (juce::Graphics& g)
{
    const auto W = getWidth();
    const auto H = getHeight();
    const auto mm = juce::roundToInt (margin);

    g.setColour (KSColours::controlBackground);
    g.fillRoundedRectangle (juce::Rectangle<int> (mm, mm, W - 2 * mm, H - 2 * mm).toFloat(), (float) W * 0.3f / 100.0f);

    {
        // Limits the clip region to this block; the left strip after it is painted without it.
        const juce::Graphics::ScopedSaveState state (g);
        const auto inner = getLocalBounds().reduced (2 * mm);
        g.reduceClipRegion (inner);
        g.fillRect (inner);

        g.setColour (KSColours::headerBackground);
        // The row areas start one margin in, but the clip starts two margins in, so their outer
        // edges are cut off and the rounded frame stays visible around them.
        g.fillRect (headerArea);
        g.fillRect (secondRowArea);

        // Hairlines along the second row's top and bottom.
        const auto thickness = std::max (1, juce::roundToInt ((float) W / 1024.0f));
        g.setColour (darkened (KSColours::blackStep, 0.8f));
        g.fillRect (secondRowArea.getX(), secondRowArea.getY(), secondRowArea.getWidth(), thickness);
        g.fillRect (secondRowArea.getX(), secondRowArea.getBottom() - thickness, secondRowArea.getWidth(), thickness);
    }

    // The left strip beside the piano roll.
    g.setColour (KSColours::controlPanelModeSelectorBackground);
    // Ends where the lanes begin, so it grows and shrinks with the view as lanes are collapsed or
    // opened.
    g.fillRect (2 * mm, secondRowArea.getBottom(), truncPercent ((float) (W - 4 * mm), 5.17f),
                std::max (0, lanesArea.getY() - secondRowArea.getBottom()));
}

//==============================================================================
juce::Rectangle<float> KSPitchScrollSliderLAF::getTrack (float width, float height) noexcept
{
    // Centred both ways: a slider of 100 by 200 gets a track 3.5 wide and 180 high, at 48.25 and
    // 10.
    const auto tw = width * 0.035f, th = height * 0.9f;
    return { (width - tw) / 2.0f, (height - th) / 2.0f, tw, th };
}

// thumbY is the centre of the circle, not its top. The size depends on the width alone: 100 gives
// a diameter of 15.
juce::Rectangle<float> KSPitchScrollSliderLAF::getThumb (float width, float thumbY) noexcept
{
    const auto radius = width * 0.075f;
    return { width / 2.0f - radius, thumbY - radius, 2.0f * radius, 2.0f * radius };
}

void KSPitchScrollSliderLAF::drawLinearSlider (juce::Graphics& g, int, int, int, int, float sliderPos, float, float,
                                               juce::Slider::SliderStyle, juce::Slider& slider)
{
    // Takes the slider's full size and not the area passed in, so that the track matches getTrack
    // for the whole component.
    const auto w = (float) slider.getWidth();
    const auto h = (float) slider.getHeight();

    g.setColour (KSColours::headerBackground);
    g.fillRect (getTrack (w, h));

    g.setColour (KSColours::pitchScrollThumb);
    // A disabled slider shows its thumb in the middle, whatever its value.
    g.fillEllipse (getThumb (w, slider.isEnabled() ? sliderPos : h / 2.0f));
}
