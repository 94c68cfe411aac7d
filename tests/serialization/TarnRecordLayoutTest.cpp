#include "TarnTestSupport.h"

#include <optional>
#include <random>

// Dictionaries of fixed records read with a RecordLayout: a dictionary as the program
// writes it is checked whole and read straight from its bytes, as is any single entry of
// the layout in another dictionary; every other entry is read by the general field reader,
// and the two must never be told apart. Also the backend's remembered lookups, which must
// answer as a scan from the start does.

using namespace tarntest;
namespace detail = tarn::SerializationV2Detail;

namespace
{
constexpr std::uint32_t dictId = 0x5f0051ef, volume = 0x2ee0698f, density = 0x72b9059b, lockVolume = 0xc1c42804,
                        lockDensity = 0x06004226, extra = 0xbf8ee79e;

constexpr detail::RecordLayout<4> stepLayout { { volume, density, lockVolume, lockDensity }, { 1, 1, 1, 1 } };

// Six fields of two widths: 70-byte entries, not a whole number of 16-byte or 8-byte words.
constexpr detail::RecordLayout<6> noteLayout { { 1, 2, 3, 4, 5, 6 }, { 2, 2, 1, 1, 1, 1 } };

struct Field
{
    std::uint32_t id;
    Bytes value;
    std::uint8_t tag = 2;
};

/** One entry: the 8-byte size, then each field's id, size, tag and value. */
Bytes entryBytes (const std::vector<Field>& fields, std::optional<std::uint64_t> declaredSize = {})
{
    Bytes body;

    for (const auto& f : fields)
    {
        std::uint8_t header[9];
        detail::storeLE (header, f.id);
        detail::storeLE (header + 4, (std::uint32_t) f.value.size());
        header[8] = f.tag;
        body.insert (body.end(), header, header + 9);
        body.insert (body.end(), f.value.begin(), f.value.end());
    }

    Bytes entry (8);
    detail::storeLE (entry.data(), declaredSize.value_or (body.size()));
    entry.insert (entry.end(), body.begin(), body.end());
    return entry;
}

/** A stream whose root holds the dictionary of the given entries' bytes. */
Bytes dictionaryStream (const Bytes& entries)
{
    Bytes payload (13);
    detail::storeLE (payload.data(), dictId);
    payload[4] = 24;
    detail::storeLE (payload.data() + 5, (std::uint64_t) entries.size());
    payload.insert (payload.end(), entries.begin(), entries.end());
    return streamWithRootPayload (payload);
}

struct Outcome
{
    std::vector<std::string> entries; // what each entry gave
    std::string error;
    int fastEntries = 0;

    bool operator== (const Outcome& other) const { return entries == other.entries && error == other.error; }
};

/** Reads the dictionary as a step pattern's reader does, with or without the layout (sole:
    with it, as the one element the object should hold). */
Outcome readSteps (const Bytes& stream, bool withLayout, bool sole = false)
{
    Outcome outcome;
    OpenStream open (stream);

    auto reader = [&outcome] (std::size_t index, const auto& fields)
    {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype (fields)>, detail::RecordFields<stepLayout>>)
            ++outcome.fastEntries;

        // The fields named as the program names them (found at compile time in a layout)
        // and one by a plain id (looked up).
        std::uint8_t v = 0, d = 0;
        bool lv = true, ld = true;
        const auto hasV = fields.getField (detail::FieldId<volume>(), v, 80);
        fields.getField (detail::FieldId<density>(), d, 1);
        fields.getField (detail::FieldId<lockVolume>(), lv, false);
        fields.getField (lockDensity, ld, false);
        outcome.entries.push_back (std::to_string (index) + ": " + std::to_string (v) + " " + std::to_string (d) + " " + std::to_string (lv)
                                   + std::to_string (ld) + (hasV ? " v" : "") + (fields.hasField (detail::FieldId<extra>()) ? " x" : "")
                                   + (fields.hasField (extra) ? " X" : ""));
    };

    outcome.error = messageOf<tarn::SerializationError> ([&]
    {
        if (sole)
            open.reader.getSoleDictionary<stepLayout> (dictId, reader);
        else if (withLayout)
            open.reader.getDictionary<stepLayout> (dictId, reader);
        else
            open.reader.getDictionary (dictId, reader);
    });

