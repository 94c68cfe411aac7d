/*
 * Turns bend curves into drawable paths and runs the row of buttons that offers them. A button's
 * component id ties the parts together: parseBendShapeIndex reads it to choose a curve, and
 * mouseDrag puts it into the drag description. A press ends either as a normal click or as a drag
 * release, decided in mouseUp.
 */
#include "ui/pianoroll/KSBendShapes.h"

#include <utility>

//==============================================================================
std::optional<KSPitchShape> KSPitchShape::fromIndex (int index) noexcept
{
    if (index < 0 || static_cast<std::size_t> (index) >= KSGlobal::bendShapes.size())
        return std::nullopt;

    return KSPitchShape (KSGlobal::bendShapes[static_cast<std::size_t> (index)]);
}

juce::Path KSPitchShape::getPath (const juce::Font&, bool& filled) const
{
    filled = false;

    const auto lo = shape.lowest;
    // Negative because y grows downwards. For values from -1 to 1, k is -0.5, so 1 maps to y = 0,
    // 0 to 0.5 and -1 to 1. The two limits must differ, as their difference is the divisor.
    const auto k = -1.0f / (shape.highest - lo);
    const auto yOf = [&] (float x) { return (shape.curve (x) - lo) * k + 1.0f; };

    juce::Path path;
    // juce::Path stores three floats per point here: a marker, x and y.
    path.preallocateSpace (3 * numPathPoints);
    path.startNewSubPath (0.0f, yOf (0.0f));

    // 1/64 is exact in binary, so x reaches 1 exactly.
    for (float x = 0.015625f; x <= 1.0f; x += 0.015625f)
        path.lineTo (x, yOf (x));

    path.lineTo (1.0f, yOf (1.0f));
    return path;
}

std::optional<int> parseBendShapeIndex (const juce::String& text) noexcept
{
    // The digit test comes first because getIntValue would read "3x" as 3. Two digits at most also
    // rule out overflow; "13" gets past this line and fails the size test below.
    if (text.isEmpty() || text.length() > 2 || ! text.containsOnly ("0123456789"))
        return std::nullopt;

    const auto index = text.getIntValue();

    if (index < 0 || static_cast<std::size_t> (index) >= KSGlobal::numBendShapes)
        return std::nullopt;

    return index;
}

//==============================================================================
juce::Image BendShapeButton::createDragImage()
{
    const auto wasOn = getToggleState();
    // Switched without notification, so taking the picture triggers no click or state callback.
    setToggleState (false, juce::dontSendNotification);
    auto image = createComponentSnapshot (getLocalBounds(), true, 1.0f);
    setToggleState (wasOn, juce::dontSendNotification);
    return image;
}

void BendShapeButton::mouseDrag (const juce::MouseEvent&)
{
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);

    // Drag events keep coming while the mouse moves; only the first one may start the drag.
    if (container == nullptr || container->isDragAndDropActive())
        return;

    const juce::ScaledImage image (createDragImage(), 1.0);
    container->startDragging (juce::var (juce::String (dragPrefix) + getComponentID()), this, image, false, nullptr, nullptr);
}

void BendShapeButton::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mouseWasDraggedSinceMouseDown())
    {
        juce::TextButton::mouseUp (e);
        return;
    }

    // The drag took the press: the button returns to normal without clicking.
    setState (juce::Button::buttonNormal);

    if (onDragRelease)
        onDragRelease (localPointToGlobal (e.getPosition()));
}

//==============================================================================
BendShapeButton* SquareBendShapeSelector::getButton (int index) const noexcept
{
    BendShapeButton* found = nullptr;
    int i = 0;

    // The fold visits the slots in order while i counts them; an index that matches none leaves
    // found null.
    std::apply ([&] (const auto&... slots) { ((found = (i++ == index ? slots.get() : found)), ...); },
                std::tie (get<0>(), get<1>(), get<2>(), get<3>(), get<4>(), get<5>(), get<6>(),
                          get<7>(), get<8>(), get<9>(), get<10>(), get<11>(), get<12>()));
    return found;
}

void SquareBendShapeSelector::resized()
{
    const auto w = static_cast<float> (getWidth());
    const auto h = getHeight();
    // For 500 x 20 the gap is (500 - 260) / 12 = 20, so the last button starts at 12 x 40 = 480
    // and ends at 500.
    const auto gap = (w - 13.0f * static_cast<float> (h)) / 12.0f;

    for (int i = 0; i < static_cast<int> (numChildren); ++i)
        if (auto* button = getButton (i))
            button->setBounds (juce::roundToInt (static_cast<float> (i) * (static_cast<float> (h) + gap)), 0, h, h);
}
