/*
 * Checks that the font functions scale the requested height by the global setting, keep the
 * kerning, return independent copies and use embedded typefaces.
 */
#include "ui/support/KSScopedExtraFontHeight.h"
#include "ui/look/KSFonts.h"

#include <gtest/gtest.h>

TEST (KSFonts, heightFollowsTheGlobalSettingAtEachCall)
{
    struct Case { int extra; float height; };
    // The setting is a percentage: 12 * 1.1 = 13.2 and 12 * 1.2 = 14.4, the same for each face.
    for (auto c : { Case { 0, 12.0f }, Case { 10, 13.2f }, Case { 20, 14.4f } })
    {
        kstest::ScopedExtraFontHeight setting (c.extra);
        for (auto* face : { &KSFonts::extrabold, &KSFonts::semibold, &KSFonts::bold, &KSFonts::nexaBold })
        {
            const auto font = face (12.0f, 0.1f);
            EXPECT_NEAR (font.getHeight(), c.height, 1.0e-4f) << "extra " << c.extra;
            EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.1f);
        }
    }
}

TEST (KSFonts, eachCallIsAFreshCopy)
{
    auto first = KSFonts::nexaBold (30.0f, 0.05f);
    first.setHeight (2.0f);
    const auto second = KSFonts::nexaBold (12.0f, 0.04f);
    EXPECT_NEAR (second.getHeight(), 12.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (second.getExtraKerningFactor(), 0.04f);
}

TEST (KSFonts, theFacesComeFromTheEmbeddedFonts)
{
    EXPECT_TRUE (KSFonts::hasEmbeddedFaces());
    // Faces that both fell back to one default font would share a name.
    EXPECT_NE (KSFonts::nexaBold (12.0f, 0.1f).getTypefacePtr()->getName(), KSFonts::extrabold (12.0f, 0.1f).getTypefacePtr()->getName());
}
