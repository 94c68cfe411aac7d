/*
 * Checks how random preset names come about: which templates a style offers, how tokens become
 * words, what makes a candidate unusable and which numbered name then stands in. Most cases hand a
 * GeneratorConfig, either the built-in one or a tiny hand-made one, to a PresetNameGenerator and
 * compare what generateUnique returns for a set of taken names. No case sets a seed, so each one
 * leaves a single possible result, tests a property over many draws, or accepts a wide statistical
 * band. Template choice, trimming and token search are static and are tested without a generator.
 */
#include "presets/KSPresetNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using presetnames::GeneratorConfig;
using presetnames::PresetNameGenerator;
using presetnames::WeightedTemplate;

namespace
{
// Options is filled by position, so these parameters must stay in the order of its members. The
// defaults suit most cases: any style, 32 characters, 128 attempts, numbers allowed.
PresetNameGenerator::Options options (std::string style = "any", uint64_t maxLength = 32, int32_t maxAttempts = 128, bool allowNumbers = true)
{
    return { std::move (style), maxLength, maxAttempts, allowNumbers };
}

/** A vocabulary with one possible name, so results do not depend on the seed. */
GeneratorConfig singleName (std::string pattern = "{adj} {noun}")
{
    GeneratorConfig c;
    // One word per category and one template of weight 1 leave "Golden Riff" as the sole result of
    // the default pattern. Tests can therefore compare whole strings and take any other result for
    // the fallback.
    c.wordLists = { { "adj", { "Golden" } }, { "noun", { "Riff" } } };
    c.templates = { { std::move (pattern), 1 } };
    return c;
}

// Compares with the ASCII range instead of calling std::isdigit, which depends on the locale and
// is undefined for negative char values.
bool hasDigit (const std::string& s)
{
    return std::any_of (s.begin(), s.end(), [] (char c)
                        { return c >= '0' && c <= '9'; });
}

// Splits at each single space: "Neon Riff" gives 0 to 4, then 5 to 9, and start becomes 10, which
// ends the loop. Two spaces in a row would add an empty word, so a name with bad spacing fails a
// lookup in a word list too.
std::set<std::string> wordsOf (const std::string& name)
{
    std::set<std::string> words;
    size_t start = 0;
    while (start < name.size())
    {
        auto end = name.find (' ', start);
        if (end == std::string::npos)
            end = name.size();
        words.insert (name.substr (start, end - start));
        start = end + 1;
    }
    return words;
}
} // namespace

TEST (KSPresetNames, builtInVocabularyHasTheListedSizesAndTemplateWeights)
{
    const auto c = PresetNameGenerator::defaultConfig();
    const std::pair<const char*, size_t> sizes[] = { { "adj", 38 }, { "noun", 42 }, { "action", 17 }, { "suffix", 19 }, { "state", 12 }, { "place", 11 }, { "material", 11 } };
    // Together with the seven lookups below, the exact count rules out an extra category. at()
    // throws for a missing one, which also fails the test.
    EXPECT_EQ (c.wordLists.size(), 7u);
    for (const auto& [category, size] : sizes)
        EXPECT_EQ (c.wordLists.at (category).size(), size) << category;

    EXPECT_EQ (c.wordLists.at ("adj").back(), "Zero-G");
    EXPECT_EQ (c.wordLists.at ("noun").front(), "Sequence");
    ASSERT_EQ (c.templates.size(), 10u);
    // The weights add up to 100, so a draw from 1 to 100 over the full list reads as a percentage.
    // The next test relies on that.
    int sum = 0;
    for (const auto& t : c.templates)
        sum += t.weight;
    EXPECT_EQ (sum, 100);
    EXPECT_EQ (c.styles.size(), 8u);
    EXPECT_EQ (c.styles.at ("sequence").templates.back().pattern, "{noun} {num}");
    EXPECT_EQ (c.bannedWords, std::vector<std::string> { "chord" });
    EXPECT_EQ (c.minNumber, 1);
    EXPECT_EQ (c.maxNumber, 99);
}

