/*
 * Turns text files of generator settings into text dumps of the resulting events, one test for
 * guitar and one for hook. Each test takes its input and output paths from a pair of environment
 * variables and skips when the input one is unset. Nothing is asserted, so the result is the
 * written file: one line per case, with space-separated events of eight comma-separated fields.
 */
#include "generation/Ostrel4GuitarStyle.h"
#include "generation/Ostrel4LaneRendering.h"
#include <gtest/gtest.h>
#include <fstream>
#include <cstdlib>
TEST (TmpDump, guitar)
{
    const char* in = std::getenv ("HG_GCASES");
    if (in == nullptr) GTEST_SKIP();
    std::ifstream f (in);
    std::ofstream o (std::getenv ("HG_GOUT"));
    long long seed; int root, scaleId, low, high; double len, sb; float c, d, e, resp, acc, gate; int vel, jit, mono, slides, ghost, ratch;
    // Fields are read by position, so their order is the input format. The loop ends at the first
    // record that cannot be read in full.
    while (f >> seed >> root >> scaleId >> low >> high >> len >> sb >> c >> d >> e >> resp >> acc >> gate >> vel >> jit >> mono >> slides >> ghost >> ratch)
    {
        Ostrel4PortableGenerationSettings s;
        // Reading into a wider type accepts unsigned 32-bit seeds, which then wrap to signed:
        // 4294967295 becomes -1.
        s.seed = (std::int32_t) (std::uint32_t) seed; s.rootNote = root; s.scaleId = (std::uint16_t) scaleId; s.lowNote = low; s.highNote = high;
        s.lengthBeats = len; s.stepBeats = sb; s.complexity = c; s.density = d; s.expression = e; s.responseAmount = resp; s.accentAmount = acc;
        s.gate = gate; s.velocity = vel; s.velocityJitter = jit; s.monophonic = mono; s.allowSlides = slides; s.allowGhostNotes = ghost; s.allowRatchets = ratch;
        bool first = true; int count = 0;
        for (const auto& ev : buildGuitarRenderEvents (s))
        {
            if (! ev.audible) continue;
            // Beats become ticks at 400 per beat, so 1.5 gives 600; the 3200 limit is eight beats,
            // whatever lengthBeats says.
            auto es = Ostrel4LaneRendering::roundHalfEven (ev.start * 400.0);
            if (es >= 3200) continue;
            // Only audible events inside the window count towards the cap of 128.
            if (++count > 128) break;
            // At least one tick, but cut at the window end: start 3000 with length 400 gives 200.
            auto el = std::min<std::int64_t> (std::max<std::int64_t> (1, Ostrel4LaneRendering::roundHalfEven (ev.length * 400.0)), 3200 - es);
            o << (first ? "" : " ") << es << "," << el << "," << std::clamp (ev.pitch, 0, 127) << "," << ev.velocity << "," << int (ev.accent) << "," << ev.hitIndex << "," << ev.step << "," << ev.articulation;
            first = false;
        }
        // Written even when no event qualified, keeping output lines aligned with cases.
        o << "\n";
    }
}
#include "generation/Ostrel4HookStyle.h"
TEST (TmpDump, hook)
{
    const char* in = std::getenv ("HG_HCASES");
    if (in == nullptr) GTEST_SKIP();
    std::ifstream f (in);
    std::ofstream o (std::getenv ("HG_HOUT"));
    long long seed; int root, low, high; double len; float c, d, e, resp, acc, gate; int vel, jit, slides, bends, ratch, first, count, np;
    while (f >> seed >> root >> low >> high >> len >> c >> d >> e >> resp >> acc >> gate >> vel >> jit >> slides >> bends >> ratch >> first >> count >> np)
    {
        std::vector<int> pitches ((size_t) np);
        // These np values end the record and must be consumed before the next seed is read.
        for (auto& p : pitches) f >> p;
        Ostrel4PortableGenerationSettings s;
        s.rootNote = root; s.lowNote = low; s.highNote = high; s.lengthBeats = len; s.complexity = c; s.density = d; s.expression = e;
        s.responseAmount = resp; s.accentAmount = acc; s.gate = gate; s.velocity = vel; s.velocityJitter = jit; s.allowSlides = slides;
        s.allowBends = bends; s.allowRatchets = ratch;
        // A new engine per case keeps its random sequence independent of earlier cases.
        std::mt19937 engine ((std::uint32_t) seed);
        bool firstOut = true;
        for (const auto& ev : buildHookEvents (s, engine, pitches, first, count))
        {
            // Starts are compared with 3200 directly, without the guitar test's scaling by 400.
            if (ev.start < 0 || ev.start >= 3200) continue;
            const auto length = ev.length <= 0 ? 1 : std::min (ev.length, 3200 - ev.start);
            o << (firstOut ? "" : " ") << ev.start << "," << length << "," << std::clamp (ev.pitch, 0, 127) << "," << ev.velocity << "," << int (ev.lead) << "," << ev.hit << "," << ev.step << "," << ev.articulation;
            firstOut = false;
        }
        o << "\n";
    }
}
