/*
 * Draws a lane's pitch bends as pairs of stacked editors, an amount part above a shape part, and
 * turns mouse and drag-and-drop input into changes of the model's global bend list. Model
 * callbacks, drop hovering and bend drags lead to resized(), which reads the list again and ties
 * bend i to pair i, so it is the refresh as well as the layout. A bend being dragged is out of the
 * list and lives in draggedBend, dragMode and dragOffset until endDrag() puts it back. An undo
 * step stays open from that removal to the re-insertion.
 */
#include "ui/pianoroll/KSSequencerPitchBendOverlay.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLook.h"
#include "ui/pianoroll/KSBendShapes.h"
#include "ui/pianoroll/KSRiffView.h"

#include <algorithm>
#include <cmath>

namespace
{
    // True for even values from 4 up: 4 and 6 pass, while 1, 2, 3 and 5 do not.
    bool isTriplet (int quantization) noexcept
    {
        return quantization > 2 && quantization % 2 == 0;
    }

    // Alternates two colours in groups of three or four steps. With quantization 4 the group is
    // three long, so steps 0-2 get the even colour, 3-5 get whiteStep2 and 6-8 the even colour
    // again.
    juce::Colour groupColour (int step, int quantization, juce::Colour even)
    {
        const auto g = isTriplet (quantization) ? 3 : 4;
        return (step / g) % 2 == 1 ? KSColours::whiteStep2 : even;
    }

    /** The largest whole-pixel rectangle inside r. */
    juce::Rectangle<int> innerPixels (juce::Rectangle<float> r)
    {
        // Rounding inwards keeps neighbouring editors from sharing a pixel column. A span from
        // 10.4 to 20.7 becomes 11 to 20, 9 wide; one from 10.2 to 10.8 would come out negative and
        // is held at width 0.
        const auto left = static_cast<int> (std::ceil (r.getX()));
        const auto top = static_cast<int> (std::ceil (r.getY()));
        const auto right = static_cast<int> (std::floor (r.getRight()));
        const auto bottom = static_cast<int> (std::floor (r.getBottom()));
        return { left, top, std::max (0, right - left), std::max (0, bottom - top) };
    }

    /** A note's first step and its number of steps (rounded up). */
    std::pair<int, int> stepSpanOf (const KSNote& note)
    {
        // Positions and lengths are in hundredths of a step: a note at 300 with length 150 gives
        // first step 3 and two steps.
        return { note.step / 100, static_cast<int> (std::ceil (note.length / 100.0)) };
    }

    // Both spans exclude their end, so touching is not overlapping: a bend at step 4 with length 2
    // holds steps 4 and 5, and a span that starts at 6 passes.
    bool overlaps (const KSBend& b, int start, int end) noexcept
    {
        return b.step < end && start < std::max (b.step + b.length, static_cast<int> (b.step));
    }

    // An empty list leaves the step free.
    bool isStepFree (const KSBendList& bends, int step) noexcept
    {
        return std::none_of (bends.begin(), bends.end(), [step] (const KSBend& b) { return b.step <= step && step < b.step + b.length; });
    }

    // Tests the steps one by one; a count of 0 counts as free.
    bool isSpanFree (const KSBendList& bends, int first, int count)
    {
        for (int s = first; s < first + count; ++s)
            if (! isStepFree (bends, s))
                return false;

        return true;
    }
}

//==============================================================================
BendRangeEditor::BendRangeEditor()
    : tint (KSColours::bendBars.withAlpha (static_cast<juce::uint8> (0x40)))
{
    // The slider only supplies input and the value, from 1 to 12 in whole numbers. Its alpha of 0
    // hides it but does not stop mouse events, and paint() draws the number in its place.
    slider.setSliderStyle (juce::Slider::IncDecButtons);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setRange (1.0, 12.0, 1.0);
    slider.setIncDecButtonsMode (juce::Slider::incDecButtonsDraggable_Vertical);
    slider.setAlpha (0.0f);
    slider.setLookAndFeel (this);
    addAndMakeVisible (slider);
    // The flag true includes nested children, so the slider also hears events that land on its own
    // increment and decrement buttons.
    addMouseListener (&slider, true);
}