TEST (KSPresetNames, weightedDrawsPickTheTemplateCoveringThem)
{
    const auto c = PresetNameGenerator::defaultConfig();
    const auto withNumbers = PresetNameGenerator::candidateTemplates (c, "any", true);
    const auto withoutNumbers = PresetNameGenerator::candidateTemplates (c, "any", false);

    ASSERT_EQ (withNumbers.size(), 10u);
    ASSERT_EQ (withoutNumbers.size(), 9u);

    // Draws count from 1 and run through the summed weights: 24 is the last one for the first
    // template and 25 the first for the second. Without numbers one template drops out and leaves
    // no gap, so draw 92 reaches the pattern that draw 100 reaches in the full list.
    const struct
    {
        const std::vector<const WeightedTemplate*>* candidates;
        int draw;
        const char* pattern;
    } cases[] = {
        { &withNumbers, 1, "{adj} {noun}" },
        { &withNumbers, 24, "{adj} {noun}" },
        { &withNumbers, 25, "{action} {noun}" },
        { &withNumbers, 100, "{action} {adj} {noun}" },
        { &withoutNumbers, 65, "{place} {noun}" },
        { &withoutNumbers, 92, "{action} {adj} {noun}" },
    };
    for (const auto& k : cases)
        EXPECT_EQ (PresetNameGenerator::templateForDraw (*k.candidates, k.draw)->pattern, k.pattern) << k.draw;
}

TEST (KSPresetNames, styleKeyIsLowerCasedAndUnknownKeysUseTheConfigurationTemplates)
{
    const auto c = PresetNameGenerator::defaultConfig();

    // Both spellings find the key "sequence". Its four templates become three without numbers,
    // because "{noun} {num}" no longer qualifies.
    EXPECT_EQ (PresetNameGenerator::candidateTemplates (c, "Sequence", true).size(), 4u);
    EXPECT_EQ (PresetNameGenerator::candidateTemplates (c, "SEQUENCE", false).size(), 3u);
    EXPECT_EQ (PresetNameGenerator::candidateTemplates (c, "any", true).size(), 10u);
    EXPECT_EQ (PresetNameGenerator::candidateTemplates (c, "techno", true).size(), 10u);

    // "Sequence" uses the profile's words only ("Stepper" is not in the configuration's lists).
    PresetNameGenerator gen (PresetNameGenerator::defaultConfig());
    const auto& seq = c.styles.at ("sequence").wordLists;
    std::set<std::string> allowed;
    for (const auto& [_, words] : seq)
        allowed.insert (words.begin(), words.end());

    for (int i = 0; i < 200; ++i)
    {
        // Numbers are off because a drawn number would count as a word that none of the lists
        // holds.
        const auto name = gen.generateUnique ({}, options ("Sequence", 32, 128, false));
        for (const auto& w : wordsOf (name))
            EXPECT_TRUE (allowed.count (w) != 0) << name;
    }
}

TEST (KSPresetNames, styleWordListsTakePrecedenceAndMissingCategoriesFallBack)
{
    // Under "melody" places come from its four, never from the configuration's eleven.
    {
        auto c = PresetNameGenerator::defaultConfig();
        c.styles.at ("melody").templates = { { "{place} {suffix}", 1 } };
        // Copied before the configuration is moved into the generator; afterwards c may no longer
        // hold its lists.
        const auto styleSuffixes = c.wordLists.at ("suffix");
        PresetNameGenerator gen (std::move (c));
        const std::set<std::string> places { "Horizon", "Moonlight", "Skyline", "Sunrise" };

        for (int i = 0; i < 100; ++i)
        {
            const auto name = gen.generateUnique ({}, options ("melody"));
            // The places are single words, so the first space ends the place and everything after
            // it is the suffix, even one of several words.
            const auto space = name.find (' ');
            ASSERT_NE (space, std::string::npos) << name;
            EXPECT_TRUE (places.count (name.substr (0, space)) != 0) << name;
            EXPECT_NE (std::find (styleSuffixes.begin(), styleSuffixes.end(), name.substr (space + 1)), styleSuffixes.end())
                << name;
        }
    }

    // A profile whose templates all fail to qualify uses the configuration's templates with its own words.
    {
        auto c = singleName();
        // With numbers off "{adj} {num}" drops out, and "{noun}" has weight 0, so the
        // configuration's "{adj} {noun}" is used. "Mine" comes from the profile, while its empty
        // noun list counts as missing and yields "Riff".
        c.styles["mine"] = { { { "adj", { "Mine" } }, { "noun", {} } }, { { "{adj} {num}", 5 }, { "{noun}", 0 } } };
        PresetNameGenerator gen (std::move (c));
        EXPECT_EQ (gen.generateUnique ({}, options ("MINE", 32, 1, false)), "Mine Riff");
    }
}