    return outcome;
}

Field u8 (std::uint32_t id, std::uint8_t value) { return { id, { value } }; }

/** Steps i = 0 .. count - 1 as the program writes them (the volume counts, the locks alternate). */
Bytes writtenSteps (std::size_t count)
{
    Bytes entries;

    for (std::size_t i = 0; i < count; ++i)
    {
        const auto entry = entryBytes ({ u8 (volume, (std::uint8_t) i), u8 (density, (std::uint8_t) (i % 5)), { lockVolume, { (std::uint8_t) (i % 2) }, 0 },
                                         { lockDensity, { (std::uint8_t) (i % 3 == 0) }, 0 } });
        entries.insert (entries.end(), entry.begin(), entry.end());
    }

    return entries;
}

/** The answer of both forms of the whole-dictionary check, which must agree. */
template <const auto& Layout>
bool wholeCheck (const Bytes& entries)
{
    if (entries.size() % Layout.recordBytes != 0)
        return false;

    const auto count = entries.size() / Layout.recordBytes;
    const auto fast = detail::everyEntryMatches<Layout> (entries.data(), count);
    EXPECT_EQ (fast, detail::everyEntryMatchesPortable<Layout> (entries.data(), count));
    return fast;
}
} // namespace

TEST (TarnRecordLayout, everyEntryReadsAsTheGeneralReaderReadsIt)
{
    const auto good = entryBytes ({ u8 (volume, 100), u8 (density, 3), u8 (lockVolume, 1), u8 (lockDensity, 0) });

    struct Case
    {
        const char* name;
        Bytes entries;
        int fastEntries;
    };

    const std::vector<Case> cases {
        { "as written", good, 1 },
        { "any tag", entryBytes ({ { volume, { 7 }, 9 }, { density, { 2 }, 0 }, { lockVolume, { 2 }, 1 }, { lockDensity, { 1 }, 200 } }), 1 },
        { "reordered", entryBytes ({ u8 (density, 3), u8 (volume, 100), u8 (lockVolume, 1), u8 (lockDensity, 0) }), 0 },
        { "an extra field", entryBytes ({ u8 (volume, 100), u8 (density, 3), u8 (lockVolume, 1), u8 (lockDensity, 0), u8 (extra, 5) }), 0 },
        { "a missing field", entryBytes ({ u8 (volume, 100), u8 (lockVolume, 1), u8 (lockDensity, 1) }), 0 },
        { "an unknown field in place of one", entryBytes ({ u8 (volume, 100), u8 (extra, 3), u8 (lockVolume, 1), u8 (lockDensity, 0) }), 0 },
        { "a duplicate id: the first wins", entryBytes ({ u8 (volume, 100), u8 (volume, 3), u8 (lockVolume, 1), u8 (lockDensity, 0) }), 0 },
        { "a field of another width", entryBytes ({ { volume, { 1, 2 } }, u8 (density, 3), u8 (lockVolume, 1), u8 (lockDensity, 0) }), 0 },
        { "a size field longer than the fields", entryBytes ({ u8 (volume, 100), u8 (density, 3), u8 (lockVolume, 1), u8 (lockDensity, 0) }, 41), 0 },
        { "a size field shorter than the fields", entryBytes ({ u8 (volume, 100), u8 (density, 3), u8 (lockVolume, 1), u8 (lockDensity, 0) }, 39), 0 },
        { "a good entry, then a truncated one", [&] { auto b = good; b.insert (b.end(), good.begin(), good.end() - 1); return b; }(), 1 },
        { "a good entry, then a short size field", [&] { auto b = good; b.insert (b.end(), { 40, 0, 0 }); return b; }(), 1 },
        { "good entries around odd ones",
          [&]
          {
              auto b = good;
              const auto odd = entryBytes ({ u8 (volume, 9), u8 (density, 8), u8 (lockVolume, 0) });
              b.insert (b.end(), odd.begin(), odd.end());
              b.insert (b.end(), good.begin(), good.end());
              return b;
          }(),
          2 },
    };

    for (const auto& c : cases)
    {
        const auto stream = dictionaryStream (c.entries);
        const auto general = readSteps (stream, false);
        const auto fast = readSteps (stream, true);

        EXPECT_EQ (fast, general) << c.name << ": " << fast.error << " / " << general.error;
        EXPECT_EQ (fast.fastEntries, c.fastEntries) << c.name;
        EXPECT_EQ (general.fastEntries, 0) << c.name;
    }

    // The cases above must show both answers and faults.
    EXPECT_EQ (readSteps (dictionaryStream (good), true).entries, (std::vector<std::string> { "0: 100 3 10 v" }));
    EXPECT_EQ (readSteps (dictionaryStream (cases[3].entries), true).entries, (std::vector<std::string> { "0: 100 3 10 v x X" }));
    EXPECT_EQ (readSteps (dictionaryStream (cases[7].entries), true).error, "wrong property size");
    EXPECT_EQ (readSteps (dictionaryStream (cases[10].entries), true).error, "wrong format structure");
}

