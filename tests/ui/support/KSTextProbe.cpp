/*
 * Paints a component into an off-screen image through a software renderer that also logs glyphs,
 * and turns that log into lists of text faults. During painting each drawGlyph call goes through
 * record, which maps the glyph's outline to image pixels and either extends the open run or closes
 * it and starts another. The other overridden drawing and state calls close the open run as well,
 * and finish closes the last one, so it has to come after the painting. textFaults then judges the
 * runs of one size, while textGrowthFaults compares the runs of two sizes.
 */
#include "KSTextProbe.h"

#include <algorithm>
#include <map>
#include <optional>

namespace kstest
{
namespace
{
    /** A software renderer that draws as usual and notes every glyph on the way. */
    class RecordingContext final : public juce::LowLevelGraphicsSoftwareRenderer
    {
    public:
        explicit RecordingContext (const juce::Image& image)
            : juce::LowLevelGraphicsSoftwareRenderer (image)
        {
        }

        void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
        {
            record (glyphNumber, t);
            juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
        }

        // Anything else drawn in between ends the run.
        void saveState() override
        {
            endRun();
            juce::LowLevelGraphicsSoftwareRenderer::saveState();
        }
        void restoreState() override
        {
            endRun();
            juce::LowLevelGraphicsSoftwareRenderer::restoreState();
        }
        void setOrigin (juce::Point<int> o) override
        {
            endRun();
            juce::LowLevelGraphicsSoftwareRenderer::setOrigin (o);
        }
        void addTransform (const juce::AffineTransform& t) override
        {
            endRun();
            juce::LowLevelGraphicsSoftwareRenderer::addTransform (t);
        }
        void fillRect (const juce::Rectangle<int>& r, bool replace) override
        {
            endRun();
            juce::LowLevelGraphicsSoftwareRenderer::fillRect (r, replace);
        }
        void fillRect (const juce::Rectangle<float>& r) override
        {
            endRun();
            juce::LowLevelGraphicsSoftwareRenderer::fillRect (r);
        }
        void fillPath (const juce::Path& p, const juce::AffineTransform& t) override
        {
            endRun();
            juce::LowLevelGraphicsSoftwareRenderer::fillPath (p, t);
        }
        void drawImage (const juce::Image& i, const juce::AffineTransform& t) override
        {
            endRun();
            juce::LowLevelGraphicsSoftwareRenderer::drawImage (i, t);
        }
        void drawLine (const juce::Line<float>& l) override
        {
            endRun();
            juce::LowLevelGraphicsSoftwareRenderer::drawLine (l);
        }

        // Closes the last run and moves the list out, so it is meant to be called once, at the
        // end.
        std::vector<TextRun> finish()
        {
            endRun();
            return std::move (runs);
        }

    private:
        void record (int glyphNumber, const juce::AffineTransform& t)
        {
            // The renderer drops its clip region once nothing is left to draw in, so a glyph
            // arriving then is invisible and there is no clip to test it against.
            if (stack->clip == nullptr)
                return;

            const auto& font = getFont();
            juce::Path outline;
            font.getTypefacePtr()->getOutlineForGlyph (glyphNumber, outline);
            const auto h = font.getHeight();
            // Typeface outlines have a height of 1, so they are scaled to the font's height and
            // horizontal scale first, then placed by the glyph's own transform and last by the
            // context's.
            const auto toDevice = stack->transform.getTransformWith (juce::AffineTransform::scale (h * font.getHorizontalScale(), h).followedBy (t));
            const auto box = outline.getBoundsTransformed (toDevice);

            // A space has an empty outline and stops here, which is why run texts contain no
            // spaces. Glyphs wholly outside the clip stop here too.
            if (box.isEmpty() || ! stack->clip->clipRegionIntersects (box.getSmallestIntegerContainer()))
                return;

            // This position does not include the context's transform. Positions of successive
            // glyphs can be compared because setOrigin, addTransform and restoreState end the run
            // before the coordinates change.
            const auto position = juce::Point<float> (t.getTranslationX(), t.getTranslationY());

            // A glyph behind the last one, on another line or far past it starts another text.
            if (! current.has_value() || current->font != font || position.x < lastPosition.x || position.y != lastPosition.y || box.getX() > current->bounds.getRight() + font.getHeight())
            {
                endRun();
                // The run starts with no glyphs and no text; the code below adds the first glyph
                // in the same way as later ones. With a font height of 15 and a run ending at x =
                // 100, a box starting at 116 gets here, while one starting at 110 on the same line
                // joins the run.
                current = TextRun { font, {}, box, 0, false, false };
                dotGlyph = glyphOf (font, '.');
                dotsInARow = 0;
            }

            current->text << characterOf (font, glyphNumber);

            current->bounds = current->glyphs == 0 ? box : current->bounds.getUnion (box);
            ++current->glyphs;
            lastPosition = position;

            // Half a pixel of overhang is allowed for rounding and antialiasing: with a clip
            // ending at 100, a glyph reaching 100.4 is whole and one reaching 100.6 is cut.
            const auto clip = stack->clip->getClipBounds().toFloat().expanded (0.5f);
            if (! clip.contains (box))
                current->cut = true;

            // Any visible glyph other than a full stop resets the count, so only three dots in
            // succession mark the run as shortened.
            dotsInARow = glyphNumber == dotGlyph ? dotsInARow + 1 : 0;
            if (dotsInARow >= 3)
                current->ellipsis = true;
        }