TEST (KSPresetNames, withoutNumbersNoNameHasDigits)
{
    PresetNameGenerator gen (PresetNameGenerator::defaultConfig());
    for (const char* style : { "any", "sequence", "random" })
        for (int i = 0; i < 300; ++i)
            EXPECT_FALSE (hasDigit (gen.generateUnique ({}, options (style, 32, 128, false)))) << style;

    // With numbers the number lies in the configured bounds, whichever member holds the smaller.
    auto c = singleName ("{num}");
    c.minNumber = 7;
    c.maxNumber = 5;
    PresetNameGenerator numbers (std::move (c));
    // Given equal chances for the three values, 200 draws miss one of them with a probability far
    // below one in a billion, so the exact comparison is stable.
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i)
        seen.insert (numbers.generateUnique ({}, options()));
    EXPECT_EQ (seen, (std::set<std::string> { "5", "6", "7" }));
}

TEST (KSPresetNames, takenNamesBlockInAnyCaseAndTheNumberedFallbackFollows)
{
    PresetNameGenerator gen (singleName());

    EXPECT_EQ (gen.generateUnique ({}, options()), "Golden Riff");
    EXPECT_EQ (gen.generateUnique ({ "golden riff" }, options()), "New Preset 1");
    EXPECT_EQ (gen.generateUnique ({ "GOLDEN RIFF", "new preset 1", "New Preset 2" }, options()), "New Preset 3");

    // "New Preset 1" has 12 characters. With a limit of 11 no numbered name fits and the bare "New
    // Preset" is returned, even when the limit is 0 and that name is longer than allowed.
    const struct
    {
        uint64_t maxLength;
        const char* expected;
    } lengths[] = {
        { 0, "New Preset" },
        { 10, "New Preset" },
        { 11, "New Preset" },
        { 12, "New Preset 1" },
    };
    for (const auto& k : lengths)
        EXPECT_EQ (gen.generateUnique ({ "golden riff" }, options ("any", k.maxLength)), k.expected) << k.maxLength;

    // Every numbered name taken: "New Preset" even though it is taken as well.
    std::unordered_set<std::string> all { "golden riff", "New Preset" };
    // The numbering stops at 9999: with all of these taken, 10000 is not tried although it would
    // fit into 32 characters.
    for (int k = 1; k <= 9999; ++k)
        all.insert ("new preset " + std::to_string (k));
    EXPECT_EQ (gen.generateUnique (all, options()), "New Preset");
}

TEST (KSPresetNames, atLeastOneAttemptRunsAndMaxAttemptsBoundsThem)
{
    // Two names with equal chances: with one attempt the fallback shows up about half the time,
    // with maxAttempts 0 or negative exactly as often, and with many attempts never.
    GeneratorConfig c;
    c.wordLists = { { "a", { "Taken", "Free" } } };
    c.templates = { { "{a}", 1 } };
    PresetNameGenerator gen (std::move (c));

    for (const int maxAttempts : { 0, -3, 1 })
    {
        int fallbacks = 0;
        for (int i = 0; i < 400; ++i)
        {
            const auto name = gen.generateUnique ({ "taken" }, options ("any", 32, maxAttempts));
            EXPECT_TRUE (name == "Free" || name == "New Preset 1") << name;
            fallbacks += name == "New Preset 1";
        }
        // 400 draws at even odds give 200 fallbacks on average with a standard deviation of 10.
        // The bounds lie eight deviations away, so chance does not fail this test.
        EXPECT_GT (fallbacks, 120) << maxAttempts;
        EXPECT_LT (fallbacks, 280) << maxAttempts;
    }

    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (gen.generateUnique ({ "taken" }, options ("any", 32, 64)), "Free");
}

