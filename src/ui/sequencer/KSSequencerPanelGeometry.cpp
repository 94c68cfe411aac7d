/*
 * Computes the page's rectangles from sizes alone, with no state kept between calls. computeBands
 * cuts the page into bands and a lane grid, laneGridCells divides that grid, and laneBlockArea
 * narrows a view to its blocks. The block areas of lanes 0 and 1 give the header, from which both
 * the header slots and the control row's frame follow. layoutControlRow then fills a whole-pixel
 * area with sections and places the children inside them. Sizes are limited at 0 in most steps, so
 * a small page shrinks parts instead of turning them inside out.
 */
#include "ui/sequencer/KSSequencerPanelGeometry.h"

#include "ui/look/KSLayout.h"

namespace KSSequencerPanelGeometry
{
namespace
{
int roundToInt (double value) noexcept
{
    return KSLayout::roundHalfEven (value);
}

/** The rectangle scaled by factor about its centre. */
juce::Rectangle<float> scaledAboutCentre (juce::Rectangle<float> r, float factor) noexcept
{
    // d is the share of the size by which each edge moves inwards: 0.05 for a factor of 0.9. Above
    // 1 it is negative and the origin moves outwards, so 100 px at x 0 scaled by 1.15 start at
    // -7.5 and are 115 wide.
    const auto d = (1.0f - factor) * 0.5f;
    return { r.getX() + d * r.getWidth(), r.getY() + d * r.getHeight(), factor * r.getWidth(), factor * r.getHeight() };
}

constexpr float headerDesignWidth = 1660.4f;
// These widths add up to 1550.4, and eleven gaps of 10 (one before, between and after the ten
// slots) bring them to headerDesignWidth. A changed width must change that total too, or the last
// slot no longer ends 10 units before the header's right edge.
constexpr std::array<float, HeaderSlots::count> slotDesignWidths { 97.0f, 97.0f, 97.0f, 155.1f, 168.3f, 192.0f, 192.0f, 187.0f, 188.0f, 177.0f };
} // namespace

float designScale (int parentWidth, int parentHeight) noexcept
{
    // The tighter axis decides, so the design fits both ways: 1024 x 1536 gives 0.5, not 1.
    return juce::jmin ((float) parentWidth / 2048.0f, (float) parentHeight / 1536.0f);
}

int margin (float scale) noexcept
{
    // Halves go to the even number: a scale of 0.25 gives 2.5 and so a margin of 2.
    return roundToInt (10.0 * scale);
}

juce::Rectangle<float> laneBlockArea (juce::Rectangle<int> view, int numBlocks, float gap) noexcept
{
    if (numBlocks <= 0)
        return {};

    const auto vw = (float) view.getWidth(), vh = (float) view.getHeight();

    if (gap < 0.0f)
        gap = vw * 0.2f / 100.0f;

    // The inset is 3 % of the height but at least 1 px, and at most 10 % of the height, less half
    // a pixel. A view 100 high gets 2.5 and blocks 95 high; one 20 high gets 0.5; one 4 high gets
    // 0, as 0.4 - 0.5 is limited.
    const auto inset = juce::jmax (juce::jmin (juce::jmax (0.03f * vh, 1.0f), 0.1f * vh) - 0.5f, 0.0f);
    // The block count does not change the area; it only had to be above 0. The gap is taken off
    // once at each end: a view 500 wide with a negative gap uses 1 px and leaves 498.
    const auto width = vw - 2.0f * gap;
    const auto height = vh - 2.0f * inset;

    if (width <= 0.0f || height <= 0.0f)
        return {};

    return { (float) view.getX() + gap, (float) view.getY() + inset, width, height };
}

std::optional<juce::Rectangle<float>> gategridHeader (juce::Rectangle<float> a0, juce::Rectangle<float> a1) noexcept
{
    if (a0.isEmpty() || a1.isEmpty())
        return std::nullopt;

    const auto laneGap = juce::jmax (a1.getY() - a0.getBottom(), 1.0f);
    const auto headerHeight = juce::jmax (a0.getWidth() * 70.4f / headerDesignWidth, 0.0f);
    // The header stands as far above lane 0 as lane 1 stands below it, plus 2 px. With lane 0 from
    // y 300 to 390 and 1660.4 wide, and lane 1 at 395, the gap is 5, the height 70.4 and the top
    // 222.6.
    const juce::Rectangle<float> header (a0.getX(), a0.getY() - laneGap - headerHeight - 2.0f, a0.getWidth(), headerHeight);

    if (header.getWidth() <= 0.0f || header.getHeight() <= 0.0f)
        return std::nullopt;

    return header;
}

float shadowCorner (float viewHeight) noexcept
{
    return viewHeight * 2.92941f / 100.0f * 1.65f;
}

//==============================================================================
Bands computeBands (int w, int h, int topInset, int margin) noexcept
{
    Bands b;
    w = juce::jmax (w, 0);
    h = juce::jmax (h, 0);

    b.top = juce::jmin (h, juce::jmax (topInset, 0));
    // Limiting the strip to what lies below the inset keeps rest at 0 or more, which the band
    // height and the grid rely on.
    b.stripHeight = juce::jmin (roundToInt (0.0948 * h), h - b.top);
    b.rest = h - b.top - b.stripHeight;
    b.rowTop = b.top + b.stripHeight;
    b.fallbackRow = { 0, b.top, w, juce::jmax (b.stripHeight - 1, 0) };

    b.bandHeight = juce::jmin (roundToInt (0.1278 * h), b.rest);
    b.bandTop = b.rowTop - margin;

    const auto extra = roundToInt (h * 6.51042 / 100.0);
    // For a page 1000 high without inset and with margin 10: strip 95, rest 905, band 128, extra
    // 65, base 832, cut 69.
    const auto base = juce::jmax (0, b.rest - b.bandHeight - roundToInt (h / 100.0)) + extra;
    const auto cut = roundToInt (base / 12.0);
    const auto gridHeight = juce::jmax (0, base - cut);
    // extra raises the top and cut lowers it again, while the height changes by the same amounts,
    // so neither moves the bottom edge. In the example above the grid runs from 215 to 978, which
    // is the page height less the margin, 2 px and 1 % of the height. Changing one of the terms
    // here without its partner in gridHeight would shift the bottom.
    const auto gridTop = b.rowTop + b.bandHeight - margin - extra + cut - 2;
    b.laneGrid = { 0, gridTop, w, gridHeight };
    return b;
}

std::array<juce::Rectangle<int>, 18> laneGridCells (juce::Rectangle<int> laneGrid)
{
    using Track = juce::Grid::TrackInfo;
    using Fr = juce::Grid::Fr;

    juce::Grid grid;
    grid.templateColumns = { Track (Fr (2)), Track (Fr (18)), Track (Fr (2)) };
    for (int row = 0; row < 6; ++row)
        grid.templateRows.add (Track (Fr (1)));

    // Items are added row by row, and that order is what makes cell 3 i + c belong to lane i. Grid
    // areas count from 1, hence the + 1. The items carry no component, so the layout only fills in
    // their bounds.
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 3; ++column)
            grid.items.add (juce::GridItem().withArea (row + 1, column + 1));