BendRangeEditor::~BendRangeEditor()
{
    // Undoes the constructor's two links between this object and the slider; the slider must let
    // go of its look before that look, which is this object, is destroyed.
    removeMouseListener (&slider);
    slider.setLookAndFeel (nullptr);
}

juce::Button* BendRangeEditor::createSliderButton (juce::Slider& s, bool isIncrement)
{
    return juce::LookAndFeel_V4::createSliderButton (s, isIncrement);
}

void BendRangeEditor::resized()
{
    slider.setBounds (getLocalBounds());
}

void BendRangeEditor::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    // Held at 1 or more so that a bend of length 0 does not divide by zero; the drawing loops use
    // numSteps itself and then draw no column.
    const auto steps = std::max (1, static_cast<int> (numSteps));
    const auto cw = w / static_cast<float> (steps);

    for (int k = 0; k < numSteps; ++k)
    {
        const juce::Rectangle<float> column (static_cast<float> (k) * cw, 0.0f, cw, h);
        // Counting from startStep rather than 0 keeps the colour groups in step with the lane
        // behind: a bend at step 2 changes colour at the same lane step as the background does.
        g.setColour (groupColour (startStep + k, quantization, KSColours::headerBackground));
        g.fillRect (column);
        g.setColour (tint);
        g.fillRect (column);
    }

    g.setColour (KSColours::blackStep.withAlpha (static_cast<juce::uint8> (0x14)));

    // Starts at 1 because only the borders between columns get a line. Each is centred on its
    // border: with columns 15 wide the first covers 14.5 to 15.5.
    for (int k = 1; k < numSteps; ++k)
        g.fillRect (static_cast<float> (k) * cw - 0.5f, 0.0f, 1.0f, h);

    {
        const juce::Graphics::ScopedSaveState state (g);
        g.setColour (KSColours::whiteText);

        // Turns the number a quarter turn about the editor's centre. The saved state around it
        // ends before the green edges are drawn, so they are not rotated.
        if (isReadoutRotated (getWidth(), getHeight()))
            g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, w / 2.0f, h / 2.0f));

        g.setFont (KSFonts::nexaBold (0.25f * h, 0.1f));
        const auto area = getLocalBounds().toFloat().reduced (0.1f * w, 0.15f * h);
        g.drawFittedText (juce::String (juce::roundToInt (slider.getValue())), area.toNearestInt(), juce::Justification::centred, 1);
    }

    if (h > 0.0f)
    {
        g.setColour (KSColours::greenActive);
        g.fillRect (0.0f, 0.0f, 1.0f, h);
        g.fillRect (w - 1.0f, 0.0f, 1.0f, h);
    }
}

//==============================================================================
BendShapeEditor::BendShapeEditor()
    : tint (KSColours::bendBars.withAlpha (static_cast<juce::uint8> (0x40)))
{
    // The button is invisible but still takes clicks; paint() draws its strip and icon. The
    // repaint on each state change is what makes the pressed look appear and go.
    deleteButton.setAlpha (0.0f);
    deleteButton.onStateChange = [this] { repaint(); };
    addAndMakeVisible (deleteButton);
}

float BendShapeEditor::getEdgeWidth (float w, float h) noexcept
{
    // The width of the resize grip at either side, shared by mouseMove() and mouseDrag() so that
    // the cursor matches the action. An editor 40 wide and 100 high gets min (10, 15) = 10; the
    // quarter limit leaves at least half the width for moving.
    return std::min (0.25f * w, 0.15f * h);
}

void BendShapeEditor::resized()
{
    const auto h = static_cast<float> (getHeight());
    // Covers the bottom 30 percent, the same band that paint() draws: at height 100 it starts at
    // 70 and is 30 high.
    deleteButton.setBounds (0, juce::roundToInt (0.7f * h), getWidth(), juce::roundToInt (std::max (h - 0.7f * h, 0.0f)));
}

