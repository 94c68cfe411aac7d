/*
 * Turns the view's state into a bitmap at physical pixel size and copies that bitmap to the screen
 * on a repaint. paint decides whether the bitmap is stale and, if so, has paintImpl fill it from
 * the selected lane and the sequencers of the shown lanes. paintImpl lays down keys and cells
 * first and notes afterwards, because the notes must cover the grid. Horizontal positions come
 * from stepColumns and vertical ones from the row bounds, so a cell or note is where a column and
 * a row cross. Drag and selection state is only read here, to dim, hide or outline notes.
 */
#include "ui/pianoroll/KSRiffView.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSLook.h"

#include <algorithm>
#include <cmath>

// The drawing of the piano roll: rows with their key column, step cells and the notes of the
// shown riffs, rendered into the cached picture. Each lane's notes are copied under its lock
// first and drawn from the copy.

namespace
{
    // The note loop also indexes KSColours::riffs with the lane number, so a higher count needs a
    // colour entry for each added lane.
    constexpr int numLanes = 6;
    // Kept as a float so that dividing an engine step by it keeps the fraction that the integer
    // division for whole steps drops.
    constexpr float stepUnits = static_cast<float> (KSSequencerBase::engineStepsPerStep);

    /** The key column is a little narrower than the 3 % margin of the step area. */
    constexpr float keyColumnPercent = 2.95f;

    /** Pitch classes of the black keys: C#, D#, F#, G#, A#. */
    constexpr int blackKeyMask = 0x54a;

    bool isBlackKey (int pitch) noexcept
    {
        // Pitch 61 gives 61 % 12 = 1, and bit 1 of the mask is set, so it is black; 60 gives bit
        // 0, which is clear. The pitch must not be negative, as the shift count would be negative
        // too.
        return ((blackKeyMask >> (pitch % 12)) & 1) != 0;
    }

