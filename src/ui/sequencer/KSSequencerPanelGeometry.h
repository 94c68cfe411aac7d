#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>

/**
    Where the sequencer page puts its children, as pure functions of sizes, so that the page's
    resized() and paint() share one geometry and tests check it without building the page.

    All geometry is proportional to the page and to a design size of 2048 x 1536 (the design
    scale of the page's parent); nothing here depends on the global extra font height. Float
    rectangles become a child's bounds through KSLayout::toPixels (each value rounded, halves
    to even). Any thread may call these; the page calls them on the message thread.
*/
namespace KSSequencerPanelGeometry
{
/** min (width / 2048, height / 1536). */
float designScale (int parentWidth, int parentHeight) noexcept;
/** round (10 x designScale). */
int margin (float designScale) noexcept;

/** The rectangle in which a gategrid view of these bounds draws its numBlocks blocks, with the
    view's block gap (negative: 0.2 % of its width); empty for 0 blocks or a view too small.
*/
juce::Rectangle<float> laneBlockArea (juce::Rectangle<int> viewBounds, int numBlocks, float blockGap) noexcept;

/** The gategrid header above lane 0's blocks, from the block areas of lanes 0 and 1; none
    when either is empty or the result has no size.
*/
std::optional<juce::Rectangle<float>> gategridHeader (juce::Rectangle<float> lane0, juce::Rectangle<float> lane1) noexcept;

/** A view's corner: vh x 2.92941 % x 1.65. */
float shadowCorner (float viewHeight) noexcept;

//==============================================================================
/** The page's bands for its size, before the lanes are placed. */
struct Bands
{
    int top = 0, stripHeight = 0, rest = 0, rowTop = 0;
    /** Where the control row goes while there is no gategrid header. */
    juce::Rectangle<int> fallbackRow;
    int bandHeight = 0, bandTop = 0;
    /** The rectangle of the six lane rows. */
    juce::Rectangle<int> laneGrid;
};

Bands computeBands (int width, int height, int topInset, int margin) noexcept;

/** The lane grid's 18 cells (2fr, 18fr, 2fr by six 1fr rows, no gaps) as juce::Grid gives
    them: cell 3 i + c is lane i's riff strip (c 0), gategrid view (1) and row controls (2).
*/
std::array<juce::Rectangle<int>, 18> laneGridCells (juce::Rectangle<int> laneGrid);

//==============================================================================
/** The control row's sections and children for a rectangle. */
struct ControlRow
{
    juce::Rectangle<float> keySection, pitchSection, fillSection, actionSection;
    juce::Rectangle<float> rootKeyCombo, scaleButton, octaveSlider;
    juce::Rectangle<float> pitchRangeControl, pitchRangeLockButton;
    juce::Rectangle<float> fillControl;
    juce::Rectangle<float> shiftControl, shuffleSlider, riffInfinity, exportAllButton;
    /** The riff infinity controller's arrow gap, max (0, 12 s / 513) for an action section s wide. */
    float infinityArrowGap = 0.0f;
};

/** Nothing for a rectangle without width or height. */
std::optional<ControlRow> layoutControlRow (juce::Rectangle<int> area) noexcept;

/** The control row's frame centred in the parent (2004 x 105 design pixels) above the header,
    and the area inside it (inset by 8 design pixels of the frame's width).
*/
struct ControlRowFrame
{
    juce::Rectangle<int> frame, area;
};

ControlRowFrame controlRowFrame (juce::Rectangle<float> header, int parentWidth, int panelX, float designScale, int margin) noexcept;

//==============================================================================
/** The ten header slots (1660.4 x 70.4 design units), and the halves of slots 4, 7 and 8. */
struct HeaderSlots
{
    static constexpr int count = 10;

    /** The slots as the page paints them, without the horizontal pad. */
    std::array<juce::Rectangle<float>, count> slots;
    /** The slots inset horizontally by max (0.08 x slot height, 1): where the controls go. */
    std::array<juce::Rectangle<float>, count> padded;
    juce::Rectangle<float> rateLabel, quantizationCombo;            ///< slot 4: 64 : 4 : 73
    juce::Rectangle<float> lockButton, resetLocksButton;            ///< slot 7: halves, 1 px apart
    juce::Rectangle<float> octaveRandomButton, octaveResetButton;   ///< slot 8: 133 : 54
    float slotHeight = 0.0f;
};

/** The slots of a header; a header of no size gives slots of no size. */
HeaderSlots headerSlots (juce::Rectangle<float> header) noexcept;

//==============================================================================
/** The dice button: the band left of lane 0's view, padded, scaled by 1.15 about its centre. */
juce::Rectangle<float> diceButton (int width, int lane0ViewX, int bandTop, int bandHeight) noexcept;

/** The scale chooser over the page below its top 16 %. */
juce::Rectangle<float> scalePopup (int width, int height) noexcept;

/** The height of the RATE label's font (before the extra font height): 0.92347 % of the width. */
float rateLabelFontHeight (int width) noexcept;
} // namespace KSSequencerPanelGeometry