void BendShapeEditor::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    const auto steps = std::max (1, static_cast<int> (numSteps));
    const auto cw = w / static_cast<float> (steps);
    const auto bandY = 0.7f * h;
    const auto bandH = std::max (h - bandY, 0.0f);
    const auto pressed = deleteButton.isDown();

    auto pressedTint = tint;

    if (pressed)
    {
        // Darkens red, green and blue to about five sixths and leaves the alpha alone, so the
        // pressed band stays as translucent as before.
        const auto scaled = [] (juce::uint8 c) { return static_cast<juce::uint8> (static_cast<float> (c) * 0.8333333f); };
        pressedTint = juce::Colour (scaled (tint.getRed()), scaled (tint.getGreen()), scaled (tint.getBlue()), tint.getAlpha());
    }

    for (int k = 0; k < numSteps; ++k)
    {
        const auto colour = groupColour (startStep + k, quantization, KSColours::headerBackground);
        const juce::Rectangle<float> column (static_cast<float> (k) * cw, 0.0f, cw, h);
        const juce::Rectangle<float> band (column.getX(), bandY, cw, bandH);

        g.setColour (colour);
        g.fillRect (column);
        g.setColour (tint);
        g.fillRect (column);

        // The band lies on a column that is already tinted. Laying the group colour down again
        // first keeps the second tint from simply adding to the first.
        g.setColour (colour);
        g.fillRect (band);
        g.setColour (pressed ? pressedTint : tint);
        g.fillRect (band);
    }

    g.setColour (KSColours::blackStep.withAlpha (static_cast<juce::uint8> (0x14)));

    for (int k = 1; k < numSteps; ++k)
        g.fillRect (static_cast<float> (k) * cw - 0.5f, 0.0f, 1.0f, h);

    // For an editor 40 by 100 the side is min (32, 10) = 10, and the icon sits at x 15, y 80,
    // centred in the band from 70 to 100.
    const auto iconSide = std::min (0.8f * w, 0.1f * h);
    const juce::Rectangle<float> icon ((w - iconSide) / 2.0f, bandY + (bandH - iconSide) / 2.0f, iconSide, iconSide);

    if (const auto& drawable = KSImages::images().at (pressed ? "close" : "closedown"))
        drawable->drawWithin (g, icon, juce::RectanglePlacement::centred, 1.0f);

    // An index that yields no shape leaves the editor without a curve.
    if (const auto shape = KSPitchShape::fromIndex (shapeIndex))
    {
        bool filled = false;
        auto path = shape->getPath (KSFonts::nexaBold (1.0f, 0.1f), filled);

        // The curve is placed in the top 60 percent. At 40 by 100 the side is min (28, 40) = 28
        // and the path moves to x 6, y 16 after scaling; scaling has to come first, or the offset
        // would be scaled too.
        const auto side = std::min (0.7f * w, 0.4f * h);
        const auto top = std::max (h - 0.4f * h, 0.0f);
        path.applyTransform (juce::AffineTransform::scale (side).translated ((w - side) / 2.0f, (top - side) / 2.0f));

        g.setColour (KSColours::whiteText);
        // The line is between 1 and 2 pixels thick, growing with width against height: 40 by 100
        // gives 1.4.
        g.strokePath (path, juce::PathStrokeType (1.0f + std::min (h > 0.0f ? w / h : 1.0f, 1.0f)));
    }

    if (h > 0.0f)
    {
        g.setColour (KSColours::greenActive);
        g.fillRect (0.0f, 0.0f, 1.0f, h);
        g.fillRect (w - 1.0f, 0.0f, 1.0f, h);
    }
}

//==============================================================================
KSSequencerPitchBendOverlay::KSSequencerPitchBendOverlay (KSRiffView& view, KSManager& model, std::uint8_t lane)
    : riffView (&view)
    , manager (model)
    , laneIndex (lane)
    , sequencer (model.getSequencer (lane))
{
    ensurePairs (1);
    // If the undo step is lost in mid-drag, the drag must end too, because the dragged bend is
    // missing from the model's list until endDrag() adds it again.
    dragStep.onLost = [this] { endDrag(); };

    if (sequencer != nullptr)
        sequencer->addListener (this);

    manager.addListener (this);
}

KSSequencerPitchBendOverlay::~KSSequencerPitchBendOverlay()
{
    // Comes first, while the overlay is still fully connected: a drag in progress holds a bend
    // that is no longer in the model, and it would be lost with this object.
    endDrag();

    manager.removeListener (this);

    if (sequencer != nullptr)
        sequencer->removeListener (this);

    for (auto& editor : shapeEditors)
        editor->removeMouseListener (this);
}