    juce::Colour lighter (juce::Colour c, juce::uint8 alpha) noexcept
    {
        // Closes four ninths of the distance to white: 100 becomes 255 - 155 * 0.5555556 = 168.9,
        // cut to 168, while 255 stays 255. The result cannot leave the 0 to 255 range.
        const auto channel = [] (juce::uint8 v) { return static_cast<juce::uint8> (255.0 - (255.0 - v) * 0.5555556); };
        return juce::Colour::fromRGBA (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), alpha);
    }

    juce::Colour darker (juce::Colour c, juce::uint8 alpha) noexcept
    {
        // Scales toward black, so 200 becomes 160 and 0 stays 0. Alpha is passed separately and is
        // not scaled.
        const auto channel = [] (juce::uint8 v) { return static_cast<juce::uint8> (v * 0.8); };
        return juce::Colour::fromRGBA (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), alpha);
    }

    juce::uint8 alphaOf (float factor) noexcept
    {
        // The two early returns keep the rounded product inside a byte; between them 0.4 gives 102
        // and 0.8 gives 204.
        if (factor <= 0.0f)
            return 0;

        if (factor >= 1.0f)
            return 255;

        return static_cast<juce::uint8> (juce::roundToInt (255.0f * factor));
    }

    /** Fills a note body: a light-to-base gradient over its top 60 % of pixel rows, base to dark
        below, and a flat base face inset by 1.3.
    */
    void paintNoteBody (juce::Graphics& g, juce::Rectangle<float> body, float corner, juce::Colour base)
    {
        juce::Path path;
        path.addRoundedRectangle (body, corner);

        const int rows = juce::roundToInt (body.getHeight());
        // Integer arithmetic puts the colour change on a whole row. A body at y 20 with height 10
        // has 10 rows, 6 of them on top, so split is 26 and the clips run from 19 to 26 and from
        // 26 to 31.
        const int topRows = std::min (rows, rows * 60 / 100);
        // The clip area reaches at least one unit past the body on each side, so the soft edge of
        // the rounded path is not cut off.
        const int top = static_cast<int> (std::floor (body.getY())) - 1;
        const int split = juce::roundToInt (body.getY()) + topRows;
        const int bottom = static_cast<int> (std::ceil (body.getBottom())) + 1;
        const int left = static_cast<int> (std::floor (body.getX())) - 1;
        const int width = static_cast<int> (std::ceil (body.getRight())) + 1 - left;
        const auto splitY = static_cast<float> (split);

        {
            const juce::Graphics::ScopedSaveState state (g);
            // Both halves fill the same path and differ only in clip and gradient. The clips share
            // the edge at split, which matters for translucent notes: rows filled twice would look
            // denser.
            g.reduceClipRegion (juce::Rectangle<int> (left, top, width, std::max (0, split - top)));
            g.setGradientFill (juce::ColourGradient::vertical (lighter (base, base.getAlpha()), body.getY(), base, splitY));
            g.fillPath (path);
        }
        {
            const juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (juce::Rectangle<int> (left, split, width, std::max (0, bottom - split)));
            g.setGradientFill (juce::ColourGradient::vertical (base, splitY, darker (base, base.getAlpha()), body.getBottom()));
            g.fillPath (path);
        }

        // The inset takes 2.6 off each dimension, so smaller bodies would have next to no face
        // left. With a translucent base the face blends over the gradient and the middle ends up
        // denser than the rim.
        if (body.getWidth() > 3.0f && body.getHeight() > 3.0f)
        {
            g.setColour (base);
            g.fillRoundedRectangle (body.reduced (1.3f), corner);
        }
    }

    /** Diagonal hatching and an outline inside a locked note's body. */
    void paintLockHatch (juce::Graphics& g, juce::Rectangle<float> body, float corner, juce::uint8 alpha)
    {
        const juce::Colour ink (0xff252835);
        juce::Path path;
        path.addRoundedRectangle (body, corner);

        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (path);

        const float h = body.getHeight();
        const float t = juce::jlimit (1.0f, 2.0f, 0.1f * h);
        // The lower bound of 4 keeps the loop step positive even for a body of no height. A height
        // of 16 gives a thickness of 1.6, a spacing of 12 and strokes 2 wide.
        const float spacing = std::max (4.0f, 0.75f * h);
        juce::Path strokes;

        // Each stroke climbs at 45 degrees and so moves right by h. Starting one height left of
        // the body fills its upper left corner too, and the clip removes what sticks out.
        for (float x = body.getX() - h; x < body.getRight(); x += spacing)
        {
            strokes.startNewSubPath (x, body.getBottom());
            strokes.lineTo (x + h, body.getY());
        }

        g.setColour (ink.withAlpha (static_cast<juce::uint8> (juce::roundToInt (0.65f * alpha))));
        g.strokePath (strokes, juce::PathStrokeType (1.25f * t));

        g.setColour (ink.withAlpha (static_cast<juce::uint8> (juce::roundToInt (0.9f * alpha))));
        // An outline is centred on its rectangle's edge, so insetting by half the thickness keeps
        // the full line inside the clip.
        g.drawRoundedRectangle (body.reduced (t / 2.0f), corner, t);
    }
}

//==============================================================================
juce::String KSRiffView::getKeyLabel (int pitch)
{
    // Only the C of each octave gets a label; the empty string tells paintImpl to draw none. With
    // middle C counted as octave 3, pitch 60 reads C3 and 72 reads C4.
    if (pitch % 12 != 0)
        return {};

    return juce::MidiMessage::getMidiNoteName (pitch, true, true, 3);
}

