/*
 * Checks the generated tables of embedded resources: a listed name must lead to its bytes and
 * size, and other names must lead to nothing. builtTables puts the tables in one list, and the
 * tests common to them all loop over it; the later tests each pin the order, names and leading
 * bytes of a single table. The fonts table is present in each build, while the others join only
 * when their OSTREL_HAS_TABLE macro is nonzero. A table's resource names and original file names
 * run in parallel, so one index serves both lists.
 */
#include "KSBinaryDataFonts.h"
#include "KSResourceNames.h"

#if OSTREL_HAS_TABLE_Images
 #include "KSBinaryDataImages.h"
#endif
#if OSTREL_HAS_TABLE_StyleCards
 #include "KSBinaryDataStyleCards.h"
#endif
#if OSTREL_HAS_TABLE_FactoryPresets
 #include "KSBinaryDataFactoryPresets.h"
#endif

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    /** One generated table, seen through its namespace's members. */
    struct Table
    {
        const char* label;
        const char** names;
        const char** files;
        int count;
        // Gives the entry's first byte and sets the second argument to its size; for a name the
        // table does not hold it gives null and sets the size to 0.
        const char* (*lookup) (const char*, int&);
        // Written by hand in builtTables, not taken from the generated header, so adding or
        // dropping a resource fails the count check until this number is changed too.
        int expectedCount;
    };

    // The entries point at the arrays of the generated namespaces, which last as long as the
    // program, so the list can be returned and copied freely.
    std::vector<Table> builtTables()
    {
        std::vector<Table> tables;
        tables.push_back ({ "fonts", KSBinaryDataFonts::namedResourceList, KSBinaryDataFonts::originalFilenames,
                            KSBinaryDataFonts::namedResourceListSize, KSBinaryDataFonts::getNamedResource, 4 });
#if OSTREL_HAS_TABLE_Images
        tables.push_back ({ "images", KSBinaryDataImages::namedResourceList, KSBinaryDataImages::originalFilenames,
                            KSBinaryDataImages::namedResourceListSize, KSBinaryDataImages::getNamedResource, 203 });
#endif
#if OSTREL_HAS_TABLE_StyleCards
        tables.push_back ({ "style cards", KSBinaryDataStyleCards::namedResourceList, KSBinaryDataStyleCards::originalFilenames,
                            KSBinaryDataStyleCards::namedResourceListSize, KSBinaryDataStyleCards::getNamedResource, 8 });
#endif
#if OSTREL_HAS_TABLE_FactoryPresets
        tables.push_back ({ "factory presets", KSBinaryDataFactoryPresets::namedResourceList, KSBinaryDataFactoryPresets::originalFilenames,
                            KSBinaryDataFactoryPresets::namedResourceListSize, KSBinaryDataFactoryPresets::getNamedResource, 301 });
#endif
        return tables;
    }

    /** Another string with the same hash: the first two bytes (a, b) become (a + 1, b - 31). */
    std::string hashTwinOf (const std::string& name)
    {
        // The name must have at least two bytes. The first byte weighs 31 times the second here,
        // so +1 and -31 cancel: "NexaBold_otf" starts with 78 and 101, and 78 * 31 + 101 = 2519;
        // its twin "OFxaBold_otf" starts with 79 and 70, and 79 * 31 + 70 = 2519 as well.
        auto twin = name;
        twin[0] = (char) (twin[0] + 1);
        twin[1] = (char) (twin[1] - 31);
        return twin;
    }
}

TEST (KSBinaryData, theHashIsH31PlusTheSignedByte)
{
    // Each step multiplies the sum by 31 and adds the next byte: 97, then 97 * 31 + 98 = 3105,
    // then 3105 * 31 + 99 = 96354.
    EXPECT_EQ (ksResourceNameHash ("abc"), 96354u);
    // The bytes count as -61 and -87, so the sum is -61 * 31 - 87 = -1978, which is 0xFFFFF846
    // modulo 2^32. Taken as unsigned bytes they would give another hash.
    EXPECT_EQ (ksResourceNameHash ("\xc3\xa9"), 0xFFFFF846u);   // "é" in UTF-8
    EXPECT_EQ (ksResourceNameHash (""), 0u);
}

