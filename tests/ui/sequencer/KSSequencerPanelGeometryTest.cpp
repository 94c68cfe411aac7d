/*
 * Checks the layout arithmetic of the sequencer page and the paint plan built from it, mostly by
 * comparing rectangles with numbers worked out by hand. PageAt runs the geometry functions in the
 * order they depend on one another: scale, bands, lane cells, block areas, header. inputsFor turns
 * that result into painter inputs, makePlan decides from them what is drawn and where, and a few
 * tests paint into an image and count its pixels. The expected values restate the proportions and
 * rounding rules, so a change of either in the geometry needs the matching change here.
 */
#include "ui/look/KSLayout.h"
#include "ui/sequencer/KSSequencerPanelGeometry.h"
#include "ui/sequencer/KSSequencerPanelPainter.h"
#include "ui/support/KSPaintProbe.h"

#include <gtest/gtest.h>

namespace G = KSSequencerPanelGeometry;
namespace P = KSSequencerPanelPainter;

namespace
{
/** The page's geometry at a size: bands, cells, the header from lanes 0 and 1 with gap 1. */
struct PageAt
{
    // The initialisers depend on the order in which the fields are declared below: bands reads
    // scale, and cells reads bands. Members are initialised in declaration order whatever this
    // list says, so moving a field could read another before it is set.
    PageAt (int w, int h, int topInset, int parentW, int parentH, int blocks = 8)
        : scale (G::designScale (parentW, parentH)), bands (G::computeBands (w, h, topInset, G::margin (scale))),
          cells (G::laneGridCells (bands.laneGrid))
    {
        // The gap of 1 is the one inputsFor hands to the painter, so with the same number of
        // blocks these areas can stand as the expected lane areas of a plan.
        for (size_t i = 0; i < 6; ++i)
            areas[i] = G::laneBlockArea (view ((int) i), blocks, 1.0f);
        // Stays empty when lane 0 or lane 1 has no area, for instance when the page is built with
        // 0 blocks; tests must check it before they dereference it.
        header = G::gategridHeader (areas[0], areas[1]);
    }

    // The cells run row by row, three to a lane, and the lane's view is the middle one: lane 2 has
    // cells 6, 7 and 8, and its view is cell 7.
    juce::Rectangle<int> view (int lane) const { return cells[(size_t) (3 * lane + 1)]; }

    float scale;
    G::Bands bands;
    std::array<juce::Rectangle<int>, 18> cells;
    std::array<juce::Rectangle<float>, 6> areas;
    std::optional<juce::Rectangle<float>> header;
};

// Marks six lanes as present, with the same gap as PageAt. The control row and its sections keep
// their defaults, so a test about separators has to fill them in itself.
P::Inputs inputsFor (const PageAt& page, int blocks = 8)
{
    P::Inputs in;
    for (size_t i = 0; i < 6; ++i)
        in.lanes[i] = { true, page.view ((int) i), 1.0f };
    in.numBlocks = blocks;
    in.designScale = page.scale;
    return in;
}
} // namespace

