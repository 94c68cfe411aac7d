#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

/**
    Proposes fresh, readable names for new presets ("Golden Riff", "Drifting Cascade 42") that
    clash with no name already in use.

    Names are byte strings. Whitespace is the six ASCII whitespace bytes only, and lower-casing
    maps A-Z to a-z and leaves every other byte alone, so the comparison of names never depends
    on the locale.
*/
namespace presetnames
{

/** One name template: "{category}" tokens stand for a word of that category, every other
    byte is copied. A weight of 0 or less means the template is never chosen. */
struct WeightedTemplate
{
    std::string pattern;
    int32_t weight = 0;
};

using WordLists = std::unordered_map<std::string, std::vector<std::string>>;

/** What one musical style changes: its word lists take precedence over the configuration's
    (a missing or empty list falls back), and its templates, when one of them qualifies,
    replace the configuration's for names of this style. */
struct StyleProfile
{
    WordLists wordLists;
    std::vector<WeightedTemplate> templates;
};

/** The whole vocabulary of a generator. */
struct GeneratorConfig
{
    WordLists wordLists;
    std::vector<WeightedTemplate> templates;
    std::unordered_map<std::string, StyleProfile> styles; // keys in lower case
    std::vector<std::string> bannedWords;                 // refused anywhere in a name, in any case
    int32_t minNumber = 1, maxNumber = 99;                // "{num}" bounds, inclusive, in either order
};

/**
    Joins words by weighted templates into names that are not taken.

    The generator has no lock and advances its random engine on every call: one thread at a
    time may use it (the save-preset form uses it on the message thread).
*/
class PresetNameGenerator
{
public:
    struct Options
    {
        std::string style = "any"; // a key the configuration's styles lack uses its own templates
        uint64_t maxLength = 32;   // in bytes
        int32_t maxAttempts = 128; // random names tried before the numbered fallback; one always is
        bool allowNumbers = true;  // whether templates with "{num}" may be used
    };

    /** Takes the configuration over and seeds the engine once from the system's
        non-deterministic source, so two generators produce unrelated names. */
    explicit PresetNameGenerator (GeneratorConfig configToUse);

    /** The built-in vocabulary: 7 word categories, 10 templates and 8 style profiles. */
    static GeneratorConfig defaultConfig();

    /** Returns a name whose lower-cased form is not among the lower-cased takenNames and that
        fits options.maxLength. After options.maxAttempts failed random names it falls back to
        "New Preset k" (k from 1 to 9999), and when all of those are too long or taken to
        "New Preset", whatever its length. Never fails. */
    std::string generateUnique (const std::unordered_set<std::string>& takenNames, const Options& options);

    /** The text without its leading and trailing ASCII whitespace. */
    static std::string trim (const std::string& text);

    /** True when text contains "{" + token + "}". */
    static bool containsToken (const std::string& text, const std::string& token);

    /** The templates a request may choose from, in order: the style's qualifying templates
        when there are any, otherwise the configuration's. A template qualifies when its
        weight is above 0 and, unless numbers are allowed, it has no "{num}" token. */
    static std::vector<const WeightedTemplate*> candidateTemplates (const GeneratorConfig& config,
                                                                    const std::string& style,
                                                                    bool allowNumbers);

    /** The candidate that a draw from 1 to the sum of the weights selects: the first whose
        weight is at least what is left of the draw after subtracting the earlier weights. */
    static const WeightedTemplate* templateForDraw (const std::vector<const WeightedTemplate*>& candidates,
                                                    int32_t draw);

private:
    std::string attempt (const std::unordered_set<std::string>& taken, const Options& options);
    std::string expand (const std::string& pattern, const StyleProfile* style, bool allowNumbers);

    const GeneratorConfig config;
    std::mt19937 engine;
};

} // namespace presetnames
