/*
 * Renders six seeded lanes block by block and checks the MIDI they give, once against stored text
 * files and once against the renderer's other way of working. A scenario sets up a fresh rig,
 * renderScenario drives it lane by lane over 120000 samples, and each message goes into a hash per
 * lane and, for two cases, into a text dump. The transport position moves on after the lanes have
 * rendered a block, so they share one start. Scenario hooks run at block ends, which makes the
 * block size part of a case. Fixed seeds make two runs comparable.
 */
#include "KSSequencerTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

// The renderer's output, message for message, recorded for a corpus of busy lanes, the
// evolving modes and block sizes from 1 to 4096 (tests/data/lane-render-fixture.txt: a
// message count and a hash per case, and full dumps of a few cases). A change to the renderer
// that is meant to keep its output must keep these. Run with OSTREL_WRITE_RENDER_FIXTURE=1 to
// record the fixture again (only when the output is meant to change).

namespace
{
    using namespace KSSequencerTest;

    // OutputHash::lanes lists its start values one by one and busyLanes sets up lanes 1 to 5 by
    // number, so a change here means changing both and recording the fixture again.
    constexpr int numLanes = 6;
    // Twenty 1/16 steps of 6000 samples at 120 BPM and 48 kHz, so a full 32-step riff does not
    // come round at that note length; the evolving cases use short ranges to get their cycles.
    constexpr std::int64_t renderLength = 120000;

    constexpr std::uint64_t fnvBasis = 0xcbf29ce484222325ull;

    constexpr std::uint64_t fnv1a (std::uint64_t hash, std::uint8_t byte) noexcept { return (hash ^ byte) * 0x100000001b3ull; }

    // Feeds the eight bytes from the lowest up by shifting, so the result does not depend on the
    // machine's byte order. The argument's type picks the overload: a size cast to uint8_t adds
    // one byte, a sample cast to uint64_t adds eight.
    constexpr std::uint64_t fnv1a (std::uint64_t hash, std::uint64_t value) noexcept
    {
        for (int i = 0; i < 8; ++i)
            hash = fnv1a (hash, (std::uint8_t) (value >> (8 * i)));

        return hash;
    }

    /** 64-bit FNV-1a of each lane's messages in order (absolute sample, size, bytes), then
        of the six lane hashes: independent of how the lanes' blocks interleave, so every
        block size of a scenario must give the same value.
    */
    struct OutputHash
    {
        std::array<std::uint64_t, numLanes> lanes { fnvBasis, fnvBasis, fnvBasis, fnvBasis, fnvBasis, fnvBasis };
        std::size_t count = 0;

        void add (int lane, std::int64_t sample, const juce::MidiMessage& m)
        {
            auto& h = lanes[(std::size_t) lane];
            h = fnv1a (h, (std::uint64_t) sample);
            // The size goes in ahead of the bytes, so the same bytes split differently into
            // messages give another hash.
            h = fnv1a (h, (std::uint8_t) m.getRawDataSize());

            for (int i = 0; i < m.getRawDataSize(); ++i)
                h = fnv1a (h, m.getRawData()[i]);

            ++count;
        }

        std::uint64_t value() const noexcept
        {
            // Folded in lane order, so it matters which lane played a message.
            auto h = fnvBasis;

            for (auto lane : lanes)
                h = fnv1a (h, lane);

            return h;
        }
    };

    /** A full riff: notes on every step and inside odd steps, densities 1-4, bends over
        every other pair of steps, some silent steps.
    */
    void fillBusyRiff (InspectableLane& lane, int laneIndex)
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        lane.getNotes().clear();
        lane.getBends().clear();

