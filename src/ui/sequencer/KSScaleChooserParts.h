#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

class KSManager;
class ScaleGrid;

/**
    What the two scale choosers share: the sequencer page's KSScalePopup and the style panel's
    KSGenreScalePopup preview scales over the six lanes the same way, lay out their grid the
    same way and draw the same frame.

    The lane operations work through each lane's preview stash (steps, notes, key and scale);
    the lanes' restore and scale operations rely on the caller holding the processor's
    callback lock, so a block never renders a lane half restored. Message thread only.
*/
namespace KSScaleChooserParts
{
    /** Stashes the steps, notes, key and scale of all six lanes. Holds each lane's lock. */
    void stashLanes (KSManager& manager);
    /** Puts all six lanes back as stashed (key and scale, steps, notes). Caller holds the callback lock. */
    void restoreLanes (KSManager& manager);
    /** Gives all six lanes the scale and fits their notes to it. Caller holds the callback lock. */
    void applyScale (KSManager& manager, std::uint16_t scaleId);

    /** The viewport shows the grid (not owned), scrolls on drag for every input, white thumb
        on controlBackground.
    */
    void setUpViewport (juce::Viewport& viewport, ScaleGrid& grid);

    /** The scale id of the model's selected lane; 0 without one. */
    std::uint16_t getSelectedLaneScaleId (const KSManager& manager) noexcept;

    /** Lays out a chooser of the popup's size: the viewport in the top 85 % of the content
        area (scroll bar 0.5 % of its width), the grid in it (seven rows a viewport, the
        user scales' rows below); gives the viewport's area and the button row under it.
    */
    struct GridLayout
    {
        juce::Rectangle<float> viewportArea;
        juce::Rectangle<int> buttonRow;
    };

    GridLayout layOutGrid (const juce::Component& popup, juce::Viewport& viewport, ScaleGrid& grid);

    /** A grid for the button row: one row, automatic columns of 1fr, gaps of a hundredth of
        the grid's width (whole pixels), every item stretched.
    */
    juce::Grid makeButtonRowGrid (const ScaleGrid& grid);

    /** The chooser's frame: the stroke rectangle and the inner body, inside the drop shadow's margin. */
    void paintFrame (juce::Graphics& g, int width, int height);
}