//==============================================================================
TEST (KSSequencerPanelGeometry, atTheDesignSizeTheFrameIs2004By105AndTheRowFillsItsArea)
{
    // Page and parent have the same size, at which the design scale is 1, so the design's own
    // numbers can be compared with pixels directly.
    const PageAt page (2048, 1536, 0, 2048, 1536);
    EXPECT_FLOAT_EQ (page.scale, 1.0f);
    EXPECT_EQ (G::margin (page.scale), 10);

    // strip round (0.0948 h) = 146, band 196, grid (0, 337, w, 1172).
    EXPECT_EQ (page.bands.fallbackRow, juce::Rectangle<int> (0, 0, 2048, 145));
    // The band begins a margin above the end of the strip: 146 - 10 = 136.
    EXPECT_EQ (page.bands.bandTop, 136);
    EXPECT_EQ (page.bands.bandHeight, 196);
    EXPECT_EQ (page.bands.laneGrid, juce::Rectangle<int> (0, 337, 2048, 1172));

    // 2fr / 18fr / 2fr by six rows, within the framework's pixel of the exact cells.
    for (int lane = 0; lane < 6; ++lane)
    {
        // A row is 1172 / 6 = 195.33 px high, so lane 1 starts at 532.33. Cells have whole pixels
        // and can't match that exactly, hence the tolerance of 1 in the checks below.
        const auto exactTop = 337.0f + 1172.0f / 6.0f * (float) lane;
        // The four column edges in 22 shares of the width: 0, 186.2, 1861.8 and 2048. Entry c is
        // the left edge of column c and entry c + 1 its right edge.
        const auto exact = std::array<float, 4> { 0.0f, 2048.0f * 2.0f / 22.0f, 2048.0f * 20.0f / 22.0f, 2048.0f };
        for (int c = 0; c < 3; ++c)
        {
            const auto cell = page.cells[(size_t) (3 * lane + c)];
            EXPECT_NEAR (cell.getX(), exact[(size_t) c], 1.0f);
            EXPECT_NEAR (cell.getRight(), exact[(size_t) c + 1], 1.0f);
            EXPECT_NEAR (cell.getY(), exactTop, 1.0f);
            EXPECT_NEAR (cell.getHeight(), 1172.0f / 6.0f, 1.0f);
        }
    }

    ASSERT_TRUE (page.header.has_value());
    // The header takes its left edge from lane 0 and keeps the design's proportions, about 23.6 to
    // 1, so the ratio is checked here and not a fixed size.
    EXPECT_NEAR (page.header->getWidth() / page.header->getHeight(), 1660.4f / 70.4f, 1.0e-3f);
    EXPECT_FLOAT_EQ (page.header->getX(), page.areas[0].getX());

    const auto frame = G::controlRowFrame (*page.header, 2048, 0, page.scale, 10);
    EXPECT_EQ (frame.frame.getWidth(), 2004);
    EXPECT_EQ (frame.frame.getHeight(), 105);
    // The frame is centred: 22 px on the left, and 2048 - (22 + 2004) = 22 px on the right.
    EXPECT_EQ (frame.frame.getX(), 22);
    EXPECT_EQ (frame.frame.getY(), KSLayout::roundHalfEven (page.header->getY() - 177.0f + 10.0f));
    EXPECT_EQ (frame.area, frame.frame.reduced (8));

    // Four sections in the area: 9 px margins, three of 492 (1970 / 4, halves to even), the rest.
    const auto row = G::layoutControlRow (frame.area);
    ASSERT_TRUE (row.has_value());
    // The area is 2004 - 16 = 1988 wide and starts at 22 + 8 = 30. Within its margins 1988 - 18 =
    // 1970 px remain; a quarter is 492.5, which rounds to the even 492, and the first section
    // starts at 30 + 9 = 39.
    EXPECT_EQ (row->keySection, juce::Rectangle<float> (39.0f, 101.0f, 492.0f, 89.0f));
    EXPECT_EQ (row->pitchSection.getX(), 540.0f);
    EXPECT_EQ (row->fillSection.getX(), 1041.0f);
    // The last section takes what rounding left over: 1970 - 3 x 492 - 3 x 9 = 467. It therefore
    // ends at 2009, exactly 9 px before the area's right edge at 2018.
    EXPECT_EQ (row->actionSection, juce::Rectangle<float> (1542.0f, 101.0f, 467.0f, 89.0f));

    // Key combo 21 %, octave 19 % at the right end, the scale button between.
    EXPECT_EQ (row->rootKeyCombo.getWidth(), 103.0f);
    EXPECT_EQ (row->octaveSlider.getRight(), row->keySection.getRight());
    EXPECT_EQ (row->octaveSlider.getWidth(), 93.0f);
    EXPECT_EQ (row->scaleButton.getX(), row->rootKeyCombo.getRight());
    EXPECT_EQ (row->scaleButton.getRight(), row->octaveSlider.getX());
}