// Grows both vectors together, so a pair number is valid in both. Existing pairs stay and are
// hidden when not needed, which keeps the pair numbers captured below valid.
void KSSequencerPitchBendOverlay::ensurePairs (std::size_t count)
{
    while (rangeEditors.size() < count)
    {
        const auto pair = rangeEditors.size();

        auto range = std::make_unique<BendRangeEditor>();
        // Captures the pair number, not a bend. resized() shows bend i in pair i, so the handler
        // looks the bend up by that number when it runs.
        range->slider.onValueChange = [this, pair] { amountChanged (pair); };
        addChildComponent (*range);

        auto shape = std::make_unique<BendShapeEditor>();
        shape->index = static_cast<std::uint8_t> (std::min<std::size_t> (pair, 255));
        shape->deleteButton.onClick = [this, pair] { deleteClicked (pair); };
        // Listening with nested children also brings in the delete button's events. The handlers
        // tell them apart by eventComponent, which is then the button and not a BendShapeEditor.
        shape->addMouseListener (this, true);
        addChildComponent (*shape);

        rangeEditors.push_back (std::move (range));
        shapeEditors.push_back (std::move (shape));
    }
}

void KSSequencerPitchBendOverlay::setRiffView (KSRiffView* newRiffView)
{
    // The drag is finished against the old view before the pointer changes. A null view is
    // accepted: resized() and paint() then return early.
    endDrag();
    riffView = newRiffView;
    resized();
    repaint();
}

//==============================================================================
juce::Rectangle<float> KSSequencerPitchBendOverlay::getStepBox (int step) const
{
    if (riffView == nullptr || step < 0 || step >= riffView->stepColumns.items.size())
        return {};

    // The columns are in the riff view's coordinates, which include its left margin; the overlay
    // starts after it, so the margin is taken off. A step outside the columns gives an empty
    // rectangle.
    const auto margin = static_cast<float> (riffView->getLeftMargin());
    return riffView->stepColumns.items.getReference (step).currentBounds.translated (-margin, 0.0f);
}

juce::Rectangle<float> KSSequencerPitchBendOverlay::getArea (int first, int last) const
{
    const auto a = getStepBox (first);
    const auto b = getStepBox (last);

    // When one end has no column, the other end's box stands alone instead of being joined with an
    // empty rectangle.
    if (a.isEmpty())
        return b;

    return b.isEmpty() ? a : a.getUnion (b);
}

int KSSequencerPitchBendOverlay::getHoveredStep() const
{
    if (stepsCount < 1 || getWidth() < 1)
        return 0;

    // The fraction is cut off: with 16 steps over 320 pixels, x = 50 gives 2.5 and so step 2. The
    // clamp keeps positions outside the overlay on the first or last step.
    const auto step = static_cast<int> (static_cast<double> (dropPosition.x) * stepsCount / getWidth());
    return std::clamp (step, 0, stepsCount - 1);
}

int KSSequencerPitchBendOverlay::getDropAmount() const
{
    if (sequencer == nullptr)
        return 1;

    // One above the low end of the dice's bend range, but not above its high end: 2 to 12 gives 3,
    // and 5 to 5 gives 5.
    const auto range = sequencer->getDice().getBendRange();
    return std::min (range.getStart() + 1, range.getEnd());
}

KSBend KSSequencerPitchBendOverlay::applyOffset (const KSBend& bend, int offset) const noexcept
{
    // Mode 1 drags the left edge, 2 the right edge and 3 the whole bend. For step 4, length 3 and
    // offset 1 they give step 5 length 2, step 4 length 4, and step 5 length 3. Results wrap at 8
    // bits, so step 0 with offset -1 becomes 255; mouseDrag() checks for that before it accepts an
    // offset.
    auto moved = bend;

    if (dragMode == 3)
    {
        moved.step = static_cast<std::uint8_t> (bend.step + offset);
    }
    else if (dragMode == 2)
    {
        moved.length = static_cast<std::uint8_t> (bend.length + offset);
    }
    else if (dragMode == 1)
    {
        moved.step = static_cast<std::uint8_t> (bend.step + offset);
        moved.length = static_cast<std::uint8_t> (bend.length - offset);
    }

    return moved;
}