TEST (KSBinaryData, resourceNamesTurnSeparatorsIntoUnderscoresAndDropOtherSigns)
{
    // Spaces, full stops, commas, semicolons, colons, slashes and at signs separate.
    EXPECT_EQ (ksResourceNameFor ("a b.c,d;e:f/g@h"), "a_b_c_d_e_f_g_h");
    EXPECT_EQ (ksResourceNameFor ("icon@2x.png"), "icon_2x_png");
    // A hyphen is dropped, not turned into an underscore, so the words on both sides of it run
    // together.
    EXPECT_EQ (ksResourceNameFor ("close-down.svg"), "closedown_svg");
    EXPECT_EQ (ksResourceNameFor ("Bass-Hooks-1600.png"), "BassHooks1600_png");
    EXPECT_EQ (ksResourceNameFor ("Zero State.ksp"), "Zero_State_ksp");
    EXPECT_EQ (ksResourceNameFor ("Neon_Drive-1600.png"), "Neon_Drive1600_png");
    // Both bytes of the accented letter and the two brackets vanish; the space and the full stop
    // each leave one underscore.
    EXPECT_EQ (ksResourceNameFor ("Caf\xc3\xa9 (2).otf"), "Caf_2_otf");
}

TEST (KSBinaryData, everyTableHasItsCountAndFindsEveryListedNameWithItsSize)
{
    for (const auto& table : builtTables())
    {
        SCOPED_TRACE (table.label);
        // A wrong count ends the test here, before the loop uses it to index the name lists.
        ASSERT_EQ (table.count, table.expectedCount);

        for (int i = 0; i < table.count; ++i)
        {
            SCOPED_TRACE (table.names[i]);
            EXPECT_EQ (table.names[i], ksResourceNameFor (table.files[i]));

            int size = -1;
            const auto* data = table.lookup (table.names[i], size);
            // Must stop the test on null, because data is read below.
            ASSERT_NE (data, nullptr);
            EXPECT_GT (size, 0);
            // The zero byte lies just past the reported size and is not counted in it.
            EXPECT_EQ (data[size], 0) << "each entry is followed by one zero byte";
        }
    }
}

TEST (KSBinaryData, nullEmptyWrongCaseAndHashTwinNamesAreNotFound)
{
    for (const auto& table : builtTables())
    {
        SCOPED_TRACE (table.label);

        // Starts at a value other than 0, so the check below proves that the lookup itself cleared
        // the size on a miss.
        int size = 7;
        EXPECT_EQ (table.lookup (nullptr, size), nullptr);
        EXPECT_EQ (size, 0);

        size = 7;
        EXPECT_EQ (table.lookup ("", size), nullptr);
        EXPECT_EQ (size, 0);

        for (int i = 0; i < table.count; ++i)
        {
            const std::string name = table.names[i];

            // Swapping the case of the first letter must be enough to miss, as "oCT_DICE_svg" does
            // for "OCT_DICE_svg". This needs names that begin with a letter; another first
            // character would stay unchanged and the name would be found.
            auto wrongCase = name;
            wrongCase[0] = (char) (std::islower ((unsigned char) name[0]) ? std::toupper ((unsigned char) name[0])
                                                                          : std::tolower ((unsigned char) name[0]));
            size = 7;
            EXPECT_EQ (table.lookup (wrongCase.c_str(), size), nullptr) << wrongCase;
            EXPECT_EQ (size, 0);

            const auto twin = hashTwinOf (name);
            // Confirms that the twin really collides. Without equal hashes the lookup below could
            // miss on the hash alone and would not show that the full name is compared.
            ASSERT_EQ (ksResourceNameHash (twin.c_str()), ksResourceNameHash (name.c_str()));
            size = 7;
            EXPECT_EQ (table.lookup (twin.c_str(), size), nullptr) << "only the name itself finds an entry: " << twin;
            EXPECT_EQ (size, 0);
        }
    }
}