        for (int s = 0; s < 32; ++s)
        {
            KSNote note;
            note.step = static_cast<std::uint16_t> (s * 100);
            // The first test wins: step 24 meets both conditions (24 % 4 = 0, 24 % 7 = 3) and gets
            // 200, while steps 3, 10, 17 and 31 get 35, a note that ends inside its step.
            note.length = static_cast<std::uint16_t> (s % 4 == 0 ? 200 : s % 7 == 3 ? 35 : 100);
            // Stays within 48 to 83: step 3 of lane 2 gives 48 + (15 + 14) % 36 = 77.
            note.pitch = static_cast<std::uint8_t> (48 + (s * 5 + laneIndex * 7) % 36);
            lane.getNotes().push_back (note);

            if (s % 2 == 1)
            {
                // push_back has stored a copy, so the same variable can become the second note,
                // half a step later and three semitones up. On step 3 it runs from 350 to 470 and
                // reaches into step 4, where another note starts.
                note.step = static_cast<std::uint16_t> (s * 100 + 50);
                note.length = static_cast<std::uint16_t> (s % 3 == 0 ? 120 : 50);
                note.pitch = static_cast<std::uint8_t> (note.pitch + 3);
                lane.getNotes().push_back (note);
            }

            auto& step = lane.steps[static_cast<std::size_t> (s)];
            step.density = static_cast<std::uint8_t> (1 + (s + laneIndex) % 4);
            // A volume of 0 makes a silent step: on lane 0 these are steps 5, 16 and 27. The other
            // values rise with the step, from 40 to at most 102.
            step.volume = static_cast<std::uint8_t> ((s + laneIndex) % 11 == 5 ? 0 : 40 + s * 2);
        }