//==============================================================================
void KSSequencerPitchBendOverlay::resized()
{
    // A collapsed lane leaves no room to drag in: the drag's mouse-up will not come.
    if (getWidth() < 1 || getHeight() < 1)
        endDrag();

    if (riffView == nullptr || sequencer == nullptr || getWidth() < 1 || getHeight() < 1)
        return;

    const auto width = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    // The amount part gets the top 40 percent and the shape part the rest, starting 2 pixels
    // higher: at height 100 the zones are 0 to 40 and 38 to 100.
    const auto h40 = 40.0f * h / 100.0f;
    const juce::Rectangle<float> upperZone (0.0f, 0.0f, width, std::min (h40, h));
    const juce::Rectangle<float> lowerZone (0.0f, std::min (h40, h) - 2.0f, width, h - std::min (h40, h) + 2.0f);

    // Kept for the hover and drag calculations, which convert pixels to steps with this count.
    stepsCount = sequencer->getStepsCount();
    const auto bends = manager.getGlobalBends();
    const auto n = bends.size();
    const auto quantization = static_cast<int> (sequencer->getQuantization());

    // One pair per bend, and one for the dragged bend or the drop preview.
    ensurePairs (n + 1);

    // Starts from a clean state: pairs without a bend stay hidden, and the alpha is reset because
    // a pair last used for the faint drop preview may now show a real bend.
    for (std::size_t i = 0; i < rangeEditors.size(); ++i)
    {
        rangeEditors[i]->setVisible (false);
        rangeEditors[i]->setAlpha (1.0f);
        shapeEditors[i]->setVisible (false);
        shapeEditors[i]->setAlpha (1.0f);
    }

    const auto hovered = getHoveredStep();
    const auto hoveredNote = stepsCount > 0 ? sequencer->getNoteAtStep (static_cast<std::uint8_t> (hovered)) : std::nullopt;
    // The hovered note's span, taken once (also keeps gcc's optimiser from warning that the
    // note may be read uninitialised further down).
    const auto hoveredSpan = hoveredNote.has_value() ? std::optional<std::pair<int, int>> (stepSpanOf (*hoveredNote))
                                                     : std::nullopt;
    // Without a note this is true as well; the preview then takes the single hovered step, as
    // hoveredSpan is empty.
    const auto noteFree = ! hoveredSpan.has_value() || isSpanFree (bends, hoveredSpan->first, hoveredSpan->second);

    auto hoverFree = true;

    // Runs one past the list on purpose. Index n stands for the dragged bend, which is not in the
    // list, drawn where the current offset puts it; without a drag it is skipped.
    for (std::size_t i = 0; i <= n; ++i)
    {
        KSBend bend;

        if (i < n)
            bend = bends[i];
        else if (dragMode != 0)
            bend = applyOffset (draggedBend, dragOffset);
        else
            continue;

        // A bend that starts beyond the lane's last step stays in the model, but its pair remains
        // hidden.
        if (bend.step >= stepsCount)
            continue;

        const auto lastStep = std::min (bend.step + bend.length - 1, stepsCount);
        auto& range = *rangeEditors[i];
        auto& shape = *shapeEditors[i];

        range.setVisible (true);
        range.startStep = bend.step;
        range.quantization = quantization;
        range.numSteps = bend.length;
        // Without a notification the slider does not call amountChanged(), so laying out does not
        // write to the model.
        range.slider.setValue (bend.amount, juce::dontSendNotification);

        shape.setVisible (true);
        shape.startStep = bend.step;
        shape.quantization = quantization;
        shape.numSteps = bend.length;
        shape.shapeIndex = bend.shapeIndex;
        // mouseDrag() finds the bend to pick up through this index.
        shape.index = static_cast<std::uint8_t> (std::min<std::size_t> (i, 255));

        const auto area = getArea (bend.step, lastStep);
        range.setBounds (innerPixels (area.getIntersection (upperZone)));
        shape.setBounds (innerPixels (area.getIntersection (lowerZone)));

        const auto hoveredHere = hovered >= bend.step && hovered < bend.step + bend.length;

        // Hovering over an existing bend previews a replacement: its editors show the new shape
        // and amount, while the bend in the model is untouched until the drop.
        if (dropHover && hoveredHere)
        {
            range.slider.setValue (dropAmount, juce::dontSendNotification);
            shape.shapeIndex = dropShape;
        }

        if (hoveredHere)
            hoverFree = false;

        range.repaint();
        shape.repaint();
    }

    // On free ground the preview borrows pair n, the spare one after the list. It covers the
    // hovered note when none of its steps has a bend, otherwise just the hovered step, the same
    // choice that itemDropped() makes.
    if (dropHover && static_cast<int> (n) < stepsCount && hoverFree)
    {
        auto first = hovered;
        auto count = 1;

        if (hoveredSpan.has_value() && noteFree)
            std::tie (first, count) = *hoveredSpan;

        auto& range = *rangeEditors[n];
        auto& shape = *shapeEditors[n];

        for (auto* editor : { static_cast<juce::Component*> (&range), static_cast<juce::Component*> (&shape) })
        {
            editor->setVisible (true);
            editor->setAlpha (84.0f / 255.0f);
        }

        range.startStep = shape.startStep = static_cast<std::uint8_t> (first);
        range.numSteps = shape.numSteps = static_cast<std::uint8_t> (count);
        range.quantization = shape.quantization = quantization;
        range.slider.setValue (dropAmount, juce::dontSendNotification);
        shape.shapeIndex = dropShape;

        const auto area = getArea (first, first + count - 1);
        range.setBounds (innerPixels (area.getIntersection ({ 0.0f, 0.0f, width, h - h40 })));
        shape.setBounds (innerPixels (area.getIntersection ({ 0.0f, h40, width, h - h40 })));
        range.repaint();
        shape.repaint();
    }

    repaint();
}