TEST (TarnRecordLayout, theProgramsOwnDictionariesTakeTheFastPath)
{
    // Written by the writer as the step pattern writes its entries: every entry matches.
    const auto stream = writeStream ([] (auto& w)
    {
        w.addDictionary (dictId, [] (std::size_t i, detail::FieldWriter& fields)
        {
            fields.addField (volume, (std::uint8_t) i);
            fields.addField (density, (std::uint8_t) (i % 4));
            fields.addField (lockVolume, i % 2 == 0);
            fields.addField (lockDensity, i % 3 == 0);
        }, 128, 4);
    });

    const auto fast = readSteps (stream, true);
    EXPECT_EQ (fast.fastEntries, 128);
    EXPECT_EQ (fast, readSteps (stream, false));
    EXPECT_EQ (fast.entries[5], "5: 5 1 00 v");
}

TEST (TarnRecordLayout, aSoleDictionaryReadsAsALookedUpOne)
{
    // Read from the object's one header when the dictionary is all it holds, else looked up:
    // the same entries and the same faults either way.
    const auto steps = writtenSteps (9);
    Bytes dictionary (13);
    detail::storeLE (dictionary.data(), dictId);
    dictionary[4] = 24;
    detail::storeLE (dictionary.data() + 5, (std::uint64_t) steps.size());
    dictionary.insert (dictionary.end(), steps.begin(), steps.end());
    const auto other = hex ("44 33 22 11 10 01 02 07");
    const auto joined = [] (const Bytes& a, const Bytes& b) { auto both = a; both.insert (both.end(), b.begin(), b.end()); return both; };

    struct Case
    {
        const char* name;
        Bytes payload;
        const char* error; // nullptr: read without a fault
    };

    const std::vector<Case> cases {
        { "the dictionary alone", dictionary, nullptr },
        { "another element after it", joined (dictionary, other), nullptr },
        { "another element before it", joined (other, dictionary), nullptr },
        { "a property of its id", hex ("ef 51 00 5f 10 01 02 07"), "element type error" },
        { "nothing of its id", other, "element not found" },
        { "a header cut short", hex ("ef 51 00 5f 18 09"), "wrong format structure" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto stream = streamWithRootPayload (c.payload);
        const auto sole = readSteps (stream, true, true);
        EXPECT_EQ (sole, readSteps (stream, true));
        EXPECT_EQ (sole.error, c.error == nullptr ? "no exception" : c.error);
        EXPECT_EQ (sole.entries.size(), c.error == nullptr ? 9u : 0u);
    }
}

TEST (TarnRecordLayout, wholeDictionariesReadAsTheGeneralReaderReadsThem)
{
    const auto steps = writtenSteps (128);
    constexpr std::size_t stride = 48;

    // Entry e of the 128 with its field f's id, size field or value replaced.
    auto with = [&] (std::size_t e, std::size_t at, Bytes replacement)
    {
        auto b = steps;
        std::copy (replacement.begin(), replacement.end(), b.begin() + (long) (e * stride + at));
        return b;
    };

    auto withEntry = [&] (std::size_t e, const Bytes& entry)
    {
        Bytes b (steps.begin(), steps.begin() + (long) (e * stride));
        b.insert (b.end(), entry.begin(), entry.end());
        b.insert (b.end(), steps.begin() + (long) ((e + 1) * stride), steps.end());
        return b;
    };

    struct Case
    {
        const char* name;
        Bytes entries;
        bool whole;          // every entry passes the block check
        const char* error;   // what both readers raise
    };

    const std::vector<Case> cases {
        { "as written", steps, true, "no exception" },
        { "no entries", {}, true, "no exception" },
        { "fewer entries", Bytes (steps.begin(), steps.end() - 3 * stride), true, "no exception" },
        { "more entries", [&] { auto b = steps; b.insert (b.end(), steps.begin(), steps.begin() + 5 * stride); return b; }(), true, "no exception" },
        { "other tags", with (64, 16, { 77 }), true, "no exception" },
        { "bool bytes other than 0 and 1", with (3, 37, { 2 }), true, "no exception" },
        { "bool byte 255", with (127, 47, { 255 }), true, "no exception" },
        { "one entry's fields reordered",
          withEntry (57, entryBytes ({ u8 (density, 1), u8 (volume, 9), u8 (lockVolume, 1), u8 (lockDensity, 0) })), false, "no exception" },
        { "an extra field", withEntry (0, entryBytes ({ u8 (volume, 1), u8 (density, 2), u8 (lockVolume, 1), u8 (lockDensity, 1), u8 (extra, 4) })),
          false, "no exception" },
        { "a missing field", withEntry (127, entryBytes ({ u8 (volume, 1), u8 (density, 2), u8 (lockDensity, 1) })), false, "no exception" },
        { "the last entry's last id differs", with (127, 38, { 0x27 }), false, "no exception" },
        { "a duplicate id: the first wins", with (9, 18, { 0x8f, 0x69, 0xe0, 0x2e }), false, "no exception" },
        { "an entry size with a high byte set", with (100, 7, { 1 }), false, "wrong format structure" },
        { "a wider field", withEntry (126, entryBytes ({ u8 (volume, 1), { density, { 2, 0 } }, u8 (lockVolume, 1), u8 (lockDensity, 1) })), false,
          "wrong property size" },
        { "a size field that names a wider field", with (5, 12, { 2 }), false, "wrong format structure" },
        { "truncated in the last entry", Bytes (steps.begin(), steps.end() - 1), false, "wrong format structure" },
        { "truncated in an entry's size field", Bytes (steps.begin(), steps.end() - stride + 4), false, "wrong format structure" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (wholeCheck<stepLayout> (c.entries), c.whole) << c.name;

        const auto stream = dictionaryStream (c.entries);
        const auto general = readSteps (stream, false);
        const auto fast = readSteps (stream, true);

        EXPECT_EQ (fast, general) << c.name << ": " << fast.error << " / " << general.error;
        EXPECT_EQ (fast.error, c.error) << c.name;
    }

    // The answers themselves: a bool byte other than 0 reads as true, as the general reader has it.
    EXPECT_EQ (readSteps (dictionaryStream (cases[0].entries), true).entries[7], "7: 7 2 10 v");
    EXPECT_EQ (readSteps (dictionaryStream (cases[5].entries), true).entries[3], "3: 3 3 11 v");
    // The first of two volume fields, and no density field.
    EXPECT_EQ (readSteps (dictionaryStream (cases[11].entries), true).entries[9], "9: 9 1 11 v");
}

TEST (TarnRecordLayout, theWholeDictionaryCheckLooksAtEverySizeAndHeaderByteOfEveryEntry)
{
    // Every byte of the first and the last entry changed in turn: the check must fail for
    // a byte of the size field or of a field's id and size, and pass for a tag or value.
    // For a layout of 48-byte entries and one of 70, in both forms of the check.
    auto changeEachByte = [] (const auto& layout, auto checkWhole, std::size_t count)
    {
        const auto stride = layout.recordBytes;
        Bytes entries (stride * count);

        for (std::size_t e = 0; e < count; ++e)
            std::copy (layout.pattern.begin(), layout.pattern.begin() + (long) stride, entries.begin() + (long) (e * stride));

        // Tags and values: the byte after each field's 8-byte header and the field's width.
        std::vector<bool> free (stride, false);

        for (std::size_t at = 8, f = 0; f < layout.ids.size(); at += 9 + layout.sizes[f], ++f)
            for (std::size_t b = 0; b < 1 + layout.sizes[f]; ++b)
                free[at + 8 + b] = true;

        ASSERT_TRUE (checkWhole (entries)) << stride;

        for (const auto e : { std::size_t {}, count - 1 })
        {
            for (std::size_t b = 0; b < stride; ++b)
            {
                for (const std::uint8_t flip : { 0x01, 0x80 })
                {
                    auto changed = entries;
                    changed[e * stride + b] ^= flip;
                    EXPECT_EQ (checkWhole (changed), (bool) free[b]) << stride << " entry " << e << " byte " << b;
                }
            }
        }
    };

    for (const std::size_t count : { 1, 2, 37 })
    {
        changeEachByte (stepLayout, wholeCheck<stepLayout>, count);
        changeEachByte (noteLayout, wholeCheck<noteLayout>, count);
    }
}

TEST (TarnRecordLayout, rememberedLookupsAnswerAsAScanFromTheStart)
{
    // Objects with fewer and more distinct ids than the backend remembers, duplicates
    // among them, looked up in a shuffled order that includes ids that are not there.
    std::mt19937 random (7);

    for (const int numIds : { 5, 47, 48, 49, 120 })
    {
        std::vector<std::uint32_t> stored;

        for (int i = 0; i < numIds; ++i)
            stored.push_back ((std::uint32_t) random());

        for (int i = 0; i < numIds / 4; ++i)
            stored.push_back (stored[(std::size_t) i * 3 % stored.size()]);

        std::shuffle (stored.begin(), stored.end(), random);

        const auto stream = writeStream ([&] (auto& w)
        {
            for (std::size_t i = 0; i < stored.size(); ++i)
                w.addProperty (stored[i], (std::uint8_t) i);
        });

        OpenStream open (stream);
        const auto& backend = open.reader.getBackend();
        auto wanted = stored;
        wanted.push_back (0x12345678);
        wanted.push_back (0);
        std::shuffle (wanted.begin(), wanted.end(), random);

        for (int pass = 0; pass < 2; ++pass)
        {
            for (const auto id : wanted)
            {
                const auto item = open.reader.getItemDescriptor (id);
                const auto scanned = detail::findItem (backend.getData(), backend.getPayloadStart(), backend.getPayloadSize(), id);
                ASSERT_EQ (item.found, scanned.found) << numIds << " " << id;
                ASSERT_EQ (item.payloadPosition, scanned.payloadPosition) << numIds << " " << id;
            }
        }

        EXPECT_TRUE (open.reader.holdsEvery (stored)) << numIds;
        EXPECT_FALSE (open.reader.holdsEvery (wanted)) << numIds;
    }
}

TEST (TarnRecordLayout, holdsEveryReadsTheWholeObject)
{
    // Two properties, then a header with an unknown type byte: lookups of the two succeed,
    // but a check that the object holds them reads on and meets the fault.
    OpenStream open (streamWithRootPayload (hex ("01 00 00 00 10 01 02 05 | 02 00 00 00 10 01 02 06 | 03 00 00 00 07")));
    EXPECT_EQ (open.reader.getProperty<std::uint8_t> (1, 0), 5);
    EXPECT_EQ (open.reader.getProperty<std::uint8_t> (2, 0), 6);

    const std::vector<std::uint32_t> ids { 1, 2 };
    EXPECT_EQ (messageOf<tarn::SerializationElementTypeError> ([&] { (void) open.reader.holdsEvery (ids); }), "element type error");

    OpenStream whole (streamWithRootPayload (hex ("01 00 00 00 10 01 02 05 | 02 00 00 00 10 01 02 06")));
    EXPECT_TRUE (whole.reader.holdsEvery (ids));
    EXPECT_FALSE (whole.reader.holdsEvery (std::vector<std::uint32_t> { 1, 3 }));
}
