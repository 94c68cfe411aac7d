#include "KSFonts.h"

#include "JuceCompat.h"
#include "KSBinaryDataFonts.h"
#include "model/KSGlobalSettingsManager.h"

#include <array>
#include <mutex>

namespace
{
/** The four faces, each parsed from its embedded font on first use.

    The faces live until JUCE shuts down (DeletedAtShutdown), not in function statics: a typeface
    destroyed by the C++ runtime after JUCE's own shutdown would outlive the framework's caches
    and leak checks. After a shutdown (a host that unloads every instance and loads one again)
    the next call builds them anew.
*/
class FaceStore : private juce::DeletedAtShutdown
{
public:
    enum Face { extrabold, semibold, bold, nexaBold, numFaces };

    ~FaceStore() override { clearSingletonInstance(); }

    const juce::Font& get (Face face)
    {
        std::call_once (built[(size_t) face], [this, face] { fonts[(size_t) face] = makeFace (face); });
        return fonts[(size_t) face];
    }

    JUCE_DECLARE_SINGLETON (FaceStore, false)

private:
    static juce::Font makeFace (Face face)
    {
        static constexpr std::array<std::pair<const char*, int>, numFaces> data { {
            { KSBinaryDataFonts::Wavehaus158ExtraBold_otf, KSBinaryDataFonts::Wavehaus158ExtraBold_otfSize },
            { KSBinaryDataFonts::Wavehaus95SemiBold_otf, KSBinaryDataFonts::Wavehaus95SemiBold_otfSize },
            { KSBinaryDataFonts::Wavehaus128Bold_otf, KSBinaryDataFonts::Wavehaus128Bold_otfSize },
            { KSBinaryDataFonts::NexaBold_otf, KSBinaryDataFonts::NexaBold_otfSize },
        } };

        const auto [bytes, size] = data[(size_t) face];
        if (size > 0)
            if (auto typeface = juce::Typeface::createSystemTypefaceFor (bytes, (size_t) size))
                return KSJuceCompat::makeFont (std::move (typeface));

        DBG ("KSFonts: an embedded font did not load; the default sans-serif stands in");
        loadedAll = false;
        return juce::Font (juce::Font::getDefaultSansSerifFontName(), 14.0f, juce::Font::bold);
    }

public:
    static inline std::atomic<bool> loadedAll { true };

private:
    std::array<std::once_flag, numFaces> built;
    std::array<juce::Font, numFaces> fonts;
};

JUCE_IMPLEMENT_SINGLETON (FaceStore)

juce::Font scaled (FaceStore::Face face, float height, float extraKerning)
{
    const auto extraPercent = KSGlobalSettingsManager::getInstance().getExtraFontHeight();
    auto font = FaceStore::getInstance()->get (face);
    font.setHeight (height * (1.0f + (float) extraPercent / 100.0f));
    font.setExtraKerningFactor (extraKerning);
    return font;
}
} // namespace

juce::Font KSFonts::extrabold (float height, float extraKerning)
{
    return scaled (FaceStore::extrabold, height, extraKerning);
}

juce::Font KSFonts::semibold (float height, float extraKerning)
{
    return scaled (FaceStore::semibold, height, extraKerning);
}

juce::Font KSFonts::bold (float height, float extraKerning)
{
    return scaled (FaceStore::bold, height, extraKerning);
}

juce::Font KSFonts::nexaBold (float height, float extraKerning)
{
    return scaled (FaceStore::nexaBold, height, extraKerning);
}

bool KSFonts::hasEmbeddedFaces()
{
    for (auto face : { FaceStore::extrabold, FaceStore::semibold, FaceStore::bold, FaceStore::nexaBold })
        FaceStore::getInstance()->get (face);
    return FaceStore::loadedAll.load();
}

namespace
{
/** height, or height scaled down so that a text measured textWidth wide at it fits width. */
float heightWithin (float height, float textWidth, float width)
{
    // A little room to spare: the fitting routines compare the rounded glyph positions.
    const auto room = 0.98f * std::max (0.0f, width);
    return textWidth > room ? height * room / textWidth : height;
}
} // namespace

float KSFonts::heightFitting (juce::Font (*face) (float, float), const juce::String& text, float height, float extraKerning, float width)
{
    if (height <= 0.0f || text.isEmpty())
        return height;

    // A text's width grows in proportion to its height, kerning included.
    return heightWithin (height, KSJuceCompat::getStringWidth (face (height, extraKerning), text), width);
}

float KSFonts::heightFittingEveryFontSize (juce::Font (*face) (float, float), const juce::String& text, float height, float extraKerning, float width)
{
    if (height <= 0.0f || text.isEmpty())
        return height;

    // A text's width grows in proportion to its height, kerning included.
    const auto font = face (height, extraKerning);
    const auto largest = 1.0f + (float) KSGlobalSettingsManager::maxExtraFontHeight / 100.0f;
    const auto widthAtLargest = KSJuceCompat::getStringWidth (font, text) * height * largest / font.getHeight();
    return heightWithin (height, widthAtLargest, width);
}