void KSSequencerPitchBendOverlay::paint (juce::Graphics& g)
{
    if (riffView == nullptr || sequencer == nullptr)
        return;

    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());
    const auto top = std::min (1.0f, height);
    const auto quantization = static_cast<int> (sequencer->getQuantization());
    // Used for the columns and for the divider lines below, so the two stay aligned.
    const auto shift = 0.0842f * width / 100.0f;
    const auto steps = static_cast<int> (sequencer->getStepsCount());

    g.setColour (KSColours::blackStep);
    g.fillRect (0.0f, 0.0f, width, top);

    for (int s = 0; s < steps; ++s)
    {
        const auto box = getStepBox (s);
        g.setColour (groupColour (s, quantization, KSColours::blackStep));
        g.fillRect (box.getX() + shift, top, box.getWidth(), height - top);
    }

    const auto b = KSColours::blackStep;
    const auto darker = [] (juce::uint8 c) { return static_cast<juce::uint8> (static_cast<float> (c) * 0.8f); };
    g.setColour (juce::Colour (darker (b.getRed()), darker (b.getGreen()), darker (b.getBlue()), b.getAlpha()));

    for (int s = 1; s < steps; ++s)
        g.fillRect (getStepBox (s).getX() + shift - 0.5f, top, 1.0f, height - top);
}

//==============================================================================
void KSSequencerPitchBendOverlay::stepsCountChanged (std::uint8_t, std::uint8_t)  { resized(); }
// The size has not changed here, so JUCE would not call resized() itself; the direct call reloads
// the bends and lays the pairs out again.
void KSSequencerPitchBendOverlay::bendPatternUpdated()                             { resized(); }
void KSSequencerPitchBendOverlay::globalBendsChanged()                             { resized(); }

//==============================================================================
std::optional<int> KSSequencerPitchBendOverlay::shapeFromDescription (const juce::var& description)
{
    if (! description.isString())
        return std::nullopt;

    const auto text = description.toString();

    if (! text.startsWith ("bend shape"))
        return std::nullopt;

    // The number at the end; a shape outside the table is refused.
    const auto shape = text.getTrailingIntValue();

    if (shape < 0 || static_cast<std::size_t> (shape) >= KSGlobal::numBendShapes)
        return std::nullopt;

    return shape;
}

bool KSSequencerPitchBendOverlay::isInterestedInDragSource (const SourceDetails& details)
{
    // Decides whether the overlay gets the other drag callbacks for this source.
    return shapeFromDescription (details.description).has_value();
}

void KSSequencerPitchBendOverlay::itemDragEnter (const SourceDetails& details)
{
    const auto shape = shapeFromDescription (details.description);

    if (! shape.has_value())
        return;

    // Shape and amount are fixed on entry; itemDragMove() updates only the position.
    dropShape = *shape;
    dropAmount = getDropAmount();
    dropPosition = details.localPosition;
    dropHover = true;
    resized();
}