TEST (KSPresetNames, expansionAndSpacing)
{
    // Tokens are replaced first and whitespace is tidied afterwards: the second pattern becomes
    // "Golden", a run of blanks, tab and newline, then "Riff" and two blanks, and ends as "Golden
    // Riff".
    const struct
    {
        const char* pattern;
        const char* expected;
    } cases[] = {
        { "{colour} {noun}", "Riff" }, // a token with no list leaves no leading space
        { "{adj}   \t{missing}\n {noun}  ", "Golden Riff" },
        { "{adj} {noun", "Golden {noun" }, // "{" with no "}" after it stays
        { "{ADJ}-{noun}", "-Riff" },       // tokens are case-sensitive
        { "x{}y", "xy" },
    };
    for (const auto& k : cases)
    {
        PresetNameGenerator gen (singleName (k.pattern));
        EXPECT_EQ (gen.generateUnique ({}, options()), k.expected) << k.pattern;
    }

    // A name with only whitespace or nothing is refused.
    PresetNameGenerator empty (singleName ("{none} \t"));
    EXPECT_EQ (empty.generateUnique ({}, options()), "New Preset 1");
}

TEST (KSPresetNames, bannedWordsAndNoCandidates)
{
    // Expands to "Golden Chords", which is refused because banned words match inside a longer word
    // and in any case.
    auto banned = singleName ("{adj} Chords");
    banned.bannedWords = { "", "CHORD" };
    PresetNameGenerator gen (std::move (banned));
    EXPECT_EQ (gen.generateUnique ({}, options()), "New Preset 1");

    auto noTemplates = singleName ("{adj} {num}");
    // Nothing qualifies here: the first template needs a number while numbers are off, and the
    // added one has weight 0. The result is the numbered fallback.
    noTemplates.templates.push_back ({ "{adj}", 0 });
    PresetNameGenerator none (std::move (noTemplates));
    EXPECT_EQ (none.generateUnique ({}, options ("any", 32, 5, false)), "New Preset 1");
}

TEST (KSPresetNames, builtInNamesFitTheSaveFormAndAvoidBannedWords)
{
    PresetNameGenerator gen (PresetNameGenerator::defaultConfig());
    for (const char* style : { "any", "riff", "bass", "arp", "rhythm", "evolving", "melody" })
        for (int i = 0; i < 300; ++i)
        {
            const auto name = gen.generateUnique ({}, options (style));
            // The options allow 32 characters, so staying within 30 is a property of the built-in
            // vocabulary, not of the limit. Longer words added there can break it.
            EXPECT_LE (name.size(), 30u) << name;
            // rfind with position 0 tests just the start of the name, so this says that no draw
            // ended in the fallback.
            EXPECT_EQ (name.rfind ("New Preset", 0), std::string::npos) << name;
            EXPECT_EQ (name, PresetNameGenerator::trim (name));
        }
}

TEST (KSPresetNames, trimAndContainsToken)
{
    const struct
    {
        const char* in;
        const char* out;
    } trims[] = {
        { "", "" },
        { " \t\n\v\f\r", "" },
        { "  a b  ", "a b" },
        { "\xA0x\xA0", "\xA0x\xA0" },
    };
    for (const auto& k : trims)
        EXPECT_EQ (PresetNameGenerator::trim (k.in), k.out);

    EXPECT_TRUE (PresetNameGenerator::containsToken ("{adj} {num}", "num"));
    EXPECT_FALSE (PresetNameGenerator::containsToken ("{number}", "num"));
    EXPECT_FALSE (PresetNameGenerator::containsToken ("{ num}", "num"));
}