TEST (KSBinaryData, aNameOfAnotherTableIsNotFound)
{
    const auto tables = builtTables();

    // Asks each table for the names of each of the others. The tables are told apart by their
    // address in the vector, so both loops must go by reference; copies would have new addresses
    // and a table would be asked for its own names.
    for (const auto& asked : tables)
        for (const auto& other : tables)
            if (&asked != &other)
                for (int i = 0; i < other.count; ++i)
                {
                    int size = 7;
                    EXPECT_EQ (asked.lookup (other.names[i], size), nullptr) << asked.label << " / " << other.names[i];
                    EXPECT_EQ (size, 0);
                }

#if OSTREL_HAS_TABLE_StyleCards
    // Keeps one foreign name under test even when the images table is not built.
    int size = 7;
    EXPECT_EQ (KSBinaryDataStyleCards::getNamedResource ("warning_svg", size), nullptr);
    EXPECT_EQ (size, 0);
#endif
}

TEST (KSBinaryData, theFontsAreTheFourOpenTypeCffFontsUnderTheirFixedNames)
{
    // The three lists below share one order, which must also be the order of the generated table,
    // since entry i of each is compared with entry i there.
    const char* const expected[] = { "Nexa-Bold.otf", "Wavehaus-128Bold.otf", "Wavehaus-158ExtraBold.otf", "Wavehaus-95SemiBold.otf" };
    const char* const pointers[] = { KSBinaryDataFonts::NexaBold_otf, KSBinaryDataFonts::Wavehaus128Bold_otf,
                                     KSBinaryDataFonts::Wavehaus158ExtraBold_otf, KSBinaryDataFonts::Wavehaus95SemiBold_otf };
    const int sizes[] = { KSBinaryDataFonts::NexaBold_otfSize, KSBinaryDataFonts::Wavehaus128Bold_otfSize,
                          KSBinaryDataFonts::Wavehaus158ExtraBold_otfSize, KSBinaryDataFonts::Wavehaus95SemiBold_otfSize };

    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (expected[i]);
        EXPECT_STREQ (KSBinaryDataFonts::originalFilenames[i], expected[i]);

        int size = 0;
        // Compares addresses, not contents: the lookup must hand out the same array that the named
        // variable stands for.
        EXPECT_EQ (KSBinaryDataFonts::getNamedResource (KSBinaryDataFonts::namedResourceList[i], size), pointers[i]);
        EXPECT_EQ (size, sizes[i]);
        // Guards the comparison of four bytes below against a shorter entry.
        ASSERT_GT (size, 4);
        EXPECT_EQ (std::memcmp (pointers[i], "OTTO", 4), 0) << "OpenType with CFF outlines";
    }
}

#if OSTREL_HAS_TABLE_Images
TEST (KSBinaryData, theImagesAre198SvgAnd5PngInTheirOrder)
{
    // Names with neither ending are not counted here, but 198 + 5 is 203, the whole table as
    // builtTables expects it, so none can be left over.
    int svg = 0, png = 0;

    for (int i = 0; i < KSBinaryDataImages::namedResourceListSize; ++i)
    {
        const std::string name = KSBinaryDataImages::namedResourceList[i];
        int size = 0;
        const auto* data = KSBinaryDataImages::getNamedResource (name.c_str(), size);

        if (name.ends_with ("_svg"))
        {
            ++svg;
            // The data is searched within its size and not only at its start, as an SVG file may
            // open with an XML declaration or a comment before the tag.
            EXPECT_NE (std::string (data, (size_t) size).find ("<svg"), std::string::npos) << name;
        }
        else if (name.ends_with ("_png"))
        {
            ++png;
            EXPECT_EQ (std::memcmp (data, "\x89PNG", 4), 0) << name;
        }
    }

    EXPECT_EQ (svg, 198);
    EXPECT_EQ (png, 5);
    // The first, one middle and the last entry pin the order; 202 is the last index of 203.
    EXPECT_STREQ (KSBinaryDataImages::namedResourceList[0], "OCT_DICE_svg");
    EXPECT_STREQ (KSBinaryDataImages::namedResourceList[30], "closedown_svg");
    EXPECT_STREQ (KSBinaryDataImages::namedResourceList[202], "youtube_svg");
}
#endif