        // Bends start at steps 0, 4 and so on up to 28 and last two steps. The modulo keeps the
        // shape within 0 to 12.
        for (int b = 0; b < 16; b += 2)
            lane.getBends().push_back ({ static_cast<std::uint8_t> (b * 2), 2, static_cast<std::uint8_t> ((b + laneIndex) % 13), 2 });
    }

    /** Six busy lanes that differ: shuffle, the three motions, ranges, quantisations,
        staccato, legato, the bypasses, a silent gategrid block, a tune offset.
    */
    void busyLanes (Rig& rig)
    {
        for (int i = 0; i < numLanes; ++i)
        {
            auto& lane = rig.lane (i);
            fillBusyRiff (lane, i);
            // The random draws must repeat from run to run, or the recorded hashes could not be
            // met again.
            lane.getRandom().setSeed (1000 + i);
            lane.getDice().getRandom().setSeed (2000 + i);
            lane.setShuffle (static_cast<std::uint8_t> (i * 20), false);
            lane.setMotion (static_cast<KSMotion> (i % 3), false);
            // The step volumes, zeros included, count only while this bypass is off; otherwise the
            // generated volumes would be used.
            lane.setBypassVolume (false);

            const KSRecursiveLock::ScopedLockType sl (lane.getLock());
            // Block 1, 2 or 3. With eight blocks of four steps, lane 0 loses steps 4 to 7.
            lane.gategridBlockActive[static_cast<std::size_t> (1 + i % 3)] = false;
        }

        // Ranges include both ends: { 4, 27 } is 24 steps, and lane 4's { 0, 6 } is seven.
        rig.lane (1).setRange ({ 4, 27 });
        rig.lane (1).setTuneOffset (5, false);
        rig.lane (1).setBypassBend (true);
        rig.lane (2).setQuantization (11, false);  // 1/32
        rig.lane (3).setStaccatoAll (true);
        rig.lane (3).setQuantization (10, false);  // 1/16T
        rig.lane (4).setLegatoAll (true);
        rig.lane (4).setRange ({ 0, 6 });
        rig.lane (5).setBypassDensity (true);
        rig.lane (5).setQuantization (7, false);   // 1/8
    }

    /** Busy lanes over short ranges, selected, with every per-step infinity on. */
    void evolvingLanes (Rig& rig, KSInfinityMode mode)
    {
        // Has to come first, because it sets ranges on lanes 1 and 4 that the loop below replaces.
        busyLanes (rig);

        for (int i = 0; i < numLanes; ++i)
        {
            auto& lane = rig.lane (i);
            // Four to nine steps. At 150 BPM a 1/16 step takes 4800 samples, so lane 0 gets
            // through its four steps six times in 120000 samples.
            lane.setRange ({ 0, static_cast<std::uint8_t> (3 + i) });
            lane.setSelected (true);
            lane.setVolumeInfinityActive (true);
            lane.setVolumeInfinitySteps (1);
            // On for lanes 0, 2 and 4, with a step value of 1; the odd lanes get the value 2 but
            // stay off.
            lane.setPitchInfinityActive (i % 2 == 0);
            lane.setPitchInfinitySteps (static_cast<std::uint8_t> (1 + i % 2));
            lane.setBendInfinityActive (true);
            lane.setBendInfinitySteps (2);
            lane.setInfinityMode (mode);
            lane.setInfinitySteps (2);
            lane.setInfinityActive (true);
        }
    }

    /** Takes one note of the lane away (the lane lock is held). */
    void removeOneNote (InspectableLane& lane)
    {
        // Stops at two notes, so the riff does not run empty. nextInt (n) gives 0 to n - 1, which
        // keeps the iterator in range, and the lane's seeded generator makes the same notes go in
        // each run.
        auto& notes = lane.getNotes();

        if (notes.size() > 2)
            notes.erase (notes.begin() + lane.getRandom().nextInt ((int) notes.size()));
    }

    // One case of the corpus, filled by position in braces, so the field order matters to each
    // initialiser. Either hook may be empty; renderScenario tests it before the call.
    struct Scenario
    {
        // Starts the fixture line and is matched against dumpedCases, so a rename needs a new
        // recording.
        const char* name;
        std::function<void (Rig&)> setup;
        /** Called after each block with the rendered position; may change the transport. */
        std::function<void (Rig&, std::int64_t)> afterBlock;
        std::int64_t startPosition = 0;
        double sampleRate = 48000.0;
        double tempo = 120.0;
        /** The per-cycle operation the model runs at a lane's riff boundary. */
        std::function<void (InspectableLane&)> atRiffBoundary;
    };

    // The order here is the order of the fixture's lines, which are compared by index. Adding,
    // removing or moving a case therefore needs a new recording.
    std::vector<Scenario> scenarios()
    {
        // The position passed in counts rendered samples and is not the transport position, so
        // this timetable runs on when the seek moves the transport back.
        const auto stopStartAndSeek = [] (Rig& rig, std::int64_t position)
        {
            // Stops for a while, plays on, then jumps back (a host loop).
            if (position >= 40000 && position < 52000)
                rig.playhead.setPlaying (false, false);
            else
                rig.playhead.setPlaying (true, false);

            // 4096 is the largest block, so at least one block end falls in this window at each
            // block size. Small blocks hit it many times, but each hit sets the same offset (80064
            // gives 20064, 80128 gives 20128), so the transport runs on as after a single jump.
            if (position >= 80000 && position < 80000 + 4096)
            {
                rig.playhead.position = 20000 + (position - 80000);

                for (auto& lane : rig.lanes)
                {
                    const KSRecursiveLock::ScopedLockType sl (lane->getLock());
                    lane->requestTransportResync();
                }
            }
        };

        const auto keysTempoAndEdits = [] (Rig& rig, std::int64_t position)
        {
            // Keys up and down (keyboard mode: only held keys sound), a tempo change, edits of
            // range, motion, shuffle and density between blocks, a lane switched off and on.
            auto& triggers = rig.host.triggers;
            // Phases of 9000 samples: at 30000 the quotient is 3, so the keys of lanes 0, 2 and 3
            // are down and the sequencer mode is 1. In phase 1 free play is off and lane 3 alone
            // has its key held.
            const auto phase = (position / 9000) % 4;
            triggers.freePlay = phase != 1;
            triggers.sequencerMode = phase == 3 ? 1 : 0;
            triggers.sequencerLaneKeys = { phase == 3, false, phase == 3, true, false, false };

            if (position >= 30000 && position < 30000 + 4096)
            {
                rig.playhead.setTempo (97.0, false);
                rig.playhead.recomputeNoteLengths();
            }

            if (position >= 60000 && position < 60000 + 4096)
            {
                auto& lane = rig.lane (2);
                lane.setRange ({ 3, 12 });
                lane.setMotion (KSMotion::pingPong, false);
                lane.setShuffle (70, false);
                rig.lane (0).setActive (false);
                rig.lane (5).setBypassDensity (false);
            }

            if (position >= 75000 && position < 75000 + 4096)
                rig.lane (0).setActive (true);
        };

        // The third case starts before sample 0, at an offset that puts the start inside a block:
        // with blocks of 64, sample 0 is the 58th of its block.
        return {
            { "busy", busyLanes, {}, 0, 48000.0, 120.0, {} },
            { "busy-keys-tempo-edits", busyLanes, keysTempoAndEdits, 0, 48000.0, 120.0, {} },
            { "busy-preroll-44k-odd-tempo", busyLanes, {}, -3001, 44100.0, 133.7, {} },
            { "busy-stop-start-seek", busyLanes, stopStartAndSeek, 0, 48000.0, 120.0, {} },
            { "evolving-infinity", [] (Rig& r) { evolvingLanes (r, KSInfinityMode::infinity); }, {}, 0, 48000.0, 150.0, {} },
            // Disintegration itself shuffles with a fresh seed; the corpus takes notes away
            // at each cycle start the same way, from the lane's seeded generator.
            { "evolving-disintegration", [] (Rig& r) { evolvingLanes (r, KSInfinityMode::disintegration); }, {}, 0, 48000.0, 150.0,
              [] (InspectableLane& lane) { removeOneNote (lane); } },
            { "evolving-grow", [] (Rig& r) { evolvingLanes (r, KSInfinityMode::grow); }, {}, 0, 48000.0, 150.0,
              [] (InspectableLane& lane) { lane.growSequence(); } },
        };
    }

    /** Block sizes: a fixed size, or (0) a sequence of irregular sizes. */
    constexpr int blockSizes[] = { 1, 2, 3, 7, 16, 31, 64, 100, 128, 256, 441, 512, 1000, 2048, 4096, 0 };
    constexpr int irregularSizes[] = { 1, 4096, 7, 333, 64, 2, 1500, 16 };

    struct Recording
    {
        OutputHash hash;
        std::vector<std::string> dump; // first messages, as text
    };

    // Plays a scenario on a fresh rig and collects what comes out. A blockSize of 0 picks the
    // irregular sizes, dumpLength limits the text lines kept (0 keeps none), and everySample makes
    // the lanes visit each sample instead of passing over quiet ones.
    Recording renderScenario (const Scenario& scenario, int blockSize, std::size_t dumpLength, bool everySample = false)
    {
        Rig rig (numLanes);

        for (auto& lane : rig.lanes)
            lane->setRendersEverySample (everySample);

        rig.playhead.sampleRate = scenario.sampleRate;
        rig.playhead.setTempo (scenario.tempo, false);
        rig.playhead.recomputeNoteLengths();
        rig.playhead.position = scenario.startPosition;
        scenario.setup (rig);

        Recording recording;
        juce::MidiBuffer buffer;
        buffer.ensureSize (8192);
        std::int64_t rendered = 0;

        // Counts rendered samples, because a seek can move the position back and a loop bound to
        // the position would then run too long.
        for (std::size_t block = 0; rendered < renderLength; ++block)
        {
            const auto size = blockSize > 0 ? blockSize : irregularSizes[block % std::size (irregularSizes)];
            // The last block is cut to fit: with 4096 it has 120000 - 29 x 4096 = 1216 samples.
            const auto n = (std::uint32_t) std::min<std::int64_t> (size, renderLength - rendered);
            const auto start = rig.playhead.position.load();

            for (int i = 0; i < numLanes; ++i)
            {
                auto& lane = rig.lane (i);
                buffer.clear();

                {
                    const KSRecursiveLock::ScopedLockType sl (lane.getLock());
                    lane.setOutputBuffer (&buffer);
                    lane.generateMidiMessages (n, 0);

                    // Taking the counts also clears them, so one boundary triggers one call. The
                    // block is already rendered, so the edit is heard from the next block on, and
                    // these cases may differ between block sizes. The hook runs under the lane
                    // lock, which removeOneNote expects.
                    if (scenario.atRiffBoundary && lane.takeBoundaryCounts().riffBoundary)
                        scenario.atRiffBoundary (lane);
                }

                for (const auto metadata : buffer)
                {
                    const auto sample = start + metadata.samplePosition;
                    const auto message = metadata.getMessage();
                    recording.hash.add (i, sample, message);

                    // Lines come block by block and lane by lane within a block, so the dump,
                    // unlike the hash, depends on how the lanes interleave.
                    if (recording.dump.size() < dumpLength)
                    {
                        std::ostringstream line;
                        line << i << " " << sample;

                        for (int b = 0; b < message.getRawDataSize(); ++b)
                            line << " " << (int) message.getRawData()[b];

                        recording.dump.push_back (line.str());
                    }
                }
            }

            rendered += n;
            // Set before the hook runs, because a seek in there overwrites it.
            rig.playhead.position = start + n;

            if (scenario.afterBlock)
                scenario.afterBlock (rig, rendered);
        }

        return recording;
    }

    std::string caseLine (const Scenario& s, int blockSize, const Recording& r)
    {
        std::ostringstream line;
        // std::hex comes after the count, which therefore stays decimal.
        line << s.name << " " << (blockSize > 0 ? std::to_string (blockSize) : std::string ("irregular")) << " "
             << r.hash.count << " " << std::hex << r.hash.value();
        return line.str();
    }

    juce::File fixtureFile (const char* name)
    {
        return juce::File (OSTREL_TEST_DATA_DIR).getChildFile (name);
    }

    /** The scenarios whose first messages are kept in full, with their block size. */
    constexpr std::pair<const char*, int> dumpedCases[] = { { "busy", 64 }, { "evolving-grow", 512 } };
    // A limit for each dumped case over its six lanes together, not for each lane.
    constexpr std::size_t dumpLength = 400;
}

