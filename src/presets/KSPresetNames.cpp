/*
 * Builds preset names from weighted templates and word lists. generateUnique lower-cases the taken
 * names once, then calls attempt until it returns a non-empty name. Each attempt picks a template,
 * expands its tokens, tidies the spaces and checks the result for length, clashes and banned
 * words. An empty string means a rejected try and is handled by trying again. Every try advances
 * the shared random engine, and when the tries run out a numbered search takes over that uses no
 * randomness.
 */
#include "presets/KSPresetNames.h"

#include <algorithm>

namespace presetnames
{

namespace
{
    // Comparing bytes directly keeps negative char values harmless: a byte of a multi-byte UTF-8
    // character equals none of the six and counts as text.
    bool isAsciiWhitespace (char c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }

    std::string toLowerAscii (std::string text)
    {
        // Bytes outside A-Z stay as they are, so the length never changes and UTF-8 sequences
        // survive. For 'G' the sum is 71 - 65 + 97 = 103, which is 'g'.
        for (auto& c : text)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char> (c - 'A' + 'a');

        return text;
    }

    bool qualifies (const WeightedTemplate& t, bool allowNumbers)
    {
        // Dropping weights of 0 or less here is what lets attempt rely on a sum of at least 1 and
        // templateForDraw on positive steps.
        return t.weight > 0 && (allowNumbers || ! PresetNameGenerator::containsToken (t.pattern, "num"));
    }

    /** The list under token, or null when it is missing or empty. */
    const std::vector<std::string>* nonEmptyList (const WordLists& lists, const std::string& token)
    {
        const auto it = lists.find (token);
        // The pointer refers into lists and lasts only as long as that map is unchanged. Treating
        // an empty list as missing also keeps expand from computing size() - 1 on zero.
        return it != lists.end() && ! it->second.empty() ? &it->second : nullptr;
    }

    /** Drops leading whitespace and turns every other run of whitespace into one space. */
    std::string collapseWhitespace (const std::string& text)
    {
        std::string result;
        result.reserve (text.size());
        bool inRun = false;

        for (const auto c : text)
        {
            if (isAsciiWhitespace (c))
            {
                // The space is only noted here and written when the next visible byte arrives, so
                // "Warm \t Riff" becomes "Warm Riff". Such runs arise when a token between two
                // spaces expands to nothing.
                inRun = true;
                continue;
            }

            if (inRun && ! result.empty())
                result += ' ';

            inRun = false;
            result += c;
        }

        return result; // a trailing run is dropped: the caller trims it anyway
    }

