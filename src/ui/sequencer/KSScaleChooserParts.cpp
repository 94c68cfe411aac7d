/*
 * Stateless helpers with which a scale chooser previews scales on the lanes and sizes and draws
 * itself. stashLanes() has to run before restoreLanes() has anything to put back. applyScale()
 * works on the lanes as they stand, so a caller that wants each preview to start afresh restores
 * first. layOutGrid() comes before makeButtonRowGrid(), which takes its gaps from the width the
 * scale grid has just been given.
 */
#include "ui/sequencer/KSScaleChooserParts.h"

#include "model/KSManager.h"
#include "model/KSUserScales.h"
#include "ui/look/KSLayout.h"
#include "ui/look/KSLook.h"
#include "ui/sequencer/KSScaleChooserColours.h"
#include "ui/sequencer/ScaleGrid.h"

namespace KSScaleChooserParts
{
void stashLanes (KSManager& manager)
{
    manager.forEachSequence ([] (KSSequencer& lane)
    {
        lane.stashSteps();

        {
            // The lane's lock covers the copying of the note list alone; the inner block releases
            // it before the key and scale are stashed.
            const KSRecursiveLock::ScopedLockType sl (lane.getLock());
            lane.getStashedNotes() = lane.getNotes();
        }

        lane.stashKeyAndScale();
    });
}

void restoreLanes (KSManager& manager)
{
    manager.forEachSequence ([] (KSSequencer& lane)
    {
        // The notes go back last, so that the stashed list is what the lane ends up with once key,
        // scale and steps are in place.
        lane.unstashKeyAndScale();
        lane.unstashSteps();
        lane.unstashNotes();
    });
}

void applyScale (KSManager& manager, std::uint16_t scaleId)
{
    manager.forEachSequence ([scaleId] (KSSequencer& lane)
    {
        // The scale is set first because fitToScale() takes no argument: it goes by the scale the
        // lane has by then.
        lane.setScaleType (scaleId, true);
        lane.fitToScale();
    });
}

void setUpViewport (juce::Viewport& viewport, ScaleGrid& grid)
{
    viewport.setViewedComponent (&grid, false);
    viewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colours::white);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::trackColourId, KSColours::controlBackground);
}

std::uint16_t getSelectedLaneScaleId (const KSManager& manager) noexcept
{
    if (const auto* lane = manager.getSequencer (manager.getSelectedRiff()))
        return lane->getScale().getType();

    return 0;
}

GridLayout layOutGrid (const juce::Component& popup, juce::Viewport& viewport, ScaleGrid& grid)
{
    // A popup of 1000 x 500 gives m = 20 and a content area at (40, 20) of 920 x 450. The viewport
    // takes 382.5 of that height, which leaves r = 67.5 for the button row.
    const auto w = (float) popup.getWidth(), h = (float) popup.getHeight();
    const auto m = w * 2.0f / 100.0f;
    const juce::Rectangle<float> content (2.0f * m, m, juce::jmax (0.0f, w - 4.0f * m),
                                          juce::jmax (0.0f, h - h * 2.0f / 100.0f - 2.0f * m));

    const auto viewportArea = content.withHeight (content.getHeight() * 0.85f);
    viewport.setBounds (KSLayout::toPixels (viewportArea));
    // At least one pixel, since half a percent of a narrow viewport rounds to 0; a width of 920
    // gives 4.6, so 5.
    viewport.setScrollBarThickness (juce::jmax (1, KSLayout::roundHalfEven (viewportArea.getWidth() * 0.5 / 100.0)));

    // Seven rows fill the viewport; every further row scrolls.
    const auto numRows = (KSUserScales::getInstance().size() + 72) / ScaleGrid::numColumns;
    const auto gridWidth = viewportArea.getWidth() - viewportArea.getWidth() * 2.0f / 100.0f;
    grid.setBounds (KSLayout::toPixels ({ 0.0f, 0.0f, gridWidth, (float) numRows * viewportArea.getHeight() / 7.0f }));

    const auto r = content.getHeight() - viewportArea.getHeight();
    // The row is as wide as the grid, not the viewport, so that its buttons end where the scale
    // buttons do. With r = 67.5 it starts 16.875 below the viewport and is 47.25 high.
    const juce::Rectangle<float> row (content.getX(), content.getY() + viewportArea.getHeight() + r * 15.0f / 100.0f + r * 10.0f / 100.0f,
                                      (float) grid.getWidth(), juce::jmax (0.0f, r - 2.0f * (r * 15.0f / 100.0f)));
    return { viewportArea, KSLayout::toPixels (row) };
}

juce::Grid makeButtonRowGrid (const ScaleGrid& scaleGrid)
{
    juce::Grid grid;
    grid.justifyItems = juce::Grid::JustifyItems::stretch;
    grid.alignItems = juce::Grid::AlignItems::stretch;
    grid.justifyContent = juce::Grid::JustifyContent::stretch;
    grid.alignContent = juce::Grid::AlignContent::stretch;
    // Integer division: a grid 450 wide gives gaps of 4, one under 100 wide gives none.
    grid.columnGap = grid.rowGap = juce::Grid::Px (scaleGrid.getWidth() / 100);
    grid.templateRows = { juce::Grid::TrackInfo (juce::Grid::Fr (1)) };
    grid.autoRows = grid.autoColumns = juce::Grid::TrackInfo (juce::Grid::Fr (1));
    return grid;
}

void paintFrame (juce::Graphics& g, int width, int height)
{
    namespace colours = KSScaleChooserColours;

    const auto w = (float) width, h = (float) height;
    const juce::Rectangle<float> frame (w * 2.0f / 100.0f, 0.0f, juce::jmax (0.0f, w - 2.0f * (w * 2.0f / 100.0f)), h - h * 2.0f / 100.0f);
    g.setColour (colours::dropdownStrokeColour);
    g.fillRoundedRectangle (frame, frame.getHeight() / 100.0f);

    // The outline is not stroked: the body, filled over the slightly larger rectangle, leaves its
    // edge showing.
    const auto body = KSLayout::reduced (frame, 1.0f);
    g.setColour (colours::dropdownBackgroundColour);
    g.fillRoundedRectangle (body, body.getHeight() / 100.0f);
}
} // namespace KSScaleChooserParts