TEST (KSSequencerRenderFixture, theRendererKeepsItsRecordedOutputForEveryScenarioAndBlockSize)
{
    // Any non-empty value turns recording on, 0 included.
    const auto write = juce::SystemStats::getEnvironmentVariable ("OSTREL_WRITE_RENDER_FIXTURE", {}).isNotEmpty();

    std::vector<std::string> lines;
    std::vector<std::string> dumps;

    for (const auto& scenario : scenarios())
    {
        for (const auto blockSize : blockSizes)
        {
            std::size_t keep = 0;

            // The name is compared as a std::string, since two character pointers would compare by
            // address.
            for (const auto& [name, size] : dumpedCases)
                if (std::string (name) == scenario.name && size == blockSize)
                    keep = dumpLength;

            const auto recording = renderScenario (scenario, blockSize, keep);
            lines.push_back (caseLine (scenario, blockSize, recording));

            if (keep > 0)
            {
                dumps.push_back (std::string ("# ") + scenario.name + " " + std::to_string (blockSize));
                dumps.insert (dumps.end(), recording.dump.begin(), recording.dump.end());
            }
        }
    }

    const auto joined = [] (const std::vector<std::string>& l)
    {
        std::string text;

        for (const auto& s : l)
            text += s + "\n";

        return text;
    };

    const auto hashes = fixtureFile ("lane-render-fixture.txt");
    const auto dumpFile = fixtureFile ("lane-render-fixture-dumps.txt");

    // A recording run does not stop here: it goes on to read the files back and compare them.
    if (write)
    {
        hashes.replaceWithText ("# scenario, block size, messages, FNV-1a 64 of the six lanes' FNV-1a 64 of (sample, size, bytes) per message\n" + joined (lines));
        dumpFile.replaceWithText ("# lane, absolute sample, bytes\n" + joined (dumps));
    }

    juce::StringArray stored;
    stored.addLines (hashes.loadFileAsString());
    stored.removeEmptyStrings();
    ASSERT_GT (stored.size(), 0) << "missing fixture " << hashes.getFullPathName();
    // Drops the heading, so that stored[i] and lines[i] belong to the same case: 7 scenarios by 16
    // block sizes, 112 lines.
    stored.remove (0);

    ASSERT_EQ ((std::size_t) stored.size(), lines.size());

    // Goes on after a mismatch, so a run lists each case that differs. The dump loop below stops
    // at the first, as one added or lost message would shift the lines after it.
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ (lines[i], stored[(int) i].toStdString());

    juce::StringArray storedDumps;
    storedDumps.addLines (dumpFile.loadFileAsString());
    storedDumps.removeEmptyStrings();
    ASSERT_GT (storedDumps.size(), 0);
    storedDumps.remove (0);
    ASSERT_EQ ((std::size_t) storedDumps.size(), dumps.size());

    for (std::size_t i = 0; i < dumps.size(); ++i)
        ASSERT_EQ (dumps[i], storedDumps[(int) i].toStdString()) << "first differing message, line " << i + 2;
}