TEST (KSSequencerPanelGeometry, theControlRowsChildrenKeepTheirProportions)
{
    const auto row = G::layoutControlRow ({ 30, 100, 1988, 89 });
    ASSERT_TRUE (row.has_value());

    // Pitch and fill in a band inset by round (7 % of 89) = 6.
    EXPECT_EQ (row->pitchRangeControl.getY(), 106.0f);
    // The inset is taken from both the top and the bottom: 89 - 2 x 6 = 77.
    EXPECT_EQ (row->pitchRangeControl.getHeight(), 77.0f);
    EXPECT_EQ (row->fillControl, juce::Rectangle<float> (row->fillSection.getX(), 106.0f, row->fillSection.getWidth(), 77.0f));

    // The lock covers the range control's last 10 of its 223 units and is centred in the band.
    const auto u = row->pitchSection.getWidth() / 254.0f;
    EXPECT_NEAR (row->pitchRangeControl.getRight() - row->pitchRangeLockButton.getX(), 10.0f * u, 1.0e-3f);
    EXPECT_NEAR (row->pitchRangeLockButton.getWidth(), 17.0f * u, 1.0e-3f);
    EXPECT_NEAR (row->pitchRangeLockButton.getCentreY(), 106.0f + 77.0f / 2.0f, 1.0e-3f);

    // Action: 86, 116, 195 units and the rest; export raised 16.5 % and 2 px right of its slot.
    const auto a = row->actionSection;
    // The action section has 513 units; at 467 px a unit is about 0.91 px. The first three slots
    // use 86 + 116 + 195 = 397 of them, which is where the export slot begins.
    const auto au = a.getWidth() / 513.0f;
    EXPECT_NEAR (row->shiftControl.getWidth(), 86.0f * au, 1.0e-3f);
    EXPECT_NEAR (row->shuffleSlider.getX(), a.getX() + 86.0f * au, 1.0e-3f);
    // The infinity control is shrunk to nine tenths in both directions around the centre of its
    // slot, so its centre stays at 86 + 116 + 97.5 = 299.5 units.
    EXPECT_NEAR (row->riffInfinity.getWidth(), 0.9f * 195.0f * au, 1.0e-3f);
    EXPECT_NEAR (row->riffInfinity.getHeight(), 0.9f * 89.0f, 1.0e-3f);
    EXPECT_NEAR (row->riffInfinity.getCentreX(), a.getX() + (86.0f + 116.0f + 97.5f) * au, 1.0e-3f);
    EXPECT_NEAR (row->infinityArrowGap, 12.0f * a.getWidth() / 513.0f, 1.0e-4f);
    EXPECT_NEAR (row->exportAllButton.getX(), a.getX() + 397.0f * au + 2.0f, 1.0e-3f);
    // The button is moved and keeps its width: its top rises by 0.165 x 89 = 14.7 px above the
    // row, and its left and right edges both shift by 2 px.
    EXPECT_NEAR (row->exportAllButton.getY(), 100.0f - 0.165f * 89.0f, 1.0e-3f);
    EXPECT_NEAR (row->exportAllButton.getRight(), a.getRight() + 2.0f, 1.0e-3f);

    // An empty rectangle places nothing.
    EXPECT_FALSE (G::layoutControlRow ({ 0, 10, 500, 0 }).has_value());
    EXPECT_FALSE (G::layoutControlRow ({ 0, 10, 0, 40 }).has_value());
}