void KSRiffView::paint (juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int imageWidth = std::max (1, juce::roundToInt (static_cast<float> (getWidth()) * scale));
    const int imageHeight = std::max (1, juce::roundToInt (static_cast<float> (getHeight()) * scale));

    // Apart from the flag, only validity and size are compared. A change to notes, range, scale,
    // selection or drag has to set needsRedraw, or the old picture stays on screen.
    if (needsRedraw || ! cachedImage.isValid() || cachedImage.getWidth() != imageWidth || cachedImage.getHeight() != imageHeight)
    {
        cachedImage = juce::Image (juce::Image::ARGB, imageWidth, imageHeight, true);
        juce::Graphics picture (cachedImage);
        // The image is measured in physical pixels while paintImpl works in the view's own
        // coordinates; this transform joins the two and keeps the picture sharp on scaled
        // displays.
        picture.addTransform (juce::AffineTransform::scale (scale));
        picture.fillAll (KSColours::controlBackground);
        paintImpl (picture, { 0, static_cast<int> (selectedLane->getStepsCount()) }, 0, true);
        needsRedraw = false;
    }

    if (! g.isClipEmpty())
        g.drawImage (cachedImage, getLocalBounds().toFloat());
}

void KSRiffView::paintImpl (juce::Graphics& g, juce::Range<int> steps, int columnOffset, bool drawKeys)
{
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());
    const auto pitches = getVisiblePitches();
    const auto rows = getRowBounds (static_cast<int> (pitches.size()));
    const float keyWidth = std::max (0.0f, keyColumnPercent * width / 100.0f);
    // Without keys, cells and notes all move left by the key column's width, so both must apply
    // the same shift to stay aligned.
    const float shift = drawKeys ? 0.0f : keyColumnPercent * width / 100.0f;
    const int columnCount = stepColumns.items.size();

    const auto column = [this, columnCount] (int q) -> std::optional<juce::Rectangle<float>>
    {
        // A column index outside the layout yields nullopt, which callers treat as nothing to
        // draw.
        if (juce::isPositiveAndBelow (q, columnCount))
            return stepColumns.items.getReference (q).currentBounds;

        return std::nullopt;
    };

    //==============================================================================
    // Rows, keys and cells.
    const auto& lane = *selectedLane;
    const auto quantization = lane.getQuantization();
    // Even quantization values from 4 up shade the cells in groups of three, the rest in groups of
    // four: 4 gives 3, while 2 and 5 give 4.
    const int groupSize = quantization >= 3 && quantization % 2 == 0 ? 3 : 4;
    const auto playRange = lane.getRange();
    const bool showScale = lane.isShowScaleActive();
    const auto& scale = lane.getScale();
    const bool scaleIsEmpty = scale.getNotes().empty();
    // The cast selects the 0 to 255 overload of withAlpha rather than the one taking a 0 to 1
    // float; 38 is about 15 % opacity.
    const auto tint = KSColours::riffs[selectedIndex].withAlpha (static_cast<juce::uint8> (38));

    for (std::size_t r = 0; r < rows.size(); ++r)
    {
        const auto row = rows[r];
        const int pitch = pitches[r];
        const bool black = isBlackKey (pitch);

        if (drawKeys)
        {
            const juce::Rectangle<float> key (row.getX(), row.getY(), keyWidth, row.getHeight());
            g.setColour (black ? KSColours::sequencerBackground : KSColours::whiteText);
            g.fillRect (key);
            g.setColour (KSColours::sequencerBackground);
            g.drawRect (key, 0.5f);

            if (const auto label = getKeyLabel (pitch); label.isNotEmpty())
            {
                // Labels appear only on C, a white key, so dark ink works without testing for
                // black.
                g.setColour (juce::Colour (0xff1a1a1a));
                g.setFont (KSFonts::nexaBold (std::min (0.46f * keyWidth, 0.68f * row.getHeight()), 0.1f));
                g.drawFittedText (label,
                                  juce::Rectangle<int> (juce::roundToInt (key.getX()), juce::roundToInt (key.getY()),
                                                        juce::roundToInt (key.getWidth()), juce::roundToInt (key.getHeight())),
                                  juce::Justification::centred, 1);
            }
        }

        // An empty scale counts every pitch as in scale, so showing it tints all rows.
        const bool inScale = scaleIsEmpty || scale.isInScale (juce::jlimit (0, 127, pitch));

        for (int s = steps.getStart(); s < steps.getEnd(); ++s)
        {
            const int q = s + columnOffset;
            const auto cellColumn = column (q);

            if (! cellColumn.has_value())
                continue;

            // Groups alternate: with a size of 4, columns 0 to 3 are plain, 4 to 7 use the pair
            // shade and 8 to 11 are plain again.
            const bool pair = ((q / groupSize) & 1) != 0;
            auto colour = black ? (pair ? KSColours::blackStepPair : KSColours::blackStep)
                                : (pair ? KSColours::whiteStepPair : KSColours::whiteStep);
            // Both ends of the playback range are inclusive here, so the column equal to its end
            // keeps full opacity.
            colour = colour.withAlpha (static_cast<juce::uint8> (q < playRange.start || q > playRange.end ? 128 : 255));

            if (showScale && inScale)
                colour = colour.overlaidWith (tint);

            g.setColour (colour);
            g.fillRect (cellColumn->translated (-shift, 0.0f).getIntersection (row));
        }
    }

    //==============================================================================
    // Notes of the shown riffs, later lanes over earlier ones.
    const auto firstColumn = column (columnOffset);

    // The note geometry below takes its width from column 0 and its vertical extent from the first
    // shown column, so it cannot go on without them.
    if (columnCount == 0 || ! firstColumn.has_value())
        return;

    const int n = steps.getLength();
    const float firstWidth = stepColumns.items.getReference (0).currentBounds.getWidth();
    const float minWidth = std::max (4.0f, 0.25f * firstWidth);
    const float corner = 0.006f * height;
    const auto lastColumn = column (columnOffset + n - 1);

    std::uint8_t selectedLaneIndex = 0, selectedNote = 0;
    const bool hasSelection = getSelectedNote (selectedLaneIndex, selectedNote);
    const bool dragging = currentAction == moveAction || currentAction == resizeStartAction || currentAction == resizeEndAction;

    for (std::uint8_t l = 0; l < numLanes; ++l)
    {
        auto* sequencer = manager.getSequencer (l);

        if (sequencer == nullptr || ! isShown (*sequencer))
            continue;

        const auto notes = copyNotes (*sequencer);
        const auto laneRange = sequencer->getRange();
        const int rangeStart = laneRange.start;
        const int rangeEnd = std::max (laneRange.end, laneRange.start);
        const auto laneColour = l == 0 ? KSColours::activeAccent : KSColours::riffs[l];
        // The index is checked against this copy because the list may be shorter than when the
        // drag began. In other lanes this stays empty, so they show no drag preview.
        const std::optional<KSNote> dragged = dragging && l == dragLane && dragNote < notes.size()
                                                  ? std::optional<KSNote> (notes[dragNote]) : std::nullopt;

        for (std::size_t i = 0; i < notes.size(); ++i)
        {
            const auto& note = notes[i];
            // If a step had 4 engine steps, a note at 6 with length 4 would have s0 = 1, start 1.5
            // and end 2.5, and so touch cells 1 and 2.
            const int s0 = note.step / KSSequencerBase::engineStepsPerStep;
            const float startPosition = static_cast<float> (note.step) / stepUnits;
            const float endPosition = static_cast<float> (note.step + note.length) / stepUnits;
            const auto row = std::find (pitches.begin(), pitches.end(), static_cast<int> (note.pitch));

            // Empty entries are skipped here rather than filtered out beforehand, since i is
            // compared with dragNote and selectedNote and must keep its position.
            if (note.empty || s0 >= n || endPosition <= static_cast<float> (steps.getStart())
                || startPosition >= static_cast<float> (steps.getEnd()) || row == pitches.end())
                continue;

            float factor = l == selectedIndex ? 1.0f : 0.5f;

            // The live preview of a drag: what the release would remove is dimmed, a note of the
            // dragged pitch under it is hidden.
            if (dragged.has_value() && i != dragNote
                && dragged->step < note.step + note.length && note.step < dragged->step + dragged->length)
            {
                // Notes that merely touch do not get here: one ending at 4 and one starting at 4
                // fail the strict comparison.
                if (note.pitch == dragged->pitch)
                    continue;

                if (overlapShouldRemove (*dragged, note))
                    factor *= 0.4f;
            }

            // Notes that start or end outside the playback range are dimmed. The range's last
            // step is played, so a note starting on it counts as inside.
            const int startStep = note.step / KSSequencerBase::engineStepsPerStep;
            const int endStep = std::max ((note.step + note.length) / KSSequencerBase::engineStepsPerStep, startStep);
            // With a range of 4 to 7, a note starting on step 7 keeps its factor, while one on
            // step 8, or one filling steps 2 and 3, is dimmed. The factors multiply: 0.5 * 0.4 *
            // 0.8 = 0.16, an alpha of 41.
            factor *= rangeStart < endStep && startStep <= rangeEnd ? 1.0f : 0.8f;

            const auto alpha = alphaOf (factor);
            const int endCol = std::min (static_cast<int> (std::ceil (endPosition)), n);

            // A note of no length on a whole step has its end column equal to s0 and is dropped
            // here.
            if (endCol <= s0)
                continue;

            const auto base = laneColour.withAlpha (alpha);
            const auto rowBounds = rows[static_cast<std::size_t> (std::distance (pitches.begin(), row))];
            const float noteEndX = getTimelineXForStepPosition (endPosition, columnOffset);

            // One body per run of steps in active gategrid blocks.
            for (int s = s0; s < endCol;)
            {
                // A note over steps 0 to 7 with 4 and 5 gated off becomes two bodies, 0 to 3 and 6
                // to 7. The cast keeps 8 bits, so step numbers must stay below 256.
                if (! sequencer->getGategridBlockActive (sequencer->getGategridBlockOfStep (static_cast<std::uint8_t> (s))))
                {
                    ++s;
                    continue;
                }

                const int runStart = s;

                while (s < endCol && sequencer->getGategridBlockActive (sequencer->getGategridBlockOfStep (static_cast<std::uint8_t> (s))))
                    ++s;

                const auto startColumn = column (runStart + columnOffset);
                const auto endColumn = column (s - 1 + columnOffset);

                if (! startColumn.has_value() || ! endColumn.has_value())
                    continue;

                float x0 = startColumn->getX();

                // Only the first run can begin inside a cell; a run after a gap starts at its
                // cell's left edge.
                if (runStart == s0)
                    x0 += (startPosition - static_cast<float> (s0)) * firstWidth;

                float x1 = endColumn->getRight();

                // Only the run that reaches the note's last cell may end inside it. The minimum
                // also stops notes that continue past the shown columns.
                if (s == endCol)
                    x1 = std::min ({ noteEndX, lastColumn.has_value() ? lastColumn->getRight() : x1, x1 });

                if (x1 - x0 <= 0.0f)
                    continue;

                auto body = juce::Rectangle<float> (x0 - shift, firstColumn->getY(), x1 - x0, firstColumn->getHeight())
                                .getIntersection (rowBounds);

                // Widening comes after the cut to the row, so a very short note stays visible
                // around its centre. A first column 40 wide gives a minimum of 10, one 12 wide
                // gives 4.
                if (body.getWidth() < minWidth)
                    body = body.withSizeKeepingCentre (minWidth, body.getHeight());

                // Leaves a tenth of the height free above and below, which separates notes in
                // neighbouring rows.
                body = body.withSizeKeepingCentre (body.getWidth(), 0.8f * body.getHeight());

                paintNoteBody (g, body, corner, base);

                if (note.locked)
                    paintLockHatch (g, body, corner, alpha);

                // Drawn last so that neither body nor hatching covers it, and once per body when
                // gating splits the note. Its opacity ignores the dimming factor, so a dimmed
                // selection still stands out.
                if (hasSelection && selectedLaneIndex == l && selectedNote == i)
                {
                    g.setColour (KSColours::whiteText.withAlpha (static_cast<juce::uint8> (242)));
                    g.drawRoundedRectangle (body.reduced (0.8f), corner, std::max (1.5f, 0.08f * body.getHeight()));
                }
            }
        }
    }
}