    grid.performLayout (laneGrid);

    // The framework would give a component the smallest integer rectangle around its cell.
    std::array<juce::Rectangle<int>, 18> cells;
    for (size_t i = 0; i < cells.size(); ++i)
        cells[i] = grid.items.getReference ((int) i).currentBounds.getSmallestIntegerContainer();
    return cells;
}

//==============================================================================
std::optional<ControlRow> layoutControlRow (juce::Rectangle<int> area) noexcept
{
    const auto rw = area.getWidth(), rh = area.getHeight();

    if (rw <= 0 || rh <= 0)
        return std::nullopt;

    ControlRow row;
    const auto x = (float) area.getX(), y = (float) area.getY(), h = (float) rh;

    const auto m = juce::jmax (roundToInt (rw * 0.45 / 100.0), 1);
    const auto inner = juce::jmax (0, rw - 2 * m);
    const auto q = roundToInt (inner * 0.25);

    auto remaining = inner;
    auto left = x + (float) m;
    // Hands out at most what is left, so sections and gaps together never exceed inner; once it is
    // used up, later sections get width 0.
    const auto take = [&] (int wanted) {
        const auto width = juce::jmin (wanted, remaining);
        remaining -= width;
        return width;
    };

    std::array<juce::Rectangle<float>*, 4> sections { &row.keySection, &row.pitchSection, &row.fillSection, &row.actionSection };
    for (size_t i = 0; i < sections.size(); ++i)
    {
        // The action section takes the rest and so bears the three gaps and the rounding. For a
        // row 2000 wide m is 9, inner 1982 and q 496: the first three sections are 496 wide, the
        // last 467, and it ends at 1991, again 9 px from the edge.
        const auto width = i < 3 ? take (q) : take (remaining);
        *sections[i] = { left, y, (float) width, h };
        left += (float) width;
        if (i < 3)
            left += (float) take (m);
    }

    // Key, scale and octave.
    {
        const auto s = row.keySection.getWidth();
        const auto sx = row.keySection.getX();
        // Key and octave are rounded and the scale button gets what remains between them, so the
        // three meet without a gap: a section of 496 splits into 104, 298 and 94.
        const auto keyWidth = juce::jmin ((float) roundToInt (0.21 * s), s);
        const auto octaveWidth = juce::jmin ((float) roundToInt (0.19 * s), s - keyWidth);
        row.rootKeyCombo = { sx, y, keyWidth, h };
        row.octaveSlider = { sx + s - octaveWidth, y, octaveWidth, h };
        row.scaleButton = { sx + keyWidth, y, s - keyWidth - octaveWidth, h };
    }

    // The pitch and fill sections sit in a band inset by 7 % of the height.
    const auto v = (float) roundToInt (7.0 * rh / 100.0);
    const auto bandTop = y + v;
    const auto bandHeight = juce::jmax (0.0f, h - 2.0f * v);

    {
        const auto sx = row.pitchSection.getX();
        // Both sides of the lock come from the section's width, so it stays square whatever the
        // row's height. At 508 wide u is 2: the range control covers 6 to 452 and the lock 432 to
        // 466, centred in the band.
        const auto u = row.pitchSection.getWidth() / 254.0f;
        row.pitchRangeControl = { sx + 3.0f * u, bandTop, 223.0f * u, bandHeight };
        // Over the right end of the range control (its last 10 units).
        row.pitchRangeLockButton = { sx + 216.0f * u, bandTop + (bandHeight - 17.0f * u) / 2.0f, 17.0f * u, 17.0f * u };
    }

    row.fillControl = { row.fillSection.getX(), bandTop, row.fillSection.getWidth(), bandHeight };

    {
        const auto s = row.actionSection.getWidth();
        const auto sx = row.actionSection.getX();
        const auto u = s / 513.0f;
        // The slots end at 86, 202 and 397 of 513 units. separatorPositions in the page's painter
        // repeats these three numbers for its lines, so the two must change together.
        const auto a = juce::jmin (s, 86.0f * u);
        const auto b = juce::jmin (s - a, 116.0f * u);
        const auto c = juce::jmin (s - a - b, 195.0f * u);
        const auto d = s - a - b - c;

        row.shiftControl = { sx, y, a, h };
        row.shuffleSlider = { sx + a, y, b, h };
        row.riffInfinity = scaledAboutCentre ({ sx + a + b, y, c, h }, 0.9f);
        row.infinityArrowGap = juce::jmax (0.0f, 12.0f * s / 513.0f);
        // Raised by 16.5 % of the row and 2 px right of its slot.
        row.exportAllButton = { sx + a + b + c + 2.0f, y - 0.165f * h, d, h };
    }

    return row;
}

