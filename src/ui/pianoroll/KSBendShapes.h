#pragma once

#include "model/sequencer/KSGlobal.h"
#include "ui/look/KSAggregateComponent.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

/**
    One bend curve of the shape table as the editor draws it. Wraps a KSGlobal::BendShape
    (the model's record: curve, lowest and highest value) and turns it into a path.
*/
class KSPitchShape
{
public:
    explicit KSPitchShape (const KSGlobal::BendShape& shapeToDraw) noexcept : shape (shapeToDraw) {}

    /** Entry index of KSGlobal::bendShapes, or nothing for an index outside 0-12. */
    static std::optional<KSPitchShape> fromIndex (int index) noexcept;

    /** The curve as an open path in the unit square: 66 points at x = 0, 1/64 ... 1 and 1
        again, y = 1 - (f(x) - lowest) / (highest - lowest), so the curve's highest value lies
        on the top edge and its lowest on the bottom edge. Sets filled to false (a curve is
        stroked). The font is not used by curves.
    */
    juce::Path getPath (const juce::Font& font, bool& filled) const;

    /** The number of points getPath adds. */
    static constexpr int numPathPoints = 66;

private:
    const KSGlobal::BendShape& shape;
};

/** Whether text is "0" to "12" exactly, giving that index. */
std::optional<int> parseBendShapeIndex (const juce::String& text) noexcept;

/**
    The toggle button of one bend shape; its component id is the shape index in decimal
    (0-12). Dragging it carries "bend shape " + id to a drop target inside the nearest
    juce::DragAndDropContainer, with an image of the button as not selected; a release after a
    drag never clicks.
*/
class BendShapeButton : public juce::TextButton
{
public:
    BendShapeButton() = default;

    /** The drag description prefix; the shape index follows it. */
    static constexpr const char* dragPrefix = "bend shape ";

    /** Called with the release point in screen coordinates after a drag; empty by default. */
    std::function<void (juce::Point<int>)> onDragRelease;

    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** The button drawn as not selected, the toggle state left as it was. */
    juce::Image createDragImage();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BendShapeButton)
};

/**
    The look of the bend shape buttons: a rounded square (bendStrip when active) with the
    button's curve, the curve in a square of 65 % of the button's inner area (inset 15 % of
    the height). A button whose id is not a shape index 0 to the table's size - 1 gets its
    background only.
*/
template <typename ShapeTable>
class BendShapeButtonLAF : public juce::LookAndFeel_V4
{
public:
    explicit BendShapeButtonLAF (const ShapeTable& table) : shapes (&table) {}

    /** The square the curve of a w x h button is drawn in. */
    static juce::Rectangle<float> getCurveSquare (float w, float h) noexcept
    {
        const auto inset = 0.15f * h;
        const auto innerW = std::max (0.0f, w - 2.0f * inset);
        const auto innerH = std::max (0.0f, h - 2.0f * inset);
        const auto side = 0.65f * std::min (innerW, innerH);
        return { (innerW - side) / 2.0f + inset, (innerH - side) / 2.0f + inset, side, side };
    }

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                               bool, bool shouldDrawButtonAsDown) override
    {
        const auto w = static_cast<float> (button.getWidth());
        const auto h = static_cast<float> (button.getHeight());
        const auto active = button.getClickingTogglesState() ? button.getToggleState() : shouldDrawButtonAsDown;

        g.setColour (active ? KSColours::bendStrip : KSColours::controlPanelModeSelectorBackground);
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);

        const auto index = parseBendShapeIndex (button.getComponentID());

        if (! index.has_value() || static_cast<std::size_t> (*index) >= std::size (*shapes))
            return;

        bool filled = false;
        const auto path = KSPitchShape ((*shapes)[static_cast<std::size_t> (*index)]).getPath (KSFonts::nexaBold (1.0f, 0.1f), filled);

        g.setColour (button.getToggleState() || shouldDrawButtonAsDown ? KSColours::bendControlTitle : KSColours::pianoRollInactiveText);

        const auto square = getCurveSquare (w, h);

        if (square.getWidth() <= 0.0f)
            return;

        // The thickness is in the unit square's coordinates: side x side x 0.007 px on screen.
        const juce::Graphics::ScopedSaveState state (g);
        g.addTransform (juce::AffineTransform::scale (square.getWidth()).translated (square.getPosition()));
        g.strokePath (path, juce::PathStrokeType (0.007f * square.getWidth(), juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}

private:
    const ShapeTable* shapes;
};

using BendShapeSelectorBase = KSAggregateComponent<BendShapeButton, BendShapeButton, BendShapeButton, BendShapeButton,
                                                   BendShapeButton, BendShapeButton, BendShapeButton, BendShapeButton,
                                                   BendShapeButton, BendShapeButton, BendShapeButton, BendShapeButton,
                                                   BendShapeButton>;

/**
    The row of the 13 bend shape buttons: squares of the row's height, the first at the left
    edge and the last ending at the right edge, with equal gaps (negative when the row is too
    narrow, so the squares overlap). The aggregate draws the background.
*/
class SquareBendShapeSelector : public BendShapeSelectorBase
{
public:
    SquareBendShapeSelector() = default;

    /** Button i (0-12), null until set. */
    BendShapeButton* getButton (int index) const noexcept;

    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SquareBendShapeSelector)
};