void KSSequencerPitchBendOverlay::itemDragMove (const SourceDetails& details)
{
    dropPosition = details.localPosition;
    resized();
}

void KSSequencerPitchBendOverlay::itemDragExit (const SourceDetails&)
{
    // With the flag cleared, resized() hides the preview pair and gives hovered bends their own
    // shape and amount back.
    dropHover = false;
    resized();
}

void KSSequencerPitchBendOverlay::itemDropped (const SourceDetails& details)
{
    // Cleared before anything else, since a drop is not followed by itemDragExit() and later
    // layouts would go on showing the preview.
    dropHover = false;

    const auto shape = shapeFromDescription (details.description);
    const auto p = details.localPosition;

    // Besides refusing drops outside the overlay, the tests on p.x guarantee a width of at least 1
    // for the division below.
    if (! shape.has_value() || sequencer == nullptr || p.x < 0 || p.y < 0 || p.x >= getWidth() || p.y >= getHeight())
    {
        resized();
        return;
    }

    const auto amount = static_cast<std::uint8_t> (std::clamp (getDropAmount(), 0, 255));
    const auto steps = static_cast<int> (sequencer->getStepsCount());
    const auto dropped = steps * p.x / getWidth();
    const auto bends = manager.getGlobalBends();

    auto first = dropped;
    auto count = 1;

    if (const auto note = sequencer->getNoteAtStep (static_cast<std::uint8_t> (std::clamp (dropped, 0, 255))))
    {
        const auto span = stepSpanOf (*note);

        // A free note is covered as a whole; if a bend already holds part of it, the drop concerns
        // only the step under the mouse.
        if (isSpanFree (bends, span.first, span.second))
            std::tie (first, count) = span;
    }

    // Opened after the checks, so a refused drop opens no undo step.
    const KSActionManager::ScopedAction action (manager.getActionManager());

    for (std::size_t i = 0; i < bends.size(); ++i)
    {
        const auto& b = bends[i];

        // A bend that is hit keeps its position and length and takes only the new shape and
        // amount. The first match ends the search, so one drop changes one bend.
        if (b.step < first + count && first < b.step + b.length)
        {
            manager.setGlobalBend (static_cast<std::uint8_t> (i), { b.step, b.length, static_cast<std::uint8_t> (*shape), amount });
            return;
        }
    }

    manager.appendGlobalBend ({ static_cast<std::uint8_t> (first), static_cast<std::uint8_t> (count), static_cast<std::uint8_t> (*shape), amount });
}

//==============================================================================
void KSSequencerPitchBendOverlay::mouseMove (const juce::MouseEvent& e)
{
    auto* shape = dynamic_cast<BendShapeEditor*> (e.eventComponent);

    if (shape == nullptr)
    {
        setMouseCursor (juce::MouseCursor::NormalCursor);
        return;
    }

    const auto x = e.position.x;
    const auto edge = BendShapeEditor::getEdgeWidth (static_cast<float> (shape->getWidth()), static_cast<float> (shape->getHeight()));

    // With an editor 40 wide and an edge of 10, x below 10 resizes on the left, above 30 on the
    // right, and anything between moves the bend.
    if (x < edge)
        shape->setMouseCursor (juce::MouseCursor::LeftEdgeResizeCursor);
    else if (x > static_cast<float> (shape->getWidth()) - std::trunc (edge))
        shape->setMouseCursor (juce::MouseCursor::RightEdgeResizeCursor);
    else
        shape->setMouseCursor (juce::MouseCursor::NormalCursor);
}