TEST (KSSequencerPanelGeometry, headerSlotsSplitFourSevenAndEightAsDrawn)
{
    // A header of the design size: u = 1, slots 50.4 high, pad 4.032.
    const auto s = G::headerSlots ({ 100.0f, 50.0f, 1660.4f, 70.4f });
    // The slots lie 10 units inside the header, so their height is 70.4 - 20 = 50.4, and the
    // padding is 8 % of that, 4.032, on the left and on the right.
    EXPECT_FLOAT_EQ (s.slotHeight, 50.4f);
    EXPECT_FLOAT_EQ (s.slots[0].getX(), 110.0f);
    EXPECT_FLOAT_EQ (s.slots[0].getY(), 60.0f);
    EXPECT_NEAR (s.slots[9].getRight(), 100.0f + 1660.4f - 10.0f, 1.0e-2f);
    EXPECT_NEAR (s.padded[4].getX() - s.slots[4].getX(), 4.032f, 1.0e-4f);
    EXPECT_NEAR (s.slots[4].getWidth() - s.padded[4].getWidth(), 8.064f, 1.0e-3f);

    // The arrays count from 0, so the fourth slot is padded[3]. Its parts are 64 + 4 + 73 = 141
    // units: label, gap, combo.
    const auto W4 = s.padded[3].getWidth();
    EXPECT_NEAR (s.rateLabel.getWidth(), W4 * 64.0f / 141.0f, 1.0e-3f);
    EXPECT_NEAR (s.quantizationCombo.getX() - s.rateLabel.getRight(), W4 * 4.0f / 141.0f, 1.0e-3f);
    EXPECT_NEAR (s.quantizationCombo.getWidth(), W4 * 73.0f / 141.0f, 1.0e-3f);

    // The seventh slot holds two equal halves with 1 px between them, so that pixel comes off the
    // width before it is halved.
    const auto W7 = s.padded[6].getWidth();
    EXPECT_NEAR (s.lockButton.getWidth(), (W7 - 1.0f) / 2.0f, 1.0e-3f);
    EXPECT_NEAR (s.resetLocksButton.getX() - s.lockButton.getRight(), 1.0f, 1.0e-3f);
    EXPECT_NEAR (s.resetLocksButton.getWidth(), s.lockButton.getWidth(), 1.0e-3f);

    // The eighth slot is split 133 to 54, 187 units together, with no gap between the two buttons.
    const auto W8 = s.padded[7].getWidth();
    EXPECT_NEAR (s.octaveRandomButton.getWidth(), W8 * 133.0f / 187.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (s.octaveResetButton.getX(), s.octaveRandomButton.getRight());
    EXPECT_NEAR (s.octaveResetButton.getWidth(), W8 * 54.0f / 187.0f, 1.0e-3f);

    // The parts must land on the same pixel row as an undivided slot after rounding, or they would
    // sit a pixel off from their neighbours.
    for (const auto& r : { s.rateLabel, s.quantizationCombo, s.lockButton, s.resetLocksButton, s.octaveRandomButton, s.octaveResetButton })
        EXPECT_EQ (KSLayout::toPixels (r).getY(), KSLayout::toPixels (s.padded[0]).getY());

    // No header: every slot of a zero header at the origin has no size.
    const auto none = G::headerSlots ({});
    for (const auto& r : none.padded)
        EXPECT_TRUE (KSLayout::toPixels (r).isEmpty());
    for (const auto& r : { none.rateLabel, none.quantizationCombo, none.lockButton, none.resetLocksButton })
        EXPECT_TRUE (KSLayout::toPixels (r).isEmpty());
}

TEST (KSSequencerPanelGeometry, blockAreasAndTheHeaderNeedBlocksAndRoom)
{
    // Gap 1, inset max (min (max (0.03 x 100, 1), 10) - 0.5, 0) = 2.5.
    EXPECT_EQ (G::laneBlockArea ({ 10, 20, 300, 100 }, 8, 1.0f), juce::Rectangle<float> (11.0f, 22.5f, 298.0f, 95.0f));
    // A negative gap is 0.2 % of the width.
    EXPECT_EQ (G::laneBlockArea ({ 0, 0, 1000, 100 }, 8, -1.0f).getX(), 2.0f);

    // One case for each way to have no room: no blocks, a width of 2 that the gap of 1 on both
    // sides uses up, no height, and an empty view.
    for (const auto& [view, blocks] : { std::pair { juce::Rectangle<int> (0, 0, 300, 100), 0 }, std::pair { juce::Rectangle<int> (0, 0, 2, 100), 8 },
                                        std::pair { juce::Rectangle<int> (0, 0, 300, 0), 8 }, std::pair { juce::Rectangle<int> (), 4 } })
        EXPECT_TRUE (G::laneBlockArea (view, blocks, 1.0f).isEmpty()) << view.toString() << " " << blocks;

    EXPECT_FALSE (G::gategridHeader ({}, { 0.0f, 0.0f, 10.0f, 10.0f }).has_value());
    EXPECT_FALSE (G::gategridHeader ({ 0.0f, 0.0f, 10.0f, 10.0f }, {}).has_value());
    // Overlapping lanes still leave a lane gap of at least 1.
    const auto header = G::gategridHeader ({ 0.0f, 100.0f, 1660.4f, 50.0f }, { 0.0f, 120.0f, 1660.4f, 50.0f });
    ASSERT_TRUE (header.has_value());
    EXPECT_FLOAT_EQ (header->getY(), 100.0f - 1.0f - 70.4f - 2.0f);
}

TEST (KSSequencerPanelGeometry, aTopInsetPastTheBottomAndZeroSizesNeverFail)
{
    // The inset of 500 is limited to the page's height of 300, so the row sits at the bottom edge
    // with no height and nothing is left below it.
    const auto b = G::computeBands (800, 300, 500, 4);
    EXPECT_EQ (b.fallbackRow, juce::Rectangle<int> (0, 300, 800, 0));
    EXPECT_EQ (b.stripHeight, 0);
    EXPECT_EQ (b.rest, 0);
    EXPECT_GE (b.laneGrid.getHeight(), 0);

    // Zero and negative sizes must still give rectangles without negative extents, since the cells
    // are derived from the lane grid's size.
    for (const auto& [w, h] : { std::pair { 0, 0 }, std::pair { 0, 500 }, std::pair { 500, 0 }, std::pair { -5, -5 } })
    {
        const auto z = G::computeBands (w, h, 32, 0);
        EXPECT_GE (z.laneGrid.getHeight(), 0);
        EXPECT_GE (z.fallbackRow.getHeight(), 0);
        for (const auto& cell : G::laneGridCells (z.laneGrid))
            EXPECT_GE (cell.getWidth(), 0);
    }

    // The dice is its band, padded, scaled by 1.15 about the centre.
    const auto dice = G::diceButton (2048, 186, 136, 196);
    // The padding is cut to whole pixels: 52.14 becomes 52. The band of 186 keeps 186 - 104 = 82
    // px, which the factor turns into 94.3, and the centre stays at 52 + 41 = 93.
    const auto pad = (int) (2048 * 2.54584 / 100.0); // 52
    EXPECT_NEAR (dice.getCentreX(), (float) pad + (186.0f - 2.0f * (float) pad) / 2.0f, 1.0e-3f);
    EXPECT_NEAR (dice.getWidth(), 1.15f * (186.0f - 2.0f * (float) pad), 1.0e-3f);
    EXPECT_NEAR (dice.getHeight(), 1.15f * 196.0f, 1.0e-3f);
    EXPECT_TRUE (G::diceButton (100, 0, 0, -4).isEmpty());

    // The popup spans the full width and, in a page 500 high, leaves 55 px above and 500 - 475 =
    // 25 px below.
    EXPECT_EQ (G::scalePopup (1000, 500), juce::Rectangle<float> (0.0f, 55.0f, 1000.0f, 420.0f));
    EXPECT_EQ (G::scalePopup (0, 0).getHeight(), 0.0f);
}

//==============================================================================
TEST (KSSequencerPanelPainter, onlyValidLanesGetShadowsAndTheFirstValidLaneSetsCornerAndSpread)
{
    const PageAt page (1004, 600, 32, 1024, 768);

    // Lanes 0 and 1 only: both shadows, the header, the backdrop over both and the header.
    auto in = inputsFor (page);
    for (size_t i = 2; i < 6; ++i)
        in.lanes[i].exists = false;
    auto plan = P::makePlan (in);
    EXPECT_TRUE (plan.laneShadows[0] && plan.laneShadows[1]);
    for (size_t i = 2; i < 6; ++i)
        EXPECT_FALSE (plan.laneShadows[i]);
    // Checked with ASSERT because the optionals are dereferenced below, where an empty one would
    // be undefined behaviour.
    ASSERT_TRUE (plan.backdrop && plan.headerBox && plan.headerShadow);
    const auto vh = (float) page.view (0).getHeight();
    const auto corner = G::shadowCorner (vh);
    // The backdrop is the union of the valid lanes' areas and the header, grown by 2.8 corners and
    // then shrunk by 7 design units. Absent lanes must not stretch it.
    const auto expected = KSLayout::reduced (page.areas[0].getUnion (page.areas[1]).getUnion (*page.header).expanded (2.8f * corner), 7.0f * page.scale);
    EXPECT_EQ (plan.backdrop->area, expected);
    EXPECT_FLOAT_EQ (plan.backdrop->corner, 2.0f * corner);
    // A lane's shadow follows its block area drawn in by half a pixel on each side, hence 0.5 on
    // the origin and 1 off each extent.
    EXPECT_EQ (plan.laneShadows[1]->area, juce::Rectangle<float> (page.areas[1].getX() + 0.5f, page.areas[1].getY() + 0.5f,
                                                                  page.areas[1].getWidth() - 1.0f, page.areas[1].getHeight() - 1.0f));
    for (const auto& slot : plan.slots)
        EXPECT_TRUE (slot.has_value());

    // Lane 0 of no size, lane 2 valid (and taller): no header, lanes 1-5 only, corner from lane 2.
    in = inputsFor (page);
    in.lanes[0].viewBounds = {};
    // The extra 40 px give lane 2 a different corner from the other lanes, so the check below
    // shows that the corner comes from the first valid lane, not from a later one.
    in.lanes[2].viewBounds = in.lanes[2].viewBounds.withHeight (in.lanes[2].viewBounds.getHeight() + 40);
    in.lanes[1].exists = false;
    plan = P::makePlan (in);
    EXPECT_FALSE (plan.headerBox || plan.headerShadow || plan.laneShadows[0] || plan.laneShadows[1]);
    for (const auto& slot : plan.slots)
        EXPECT_FALSE (slot.has_value());
    ASSERT_TRUE (plan.backdrop);
    const auto corner2 = G::shadowCorner ((float) in.lanes[2].viewBounds.getHeight());
    EXPECT_FLOAT_EQ (plan.backdrop->corner, 2.0f * corner2);
    // Without a header the union starts at lane 2's block area: its top, up by 2.8 corners, then
    // down by the 7 scaled units.
    EXPECT_FLOAT_EQ (plan.backdrop->area.getY(), G::laneBlockArea (in.lanes[2].viewBounds, 8, 1.0f).getY() - 2.8f * corner2 + 7.0f * page.scale);
}

TEST (KSSequencerPanelPainter, withNoBlocksOnlyTheSeparatorsAreDrawn)
{
    const PageAt page (1004, 600, 32, 1024, 768);
    auto in = inputsFor (page, 0);
    // The right edges of the three sections become the separators: 14 + 140 = 154, then 298 and
    // 442. They don't depend on the number of blocks.
    in.controlRowArea = { 10, 10, 600, 50 };
    in.keySection = { 14, 10, 140, 50 };
    in.pitchSection = { 158, 10, 140, 50 };
    in.fillSection = { 302, 10, 140, 50 };

    const auto plan = P::makePlan (in);
    EXPECT_FALSE (plan.backdrop || plan.headerBox || plan.headerShadow);
    for (const auto& s : plan.laneShadows)
        EXPECT_FALSE (s.has_value());
    ASSERT_EQ (plan.numSeparators, 3);
    EXPECT_EQ (plan.separatorY, 21);      // 10 + 11
    EXPECT_EQ (plan.separatorHeight, 28); // 50 - 22

    const auto image = kstest::paintToImage (620, 80, [&] (juce::Graphics& g) { P::paint (g, plan); });
    // Each separator is one pixel wide, so the whole picture has 84 painted pixels. Counting the
    // full image also catches a stray shadow or box.
    EXPECT_EQ (kstest::countPainted (image), 3 * 28);
    EXPECT_EQ (kstest::countPixels (image, P::separatorColour, { 154, 21, 1, 28 }, 0), 28);

    // Nothing at all: an empty area draws no separators either.
    in.controlRowArea = {};
    // The sections still have their bounds here; emptying the row's area alone is enough to
    // suppress the lines.
    EXPECT_EQ (kstest::countPainted (kstest::paintToImage (620, 80, [&] (juce::Graphics& g) { P::paint (g, P::makePlan (in)); })), 0);
}

TEST (KSSequencerPanelPainter, separatorCandidatesCloserThanTwoPixelsOrAtTheEdgesAreDropped)
{
    P::Inputs in;
    in.controlRowArea = { 100, 0, 400, 50 };
    // separatorPositions fills this from the front and returns how many entries count. Later
    // entries may be left over from an earlier case, so only the first n are compared.
    std::array<int, P::Plan::maxSeparators> xs {};

    struct Case { std::optional<int> combo, scale; int key, pitch, fill; std::vector<int> kept; };
    const Case cases[] {
        { 150, 151, 200, 300, 400, { 150, 200, 300, 400 } },  // 151 is within 1 px of 150: the earlier stays
        { 150, 152, 200, 300, 400, { 150, 152, 200, 300, 400 } },
        { 101, 102, 200, 498, 497, { 102, 200, 497 } },       // x + 1 and x + w - 2 are edges
        { std::nullopt, std::nullopt, 200, 201, 450, { 200, 450 } },
    };
    for (const auto& c : cases)
    {
        in.rootKeyComboRight = c.combo;
        in.scaleButtonRight = c.scale;
        // The rectangles are built backwards from the wanted right edge: x 100 and width key - 100
        // end at key. Pitch and fill start at 0, so their width is their right edge.
        in.keySection = { 100, 0, c.key - 100, 50 };
        in.pitchSection = { 0, 0, c.pitch, 50 };
        in.fillSection = { 0, 0, c.fill, 50 };
        const auto n = P::separatorPositions (in, xs);
        EXPECT_EQ (std::vector<int> (xs.begin(), xs.begin() + n), c.kept);
    }

    // The action section adds round (x + 86u), round (x + 202u), round (x + 397u).
    in.rootKeyComboRight = in.scaleButtonRight = std::nullopt;
    in.keySection = in.pitchSection = in.fillSection = {};
    in.actionSection = { 110, 0, 380, 50 };
    const auto n = P::separatorPositions (in, xs);
    // With 380 px a unit is about 0.741 px, so the offsets 86, 202 and 397 land at 173.7, 259.6
    // and 404.1, giving separators at 174, 260 and 404.
    const auto u = 380.0f / 513.0f;
    EXPECT_EQ (std::vector<int> (xs.begin(), xs.begin() + n),
               (std::vector<int> { KSLayout::roundHalfEven (110 + 86 * u), KSLayout::roundHalfEven (110 + 202 * u), KSLayout::roundHalfEven (110 + 397 * u) }));
}

TEST (KSSequencerPanelPainter, theLaneShadowHasFiveLayersFallingBelowTheArea)
{
    const auto image = kstest::paintToImage (100, 60, [] (juce::Graphics& g) { P::drawGategridLaneShadow (g, { 20.0f, 20.0f, 60.0f, 20.0f }, 2.0f); });
    // Widest layer: x - 5 .. x + w + 5, y - 2.8 .. y + h + 4.8; the shadow reaches further below than above.
    const auto painted = kstest::paintedBounds (image);
    // The area runs from x 20 to 80 and y 20 to 40. The widest layer covers 15 to 85 and 17.2 to
    // 44.8, and partly covered rows count as painted, so the bounds are 17 and 45.
    EXPECT_EQ (painted.getX(), 15);
    EXPECT_EQ (painted.getRight(), 85);
    EXPECT_EQ (painted.getY(), 17);
    EXPECT_EQ (painted.getBottom(), 45);
    // Inside all five layers: 3 + 4 + 6 + 9 + 11 of black piled up.
    const auto centre = image.getPixelAt (50, 30);
    // Layers blend over each other and don't simply add up: each lets (255 - alpha) / 255 through.
    // The result is about 31, not the sum 33, and the tolerance of 3 takes up rounding in each
    // blend.
    EXPECT_NEAR (centre.getAlpha(), 255.0 * (1.0 - (252.0 / 255) * (251.0 / 255) * (249.0 / 255) * (246.0 / 255) * (244.0 / 255)), 3); // integer blending
    EXPECT_EQ (centre.getRed(), 0);
}