ControlRowFrame controlRowFrame (juce::Rectangle<float> header, int parentWidth, int panelX, float scale, int margin) noexcept
{
    ControlRowFrame result;
    // The frame is centred in the parent but expressed in the panel's coordinates, hence the
    // subtraction of panelX. A parent 1024 wide at scale 0.5 has a frame of 1002 starting at 11,
    // or at 6 for a panel at x 5.
    const auto frameX = ((float) parentWidth - 2004.0f * scale) * 0.5f - (float) panelX;
    const auto frameY = header.getY() - 177.0f * scale + (float) margin;
    result.frame = KSLayout::toPixels ({ frameX, frameY, 2004.0f * scale, 105.0f * scale });

    // The padding is measured from the frame after rounding, so the area follows the frame that is
    // really used: 1002 px give 4 px on each side.
    const auto f = result.frame.toFloat();
    const auto p = f.getWidth() * 8.0f / 2004.0f;
    result.area = KSLayout::toPixels ({ f.getX() + p, f.getY() + p, juce::jmax (f.getWidth() - 2.0f * p, 0.0f),
                                        juce::jmax (f.getHeight() - 2.0f * p, 0.0f) });
    return result;
}

//==============================================================================
HeaderSlots headerSlots (juce::Rectangle<float> header) noexcept
{
    HeaderSlots result;
    const auto u = header.getWidth() / headerDesignWidth;
    const auto hh = header.getHeight();
    // In a header of the design's proportions both limits agree (70.4 - 20 = 50.4); in a lower one
    // the first wins and keeps 10 units free above and below.
    const auto slotHeight = juce::jmin (juce::jmax (hh - 20.0f * u, 0.0f), 50.4f * u);
    const auto slotTop = header.getY() + (hh - slotHeight) / 2.0f;
    const auto pad = juce::jmax (0.08f * slotHeight, 1.0f);
    result.slotHeight = slotHeight;

    auto x = header.getX() + 10.0f * u;
    for (size_t i = 0; i < slotDesignWidths.size(); ++i)
    {
        const auto width = slotDesignWidths[i] * u;
        result.slots[i] = { x, slotTop, width, slotHeight };
        result.padded[i] = { x + pad, slotTop, juce::jmax (width - 2.0f * pad, 0.0f), slotHeight };
        x += width + 10.0f * u;
    }

    // The second control of a split slot starts at the first one's unrounded end.
    const auto split = [] (juce::Rectangle<float> slot, float firstWidth, float gap, juce::Rectangle<float>& first,
                           juce::Rectangle<float>& second) {
        first = slot.withWidth (firstWidth);
        second = slot.withX (slot.getX() + firstWidth + gap).withWidth (juce::jmax (slot.getWidth() - firstWidth - gap, 0.0f));
    };

    // "RATE" keeps room for the largest font size (+20 %) at every editor size.
    const auto rate = result.padded[3];
    // The array counts from 0, so padded[3] is the fourth slot. At u = 1 it is 147.04 wide and
    // splits into a label of 66.7, a gap of 4.2 and a combo of 76.1.
    split (rate, rate.getWidth() * 64.0f / 141.0f, rate.getWidth() * 4.0f / 141.0f, result.rateLabel, result.quantizationCombo);

    const auto lock = result.padded[6];
    split (lock, juce::jmax ((lock.getWidth() - 1.0f) / 2.0f, 0.0f), 1.0f, result.lockButton, result.resetLocksButton);

    const auto octave = result.padded[7];
    split (octave, octave.getWidth() * 133.0f / 187.0f, 0.0f, result.octaveRandomButton, result.octaveResetButton);

    return result;
}

//==============================================================================
juce::Rectangle<float> diceButton (int width, int lane0ViewX, int bandTop, int bandHeight) noexcept
{
    // The cast drops the fraction instead of rounding. For width 1000 and lane 0 at x 200 the pad
    // is 25 and the space 150; scaling then makes the button 172.5 wide from x 13.75, so it
    // reaches into its own padding.
    const auto pad = (int) (width * 2.54584 / 100.0);
    const auto avail = (float) juce::jmax (0, juce::jmin (lane0ViewX, width) - 2 * pad);
    const auto rowHeight = (float) juce::jmax (bandHeight, 0);
    return scaledAboutCentre ({ (float) pad, (float) bandTop, avail, rowHeight }, 1.15f);
}

juce::Rectangle<float> scalePopup (int width, int height) noexcept
{
    const auto h = (float) height;
    // The 25 px shift moves the popup without changing its height: a page 1000 high gets 135 to
    // 975.
    return { 0.0f, 0.16f * h - 25.0f, (float) width, juce::jmax (h - 0.16f * h, 0.0f) };
}

float rateLabelFontHeight (int width) noexcept
{
    return (float) width * 0.92347f / 100.0f;
}
} // namespace KSSequencerPanelGeometry