#if OSTREL_HAS_TABLE_StyleCards
TEST (KSBinaryData, theStyleCardsAreEightPngPicturesInStyleOrder)
{
    // Index 0 is the only one checked in both lists, showing the hyphens that the resource name
    // loses; the other two pin positions within the order.
    EXPECT_STREQ (KSBinaryDataStyleCards::namedResourceList[0], "BassHooks1600_png");
    EXPECT_STREQ (KSBinaryDataStyleCards::originalFilenames[0], "Bass-Hooks-1600.png");
    EXPECT_STREQ (KSBinaryDataStyleCards::namedResourceList[5], "Neon_Drive1600_png");
    EXPECT_STREQ (KSBinaryDataStyleCards::namedResourceList[7], "Rubycon_Loop1600_png");

    for (int i = 0; i < KSBinaryDataStyleCards::namedResourceListSize; ++i)
    {
        int size = 0;
        const auto* data = KSBinaryDataStyleCards::getNamedResource (KSBinaryDataStyleCards::namedResourceList[i], size);
        ASSERT_GT (size, 4);
        EXPECT_EQ (std::memcmp (data, "\x89PNG", 4), 0) << KSBinaryDataStyleCards::originalFilenames[i];
    }
}
#endif

#if OSTREL_HAS_TABLE_FactoryPresets
TEST (KSBinaryData, theFactoryPresetsAreSixGroupsOfFiftyThenZeroState)
{
    EXPECT_STREQ (KSBinaryDataFactoryPresets::originalFilenames[0], "Ostrel Bass Hooks 01.ksp");
    EXPECT_STREQ (KSBinaryDataFactoryPresets::namedResourceList[0], "Ostrel_Bass_Hooks_01_ksp");
    EXPECT_STREQ (KSBinaryDataFactoryPresets::originalFilenames[299], "Ostrel Pulse 50.ksp");
    EXPECT_STREQ (KSBinaryDataFactoryPresets::originalFilenames[300], "Zero State.ksp");
    EXPECT_STREQ (KSBinaryDataFactoryPresets::namedResourceList[300], "Zero_State_ksp");

    const char* const groups[] = { "Bass Hooks", "Guitar Hybrid", "Hook Riff", "Hybrid", "Lead Arps", "Pulse" };

    for (int i = 0; i < 300; ++i)
    {
        // Index 0 gives group 0 and number 1, "Ostrel Bass Hooks 01.ksp"; index 299 gives group 5
        // and number 50, "Ostrel Pulse 50.ksp". Numbers below 10 get a leading zero.
        const auto k = i % 50 + 1;
        const auto expected = std::string ("Ostrel ") + groups[i / 50] + (k < 10 ? " 0" : " ") + std::to_string (k) + ".ksp";
        EXPECT_EQ (KSBinaryDataFactoryPresets::originalFilenames[i], expected);
    }

    for (int i = 0; i < 301; ++i)
    {
        int size = 0;
        const auto* data = KSBinaryDataFactoryPresets::getNamedResource (KSBinaryDataFactoryPresets::namedResourceList[i], size);
        ASSERT_GT (size, 4);
        // These are the four bytes a serialized stream opens with.
        EXPECT_EQ (std::memcmp (data, "ksst", 4), 0) << KSBinaryDataFactoryPresets::originalFilenames[i];
    }
}
#endif