void KSSequencerPitchBendOverlay::mouseDrag (const juce::MouseEvent& e)
{
    // The drag begins with the first movement and not on mouse-down, so a plain click leaves the
    // list and the undo history alone.
    if (dragMode == 0)
    {
        auto* shape = dynamic_cast<BendShapeEditor*> (e.eventComponent);

        if (shape == nullptr || getWidth() < 1 || getHeight() < 1)
            return;

        const auto bends = manager.getGlobalBends();

        // The pair that shows a drop preview has an index past the list and cannot be picked up.
        if (shape->index >= bends.size())
            return;

        // The grip is chosen from where the button went down; the pointer may already have left
        // the narrow edge by now.
        const auto x = e.getMouseDownPosition().x;
        const auto edge = BendShapeEditor::getEdgeWidth (static_cast<float> (shape->getWidth()), static_cast<float> (shape->getHeight()));

        draggedBend = bends[shape->index];
        dragOffset = 0;
        dragMode = x < edge ? 1 : (x > static_cast<float> (shape->getWidth()) - std::trunc (edge) ? 2 : 3);

        // The step stays open until the drag ends; the bend is out of the list meanwhile.
        dragStep.open();
        // The copy, mode and offset are set before this call, so a layout triggered by the removal
        // can already draw the bend as dragged. Being out of the list also keeps it from colliding
        // with itself in the overlap test.
        manager.removeGlobalBend (shape->index);
    }

    if (stepsCount < 1 || getWidth() < 1)
        return;

    const auto d = static_cast<float> (juce::roundToInt (e.position.x - e.getMouseDownPosition().x));
    // Measured from the mouse-down point and applied to the original bend, so rounding errors do
    // not add up. At 20 pixels per step, 33 pixels round to 2 steps and -9 to 0.
    const auto offset = juce::roundToInt (d / (static_cast<float> (getWidth()) / static_cast<float> (stepsCount)));
    const auto candidate = applyOffset (draggedBend, offset);
    const int s = candidate.step;
    // The maximum catches 8-bit wrapping: step 0 moved left by one becomes 255, the sum wraps to a
    // small number, and the end is taken as 255, which the next test refuses for shorter lanes.
    const int end = std::max (static_cast<int> (static_cast<std::uint8_t> (s + candidate.length)), s);

    if (end > stepsCount)
        return;

    // A resize must leave at least one step: length 2 with the right edge moved by -2 would end
    // where it starts. A refused position keeps the last accepted offset.
    if ((dragMode == 1 || dragMode == 2) && ! (s < static_cast<std::uint8_t> (s + candidate.length)))
        return;

    const auto bends = manager.getGlobalBends();

    if (std::any_of (bends.begin(), bends.end(), [s, end] (const KSBend& b) { return overlaps (b, s, end); }))
        return;

    // dragOffset holds 8 signed bits, hence the range; comparing with it limits the new layout to
    // movements that reach another step.
    if (offset != dragOffset && offset >= -128 && offset <= 127)
    {
        dragOffset = static_cast<std::int8_t> (offset);
        resized();
    }
}

void KSSequencerPitchBendOverlay::mouseUp (const juce::MouseEvent&)
{
    endDrag();
}

void KSSequencerPitchBendOverlay::endDrag()
{
    // Makes repeated calls harmless: mouse-up, a collapsed layout, a new view, a lost step and the
    // destructor all end up here.
    if (dragMode == 0)
        return;

    // Computed before the mode is cleared, because applyOffset() returns the bend unchanged in
    // mode 0.
    const auto placed = applyOffset (draggedBend, dragOffset);
    // Cleared before the model is touched. A callback that leads back into endDrag() then returns
    // at once and does not add the bend twice, and resized() no longer draws the dragged copy.
    dragMode = 0;
    dragOffset = 0;

    // Added before the step closes, so that removal and re-insertion undo together. The bend goes
    // to the end of the list, so its index can differ from before the drag.
    manager.appendGlobalBend (placed);
    dragStep.close();
    resized();
}


//==============================================================================
void KSSequencerPitchBendOverlay::amountChanged (std::size_t pair)
{
    const auto bends = manager.getGlobalBends();

    // Pair n, used for a dragged bend or a preview, has no entry in the list, so changes to its
    // slider are ignored.
    if (pair >= bends.size() || pair >= rangeEditors.size())
        return;

    auto bend = bends[pair];
    bend.amount = static_cast<std::uint8_t> (std::clamp (juce::roundToInt (rangeEditors[pair]->slider.getValue()), 0, 255));
    manager.setGlobalBend (static_cast<std::uint8_t> (pair), bend);
}

void KSSequencerPitchBendOverlay::deleteClicked (std::size_t pair)
{
    // The same check for the delete button: a pair without a bend in the list removes nothing.
    if (pair < manager.getGlobalBends().size())
        manager.removeGlobalBend (static_cast<std::uint8_t> (pair));
}