    WeightedTemplate tpl (const char* pattern, int32_t weight) { return { pattern, weight }; }
} // namespace

// The configuration is const from here on, so the template and word list pointers that attempt and
// expand take into it stay valid throughout a call.
PresetNameGenerator::PresetNameGenerator (GeneratorConfig configToUse)
    : config (std::move (configToUse))
    , engine (static_cast<std::mt19937::result_type> (std::random_device {}()))
{
}

std::string PresetNameGenerator::trim (const std::string& text)
{
    // start and end bound a half-open range. For text that is all whitespace start reaches end,
    // the second loop never reads text[end - 1], and the result is empty.
    size_t start = 0, end = text.size();

    while (start < end && isAsciiWhitespace (text[start]))
        ++start;

    while (end > start && isAsciiWhitespace (text[end - 1]))
        --end;

    return text.substr (start, end - start);
}

bool PresetNameGenerator::containsToken (const std::string& text, const std::string& token)
{
    // The braces make the match exact: "num" is found in "{num}" but not in "{number}".
    return text.find ("{" + token + "}") != std::string::npos;
}

// The returned pointers refer to templates inside cfg, so cfg must outlive the result and its
// template vectors must not change meanwhile.
std::vector<const WeightedTemplate*> PresetNameGenerator::candidateTemplates (const GeneratorConfig& cfg,
                                                                              const std::string& style,
                                                                              bool allowNumbers)
{
    std::vector<const WeightedTemplate*> candidates;

    const auto collect = [&] (const std::vector<WeightedTemplate>& templates)
    {
        for (const auto& t : templates)
            if (qualifies (t, allowNumbers))
                candidates.push_back (&t);
    };

    if (const auto it = cfg.styles.find (toLowerAscii (style)); it != cfg.styles.end())
        collect (it->second.templates);

    // The test is on the candidates, not on whether the style exists: a known style whose
    // templates all contain "{num}" also ends up here when numbers are not allowed.
    if (candidates.empty())
        collect (cfg.templates);

    return candidates;
}

const WeightedTemplate* PresetNameGenerator::templateForDraw (const std::vector<const WeightedTemplate*>& candidates,
                                                              int32_t draw)
{
    // With weights 10, 7, 5 and 4, draws 1-10 take the first template, 11-17 the second, 18-22 the
    // third and 23-26 the fourth. A draw of 12 exceeds 10, leaves 2, and 7 covers that.
    for (const auto* t : candidates)
    {
        if (t->weight >= draw)
            return t;

        draw -= t->weight;
    }

    // Reached with candidates only when the draw exceeds the sum of the weights; the last one then
    // serves.
    return candidates.empty() ? nullptr : candidates.back();
}

// Scans the pattern once from left to right. Inserted words are not scanned again, so braces
// inside a word would be kept as text.
std::string PresetNameGenerator::expand (const std::string& pattern, const StyleProfile* style, bool allowNumbers)
{
    std::string result;
    result.reserve (pattern.size() + 16);

    for (size_t i = 0; i < pattern.size();)
    {
        // A "{" with no "}" after it gives npos as well, so it is copied like an ordinary byte
        // instead of swallowing the rest of the pattern.
        const auto close = pattern[i] == '{' ? pattern.find ('}', i + 1) : std::string::npos;

        if (close == std::string::npos)
        {
            result += pattern[i++];
            continue;
        }

        // For "{adj} {noun}" at i = 0, close is 4, the token is the 3 bytes "adj", and scanning
        // resumes at 5, the space.
        const auto token = pattern.substr (i + 1, close - i - 1);
        i = close + 1;

        // Tested before the word lists, so a list stored under "num" is never consulted.
        if (token == "num")
        {
            if (allowNumbers)
            {
                // The distribution requires its lower bound not to exceed the upper one, hence the
                // min and max.
                std::uniform_int_distribution<int32_t> number (std::min (config.minNumber, config.maxNumber),
                                                               std::max (config.minNumber, config.maxNumber));
                result += std::to_string (number (engine));
            }

            continue;
        }

        // The choice is made per token, so one name can mix the style's words with the
        // configuration's. A token found in neither adds nothing.
        const auto* words = style != nullptr ? nonEmptyList (style->wordLists, token) : nullptr;

        if (words == nullptr)
            words = nonEmptyList (config.wordLists, token);

        if (words != nullptr)
        {
            std::uniform_int_distribution<uint64_t> index (0, words->size() - 1);
            result += (*words)[static_cast<size_t> (index (engine))];
        }
    }

    return result;
}

// Makes one random try and returns an empty string on any rejection. The entries of taken must
// already be lower-cased, since only the new name is converted here.
std::string PresetNameGenerator::attempt (const std::unordered_set<std::string>& taken, const Options& options)
{
    const auto styleIt = config.styles.find (toLowerAscii (options.style));
    const auto* style = styleIt != config.styles.end() ? &styleIt->second : nullptr;

    const auto candidates = candidateTemplates (config, options.style, options.allowNumbers);

    if (candidates.empty())
        return {};

    // Summed in 64 bits because adding several large 32-bit weights could overflow before the
    // clamp below is applied.
    int64_t sum = 0;
    for (const auto* t : candidates)
        sum += t->weight;

    // The draw is a signed 32-bit range; a configuration whose weights overflow it is clamped.
    std::uniform_int_distribution<int32_t> choice (1, static_cast<int32_t> (std::min<int64_t> (sum, INT32_MAX)));
    const auto* chosen = templateForDraw (candidates, choice (engine));

    // Tidying comes before the checks, so length and clashes are judged on the exact text that is
    // returned.
    auto name = trim (collapseWhitespace (expand (chosen->pattern, style, options.allowNumbers)));

    if (name.empty() || name.size() > options.maxLength)
        return {};

    const auto lower = toLowerAscii (name);

    if (taken.count (lower) != 0)
        return {};

    // A banned word matches inside longer words too: "chord" refuses "Chordal". Empty entries are
    // skipped because an empty string is found in every name and would refuse them all.
    for (const auto& banned : config.bannedWords)
        if (! banned.empty() && lower.find (toLowerAscii (banned)) != std::string::npos)
            return {};

    return name;
}

std::string PresetNameGenerator::generateUnique (const std::unordered_set<std::string>& takenNames,
                                                 const Options& options)
{
    std::unordered_set<std::string> taken (takenNames.size());
    for (const auto& n : takenNames)
        taken.insert (toLowerAscii (n));

    // The limit is tested after the try, so a maxAttempts of 0 or less still gives one random name
    // a chance.
    for (int32_t attempts = 1;; ++attempts)
    {
        if (auto name = attempt (taken, options); ! name.empty())
            return name;

        if (attempts >= options.maxAttempts)
            break;
    }

    // The first free number wins. "New Preset 1" has 12 bytes and "New Preset 9999" has 15, so a
    // maxLength of 12 leaves only k from 1 to 9.
    for (int k = 1; k <= 9999; ++k)
    {
        auto name = "New Preset " + std::to_string (k);

        if (name.size() <= options.maxLength && taken.count (toLowerAscii (name)) == 0)
            return name;
    }

    return "New Preset";
}

GeneratorConfig PresetNameGenerator::defaultConfig()
{
    GeneratorConfig c;

    // The keys are the token names the templates use, without braces. A template token with no
    // list here or in the style would leave a gap in the name.
    c.wordLists = {
        { "adj", { "Analog", "Arctic", "Broken", "Celestial", "Cosmic", "Crystal", "Delayed", "Digital", "Drifting", "Dusty", "Electric", "Evolving", "Fractal", "Frozen", "Fuzzy", "Gliding", "Golden", "Hidden", "Kinetic", "Liquid", "Lunar", "Magnetic", "Midnight", "Modular", "Neon", "Nocturnal", "Restless", "Rolling", "Shimmering", "Solar", "Sparse", "Static", "Tiny", "Velvet", "Wandering", "Warm", "Wild", "Zero-G" } },
        { "noun", { "Sequence", "Riff", "Melody", "MIDI", "Bassline", "Arp", "Pulse", "Pattern", "Groove", "Phrase", "Motif", "Note", "Lick", "Loop", "Cascade", "Orbit", "Spark", "Engine", "Wave", "Drift", "Signal", "Echo", "Run", "Cycle", "Step", "Grid", "Flow", "Jam", "Beat", "Line", "Motion", "Path", "Sketch", "Map", "Circuit", "Trail", "Bloom", "Flux", "Swing", "Shuffle", "Hook", "Figure" } },
        { "action", { "Bending", "Bouncing", "Chasing", "Cycling", "Dancing", "Drifting", "Falling", "Flickering", "Looping", "Morphing", "Pulsing", "Rising", "Rolling", "Shifting", "Skipping", "Spinning", "Wandering" } },
        { "suffix", { "Box", "Circuit", "Cloud", "Driver", "Dust", "Engine", "Factory", "Garden", "Generator", "Lab", "Logic", "Machine", "Map", "Mode", "Path", "Sketch", "Station", "System", "Trail" } },
        { "state", { "Bloom", "Drift", "Flux", "Glow", "Motion", "Orbit", "Rush", "Shuffle", "Spark", "Swing", "Twist", "Velocity" } },
        { "place", { "Afterglow", "Basement", "Dawn", "Dusk", "Horizon", "Moonroom", "Nightdrive", "Skylab", "Starfield", "Sunroom", "Tunnel" } },
        { "material", { "Chrome", "Cloud", "Dust", "Glass", "Granite", "Neon", "Paper", "Plastic", "Velvet", "Vinyl", "Wire" } },
    };

    // The weights add up to 100, so each reads as a percentage while numbers are allowed; without
    // the "{num}" template they share 92. The longest possible result, "Flickering Shimmering
    // Sequence", has 30 bytes and fits the default maxLength of 32.
    c.templates = {
        tpl ("{adj} {noun}", 24),
        tpl ("{action} {noun}", 16),
        tpl ("{noun} {suffix}", 14),
        tpl ("{state} {noun}", 10),
        tpl ("{adj} {noun} {num}", 8),
        tpl ("{place} {noun}", 7),
        tpl ("{material} {noun}", 7),
        tpl ("{adj} {suffix}", 6),
        tpl ("{noun} in {state}", 5),
        tpl ("{action} {adj} {noun}", 3),
    };

    // Keys must be lower case because lookups lower-case the requested style. Each profile
    // supplies a list for every word token its own templates use; a template with a further
    // category would draw on the general lists above.
    c.styles = {
        { "sequence",
          { { { "adj", { "Clocked", "Locked", "Linear", "Polyrhythmic", "Quantized", "Stepped" } },
              { "noun", { "Sequence", "Stepper", "Grid", "Cycle", "Loop", "Pattern", "Run", "Lane", "Track", "Motion" } },
              { "suffix", { "Clock", "Lane", "Matrix", "Stepper", "Transport" } },
              { "state", { "Rotation", "Stepflow", "Trigger", "Velocity" } } },
            { tpl ("{adj} {noun}", 10), tpl ("{noun} {suffix}", 7), tpl ("{state} {noun}", 5), tpl ("{noun} {num}", 4) } } },
        { "riff",
          { { { "adj", { "Dirty", "Gnarly", "Loose", "Quick", "Sharp", "Slinky", "Snappy" } },
              { "noun", { "Riff", "Lick", "Hook", "Phrase", "Figure", "Run", "Jam", "Motif" } },
              { "suffix", { "Forge", "Sketch", "Factory", "Box", "Machine" } },
              { "action", { "Bending", "Snapping", "Tumbling", "Wailing", "Walking" } } },
            { tpl ("{adj} {noun}", 12), tpl ("{action} {noun}", 8), tpl ("{noun} {suffix}", 5) } } },
        { "melody",
          { { { "adj", { "Bright", "Floating", "Lyrical", "Singing", "Tender", "Weightless" } },
              { "noun", { "Melody", "Motif", "Phrase", "Note", "Line", "Theme", "Figure", "Songline" } },
              { "action", { "Gliding", "Singing", "Soaring", "Unfolding" } },
              { "place", { "Horizon", "Moonlight", "Skyline", "Sunrise" } } },
            { tpl ("{adj} {noun}", 12), tpl ("{action} {noun}", 8), tpl ("{place} {noun}", 5) } } },
        { "bass",
          { { { "adj", { "Deep", "Heavy", "Low", "Rubber", "Rolling", "Round", "Subby", "Thick" } },
              { "noun", { "Bassline", "Subline", "Lowline", "Groove", "Pulse", "Engine", "Drive", "Thump" } },
              { "action", { "Bouncing", "Driving", "Growling", "Rolling", "Thumping" } },
              { "suffix", { "Driver", "Engine", "Rig", "Stack", "Substation" } } },
            { tpl ("{adj} {noun}", 14), tpl ("{action} {noun}", 8), tpl ("{noun} {suffix}", 5) } } },
        { "arp",
          { { { "adj", { "Clocked", "Crystal", "Glitter", "Spiral", "Starlit", "Tinkling" } },
              { "noun", { "Arp", "Arpeggio", "Cascade", "Ladder", "Orbit", "Ripple", "Run", "Spark" } },
              { "action", { "Cascading", "Climbing", "Falling", "Spiraling", "Tumbling" } },
              { "suffix", { "Ladder", "Machine", "Orbit", "Tower", "Web" } } },
            { tpl ("{action} {noun}", 10), tpl ("{adj} {noun}", 10), tpl ("{noun} {suffix}", 5) } } },
        { "rhythm",
          { { { "adj", { "Kinetic", "Loose", "Offbeat", "Shuffled", "Syncopated", "Tight" } },
              { "noun", { "Rhythm", "Pattern", "Groove", "Beat", "Pulse", "Shuffle", "Swing", "Grid", "Accent" } },
              { "action", { "Skipping", "Swinging", "Tapping", "Tumbling" } },
              { "suffix", { "Clock", "Grid", "Machine", "Pocket", "Track" } } },
            { tpl ("{adj} {noun}", 12), tpl ("{action} {noun}", 7), tpl ("{noun} {suffix}", 5) } } },
        { "random",
          { { { "adj", { "Chaotic", "Lucky", "Mutant", "Random", "Unruly", "Wild" } },
              { "noun", { "Chance", "Chaos", "Dice", "Entropy", "Glitch", "Mutation", "Scatter", "Seed", "Spark" } },
              { "action", { "Mutating", "Rolling", "Scrambling", "Shuffling", "Spinning" } },
              { "suffix", { "Dice", "Lab", "Machine", "Seed", "System" } } },
            { tpl ("{adj} {noun}", 12), tpl ("{action} {noun}", 7), tpl ("{noun} {suffix}", 5), tpl ("{noun} {num}", 5) } } },
        { "evolving",
          { { { "adj", { "Evolving", "Growing", "Living", "Morphing", "Shifting", "Unfolding" } },
              { "noun", { "Bloom", "Drift", "Evolution", "Flux", "Motion", "Mutation", "Orbit", "Shift" } },
              { "action", { "Blooming", "Growing", "Morphing", "Unfolding" } },
              { "suffix", { "Bloom", "Engine", "Garden", "Motion", "System" } } },
            { tpl ("{adj} {noun}", 12), tpl ("{action} {noun}", 8), tpl ("{noun} {suffix}", 5) } } },
    };

    // No built-in word contains this, so it takes effect only for vocabulary added later.
    c.bannedWords = { "chord" };
    c.minNumber = 1;
    c.maxNumber = 99;
    return c;
}

} // namespace presetnames