TEST (KSSequencerRenderFixture, passingOverQuietSamplesGivesWhatVisitingEverySampleGives)
{
    // Random lanes and random block sizes: the renderer's two ways must agree message for
    // message, wherever the events fall.
    juce::Random random (20261219);

    for (int round = 0; round < 12; ++round)
    {
        const auto seed = random.nextInt64();
        const auto blockSize = 1 + random.nextInt (700);

        // The seed is captured by value and the generator made anew in each setup, so the two
        // renders below get identical lanes.
        Scenario scenario { "random", [seed] (Rig& rig)
        {
            juce::Random r (seed);
            busyLanes (rig);

            for (int i = 0; i < numLanes; ++i)
            {
                auto& lane = rig.lane (i);
                lane.setShuffle ((std::uint8_t) r.nextInt (101), false);
                lane.setMotion ((KSMotion) r.nextInt (3), false);
                lane.setQuantization ((KSNoteLength) (5 + r.nextInt (9)), false);
                lane.setStaccatoAll (r.nextBool());
                lane.setLegatoAll (r.nextBool());
                lane.setBypassDensity (r.nextInt (4) == 0);
                lane.setBypassBend (r.nextInt (4) == 0);
                const auto start = (std::uint8_t) r.nextInt (20);
                // A start of at most 19 plus at most 11 ends at step 30, inside the 32-step riff.
                lane.setRange ({ start, (std::uint8_t) (start + r.nextInt (12)) });

                const KSRecursiveLock::ScopedLockType sl (lane.getLock());

                for (auto& note : lane.getNotes())
                {
                    // Shifts by 0 to 59 and stops at 3199, the last unit of step 31. The first
                    // note of a step can pass the second (100 + 59 = 159 against 150), so the list
                    // need not be in start order.
                    note.step = (std::uint16_t) std::min (3199, note.step + r.nextInt (60));
                    note.length = (std::uint16_t) (1 + r.nextInt (260));
                }

                for (auto& step : lane.steps)
                    step.density = (std::uint8_t) (1 + r.nextInt (4));
            }
        }, {}, -(std::int64_t) random.nextInt (5000), 48000.0, 60.0 + random.nextInt (140), {} };

        SCOPED_TRACE ("round " + std::to_string (round) + ", block size " + std::to_string (blockSize));
        const auto jumped = renderScenario (scenario, blockSize, 0);
        const auto visited = renderScenario (scenario, blockSize, 0, true);
        EXPECT_EQ (jumped.hash.count, visited.hash.count);
        EXPECT_EQ (jumped.hash.value(), visited.hash.value());
    }
}
