#include "KSFonts.h"

#include "JuceCompat.h"
#include "model/KSGlobalSettingsManager.h"

#if __has_include("KSBinaryDataFonts.h")
    #include "KSBinaryDataFonts.h"
    #define OSTREL_HAS_EMBEDDED_FONTS 1
#else
    #define OSTREL_HAS_EMBEDDED_FONTS 0
#endif

namespace
{
/** A face from the font file bytes in memory, at JUCE's default height. */
juce::Font makeFace ([[maybe_unused]] const char* data, [[maybe_unused]] int size)
{
#if OSTREL_HAS_EMBEDDED_FONTS
    if (data != nullptr && size > 0)
        if (auto typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) size))
            return KSJuceCompat::makeFont (std::move (typeface));

    DBG ("KSFonts: an embedded font did not load; the default sans-serif stands in");
#endif
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), 14.0f, juce::Font::bold);
}

juce::Font scaled (const juce::Font& face, float height, float extraKerning)
{
    const auto extraPercent = KSGlobalSettingsManager::getInstance().getExtraFontHeight();
    auto font = face;
    font.setHeight (height * (1.0f + (float) extraPercent / 100.0f));
    font.setExtraKerningFactor (extraKerning);
    return font;
}

#if OSTREL_HAS_EMBEDDED_FONTS
    #define OSTREL_FONT_DATA(name) KSBinaryDataFonts::name, KSBinaryDataFonts::name##Size
#else
    #define OSTREL_FONT_DATA(name) nullptr, 0
#endif
} // namespace

juce::Font KSFonts::extrabold (float height, float extraKerning)
{
    static const juce::Font face = makeFace (OSTREL_FONT_DATA (Wavehaus158ExtraBold_otf));
    return scaled (face, height, extraKerning);
}

juce::Font KSFonts::semibold (float height, float extraKerning)
{
    static const juce::Font face = makeFace (OSTREL_FONT_DATA (Wavehaus95SemiBold_otf));
    return scaled (face, height, extraKerning);
}

juce::Font KSFonts::bold (float height, float extraKerning)
{
    static const juce::Font face = makeFace (OSTREL_FONT_DATA (Wavehaus128Bold_otf));
    return scaled (face, height, extraKerning);
}

juce::Font KSFonts::nexaBold (float height, float extraKerning)
{
    static const juce::Font face = makeFace (OSTREL_FONT_DATA (NexaBold_otf));
    return scaled (face, height, extraKerning);
}

bool KSFonts::hasEmbeddedFaces()
{
    return OSTREL_HAS_EMBEDDED_FONTS != 0;
}