        // Returns the first glyph the font lays out for the character, or -1 when it gives none.
        static int glyphOf (const juce::Font& font, juce::juce_wchar c)
        {
            juce::Array<int> glyphs;
            juce::Array<float> xs;
            font.getGlyphPositions (juce::String::charToString (c), glyphs, xs);
            return glyphs.isEmpty() ? -1 : glyphs.getFirst();
        }

        /** The printable ASCII character the font draws with the glyph ('?' for any other). */
        juce::juce_wchar characterOf (const juce::Font& font, int glyphNumber)
        {
            // Glyph numbers belong to a typeface, whatever the font's size, so the pair identifies
            // the character. The cache spares a repeat of the search below, which lays out up to
            // 94 characters for one glyph.
            const auto key = std::make_pair (font.getTypefacePtr().get(), glyphNumber);
            if (const auto found = characters.find (key); found != characters.end())
                return found->second;

            juce::juce_wchar result = '?';
            for (juce::juce_wchar c = 33; c < 127; ++c)
                if (glyphOf (font, c) == glyphNumber)
                {
                    result = c;
                    break;
                }
            characters[key] = result;
            return result;
        }

        // Does nothing when no run is open, so the overrides can call it freely.
        void endRun()
        {
            if (current.has_value() && current->glyphs > 0)
                runs.push_back (*current);
            current.reset();
        }

        std::map<std::pair<const juce::Typeface*, int>, juce::juce_wchar> characters;
        std::vector<TextRun> runs;
        std::optional<TextRun> current;
        juce::Point<float> lastPosition;
        // The full stop's glyph in the current run's font, looked up again at the start of each
        // run.
        int dotGlyph = -1, dotsInARow = 0;
    };

    juce::String describe (const TextRun& run)
    {
        return "\"" + run.text + "\" at " + run.bounds.toString() + " (font " + juce::String (run.font.getHeight(), 2) + ")";
    }
} // namespace

std::vector<TextRun> probeTexts (juce::Component& component)
{
    // An image needs at least one pixel each way, so a component without a size is painted into 1
    // x 1.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    RecordingContext context (image);
    {
        juce::Graphics g (context);
        // True leaves the component's own alpha out, so a faded component is still painted in
        // full.
        component.paintEntireComponent (g, true);
    }
    return context.finish();
}

juce::StringArray textFaults (const std::vector<TextRun>& runs, const std::vector<juce::Rectangle<float>>& scrolledAreas, float overlapTolerance)
{
    juce::StringArray faults;

    // Touching a scrolled area excuses a cut only; the other faults are reported there too.
    const auto scrolled = [&] (const TextRun& run)
    {
        return std::any_of (scrolledAreas.begin(), scrolledAreas.end(), [&] (const auto& area)
                            { return area.intersects (run.bounds); });
    };

    for (const auto& run : runs)
    {
        if (run.cut && ! scrolled (run))
            faults.add ("cut: " + describe (run));
        if (run.ellipsis)
            faults.add ("ellipsis: " + describe (run));
        if (run.squeezed())
            faults.add ("squeezed to " + juce::String (run.font.getHorizontalScale(), 2) + ": " + describe (run));
    }

    // Each pair is tested once. Both boxes shrink on every side, so with the default 0.5 boxes
    // spanning 0 to 10 and 9.2 to 20 become 0.5 to 9.5 and 9.7 to 19.5 and do not count as
    // overlapping.
    for (size_t i = 0; i < runs.size(); ++i)
        for (size_t j = i + 1; j < runs.size(); ++j)
            if (runs[i].bounds.reduced (overlapTolerance).intersects (runs[j].bounds.reduced (overlapTolerance)))
                faults.add ("overlap: " + describe (runs[i]) + " and " + describe (runs[j]));

    return faults;
}
} // namespace kstest

namespace kstest
{
juce::StringArray textGrowthFaults (const std::vector<TextRun>& base, const std::vector<TextRun>& larger, float scale)
{
    juce::StringArray faults;
    // How often each text has come up in larger so far: the second "OK" there is compared with the
    // second "OK" in base. A further one without a partner is reported as missing from base.
    std::map<juce::String, size_t> seen;

    for (const auto& run : larger)
    {
        auto& index = seen[run.text];
        size_t found = 0;
        const TextRun* match = nullptr;

        // The counter advances only on equal texts, because the comparison before it
        // short-circuits.
        for (const auto& candidate : base)
            if (candidate.text == run.text && found++ == index)
            {
                match = &candidate;
                break;
            }

        ++index;

        // Two percent are allowed for rounding of font heights: from 15 at a scale of 1.2 the
        // target is 18, and anything from 17.64 up passes.
        if (match == nullptr)
            faults.add ("not drawn at the usual size: " + describe (run));
        else if (run.font.getHeight() < match->font.getHeight() * scale * 0.98f)
            faults.add ("did not grow by " + juce::String (scale, 2) + " (" + juce::String (match->font.getHeight(), 2) + " -> " + juce::String (run.font.getHeight(), 2) + "): " + describe (run));
    }

    return faults;
}
} // namespace kstest
