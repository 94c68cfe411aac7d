// The symbols that Ostrel4.clap exports beside clap_entry, called the way an outside caller
// does: the built shared object is opened with dlopen and every accessor is found by its
// linker name with dlsym. The motif engines are also linked into this test (never the
// plug-in's JUCE), so the exported choices can be compared with what the generator picks.

#include "generation/cosmicpulse/Generator.h"
#include "generation/neondrive/Generator.h"

#include "KSResourceNames.h"
#include "PluginTestHome.h"

#include <gtest/gtest.h>

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
//==============================================================================
/** The built plug-in as linked into this process's private ~/.clap (main() puts it there). */
std::string pluginPath;

/** The plug-in, opened once per process and never closed. */
void* plugin()
{
    // The static keeps the first answer for the whole process, a failed load's null included, so
    // pluginPath has to be set before the first call. RTLD_NOW resolves the function references at
    // load, so an unresolved one makes the load fail here instead of at some later call.
    // RTLD_LOCAL keeps the plug-in's symbols out of the lookup of objects loaded afterwards.
    static void* const handle = ::dlopen (pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle;
}

// Pointer is taken on trust: dlsym knows addresses, not types, so a wrong alias compiles and goes
// wrong when used. A missing symbol records a non-fatal failure and comes back as null, so a test
// that goes on to use the result asserts on it first.
template <typename Pointer>
Pointer symbol (const std::string& name)
{
    // A lookup through the handle searches the plug-in and its own dependencies, not this test
    // program. The engines linked into the test have functions of the same names, and they cannot
    // answer in the plug-in's place.
    auto* address = plugin() != nullptr ? ::dlsym (plugin(), name.c_str()) : nullptr;
    EXPECT_NE (address, nullptr) << name;
    return reinterpret_cast<Pointer> (address);
}

/** The linker name of a variable of a namespace (Itanium C++ ABI). */
std::string mangledVariable (const std::string& ns, const std::string& name)
{
    // Each part is preceded by its length, and a variable has no type suffix: KSBinaryDataFonts
    // and namedResourceList, both 17 characters, give _ZN17KSBinaryDataFonts17namedResourceListE.
    // Functions need their parameter types after the E, so they cannot be named this way.
    return "_ZN" + std::to_string (ns.size()) + ns + std::to_string (name.size()) + name + "E";
}

std::string demangled (const char* name)
{
    int status = 0;
    // With no buffer passed in, the demangler allocates the text with malloc, hence the free
    // below, which also accepts null. A C name such as clap_entry is not a mangled name, gives a
    // non-zero status and is returned unchanged.
    char* text = abi::__cxa_demangle (name, nullptr, nullptr, &status);
    std::string result = status == 0 && text != nullptr ? text : name;
    std::free (text);
    return result;
}

// The accessors' linker names, as a caller writes them.
namespace names
{
    // These names encode the parameter types (j is unsigned int, PKc is const char*, Ri is int&)
    // but not the return type. A changed result type would still be found by dlsym, so the pointer
    // aliases below have to be kept in step by hand.
    constexpr const char* chooseProfile = "_ZN9NeonDrive13chooseProfileEj";
    constexpr const char* chooseArticulation = "_ZN9NeonDrive18chooseArticulationEj";
    constexpr const char* neonDriveMotifs = "_ZN9NeonDrive6motifsEv";
    constexpr const char* neonDriveProfileName = "_ZN9NeonDrive11profileNameENS_7ProfileE";
    constexpr const char* neonDriveStatusMessage = "_ZN9NeonDrive13statusMessageENS_6StatusE";
    constexpr const char* cosmicPulseMotifs = "_ZN11CosmicPulse6motifsEv";
    constexpr const char* cosmicPulseProfileName = "_ZN11CosmicPulse11profileNameENS_7ProfileE";
    constexpr const char* cosmicPulseStatusMessage = "_ZN11CosmicPulse13statusMessageENS_6StatusE";
    constexpr const char* fontLookup = "_ZN17KSBinaryDataFonts16getNamedResourceEPKcRi";
} // namespace names

using ChooseProfile = NeonDrive::Profile (*) (std::uint32_t);
using ChooseArticulation = std::pair<int, double> (*) (std::uint32_t);
using NeonDriveMotifs = const std::vector<NeonDrive::MotifInfo>& (*) ();
using CosmicPulseMotifs = const std::vector<CosmicPulse::MotifInfo>& (*) ();
using NeonDriveProfileName = const char* (*) (NeonDrive::Profile);
using NeonDriveStatusMessage = const char* (*) (NeonDrive::Status);
using CosmicPulseProfileName = const char* (*) (CosmicPulse::Profile);
using CosmicPulseStatusMessage = const char* (*) (CosmicPulse::Status);
using FontLookup = const char* (*) (const char*, int&);
using FileNameLookup = const char* (*) (const char*);

//==============================================================================
/** One embedded table as the plug-in exports it. */
struct Table
{
    // The namespace exactly as compiled, since its length goes into each linker name built from
    // it.
    std::string ns;
    // The exported lists are reached as bare pointers with no length, so this count is what bounds
    // the loops over them. It has to change together with the embedded files.
    int count;

    const char* const* names() const { return symbol<const char* const*> (mangledVariable (ns, "namedResourceList")); }
    const char* const* fileNames() const { return symbol<const char* const*> (mangledVariable (ns, "originalFilenames")); }
    FileNameLookup fileNameLookup() const
    {
        // 32 is the length of getNamedResourceOriginalFilename, and PKc after the E is its one
        // const char* parameter. Renaming the function means changing both the text and the
        // number.
        return symbol<FileNameLookup> ("_ZN" + std::to_string (ns.size()) + ns + "32getNamedResourceOriginalFilenameEPKc");
    }
};

const std::vector<Table>& tables()
{
    // The order matters: tests below take the fonts as index 0, the style cards as 2 and the
    // presets as 3.
    static const std::vector<Table> all { { "KSBinaryDataFonts", 4 },
                                          { "KSBinaryDataImages", 203 },
                                          { "KSBinaryDataStyleCards", 8 },
                                          { "KSBinaryDataFactoryPresets", 301 } };
    return all;
}

//==============================================================================
/** The defined global symbols of the shared object's dynamic symbol table, read from the
    file itself: name and size. */
std::map<std::string, std::uint64_t> dynamicSymbols (const char* path)
{
    std::ifstream in (path, std::ios::binary);
    std::map<std::string, std::uint64_t> symbols;

    // Gives either all the bytes asked for or an empty string: a short read sets the stream's fail
    // bit. That bit is not cleared, so the reads after a failed one come back empty too, and a
    // damaged or absent file ends as an empty map.
    const auto read = [&in] (std::uint64_t offset, std::uint64_t size)
    {
        std::string bytes (size, '\0');
        in.seekg ((std::streamoff) offset);
        in.read (bytes.data(), (std::streamsize) size);
        return in ? bytes : std::string();
    };

    const auto headerBytes = read (0, sizeof (Elf64_Ehdr));

    // The size is tested first because the other two conditions index into the bytes. Anything but
    // a 64-bit ELF file yields no symbols, as the Elf64 structures used below would misread it.
    if (headerBytes.size() != sizeof (Elf64_Ehdr) || std::memcmp (headerBytes.data(), ELFMAG, SELFMAG) != 0 || headerBytes[EI_CLASS] != ELFCLASS64)
        return symbols;

    Elf64_Ehdr header;
    // Copied rather than cast, because the string's buffer holds plain characters and promises no
    // alignment for the ELF structures. The symbol entries below are handled in the same way.
    std::memcpy (&header, headerBytes.data(), sizeof (header));
    std::vector<Elf64_Shdr> sections (header.e_shnum);
    const auto sectionBytes = read (header.e_shoff, sections.size() * sizeof (Elf64_Shdr));
    // If the section headers could not be read, sectionBytes is empty and nothing is copied. The
    // sections then keep their zeroed state, whose type is not SHT_DYNSYM, so the loop passes over
    // them.
    std::memcpy (sections.data(), sectionBytes.data(), std::min (sectionBytes.size(), sections.size() * sizeof (Elf64_Shdr)));

    for (const auto& section : sections)
    {
        // For a dynamic symbol section, sh_link is the index of the string table holding its
        // names. It comes from the file, so it is checked before it is used to index the sections.
        if (section.sh_type != SHT_DYNSYM || section.sh_link >= sections.size())
            continue;

        const auto strings = read (sections[section.sh_link].sh_offset, sections[section.sh_link].sh_size);
        const auto table = read (section.sh_offset, section.sh_size);

        // The bound is on the end of an entry, so a partial one at the end of the table is not
        // read, and an empty table gives no entries.
        for (std::size_t s = 0; s + sizeof (Elf64_Sym) <= table.size(); s += sizeof (Elf64_Sym))
        {
            Elf64_Sym entry;
            std::memcpy (&entry, table.data() + s, sizeof (entry));
            const auto binding = ELF64_ST_BIND (entry.st_info);

            // Undefined entries are the plug-in's imports, not its exports. Weak ones count as
            // exports because inline functions and template instances are usually emitted that
            // way, and a leaked one should show up as extra. Should a name occur twice, emplace
            // keeps the first size.
            if (entry.st_shndx != SHN_UNDEF && (binding == STB_GLOBAL || binding == STB_WEAK) && entry.st_name < strings.size())
                symbols.emplace (strings.c_str() + entry.st_name, entry.st_size);
        }
    }

    return symbols;
}

/** The size in bytes of a data block, from its dynamic symbol (the block holds one zero byte
    after the data). */
std::uint64_t blockSize (const std::string& ns, const char* name)
{
    // The file is parsed on the first call and the map is kept for later ones, so pluginPath must
    // already be final by then.
    static const auto symbols = dynamicSymbols (pluginPath.c_str());
    const auto found = symbols.find (mangledVariable (ns, name));
    // A symbol of 101 bytes gives 100 bytes of data. An absent symbol and one of size zero both
    // give 0, which the caller's check for a size above zero turns into a failure.
    return found != symbols.end() && found->second > 0 ? found->second - 1 : 0;
}

/** Another text with the same resource-name hash: one byte up by one and the next down by
    31 leave h * 31 + c unchanged. */
std::string hashTwinOf (const std::string& name)
{
    for (std::size_t i = 0; i + 1 < name.size(); ++i)
    {
        // The bounds keep both changed characters printable, so the second one must be '@' or
        // higher. For NexaBold_otf the first pair fits: N (78) and e (101) become O (79) and F
        // (70), and 78 * 31 + 101 = 79 * 31 + 70 = 2519, so the twin is OFxaBold_otf.
        if (name[i] < '~' && name[i + 1] - 31 >= '!')
        {
            auto twin = name;
            twin[i] = (char) (twin[i] + 1);
            twin[i + 1] = (char) (twin[i + 1] - 31);
            return twin;
        }
    }

    // Reached when no neighbouring pair fits, as with a name of fewer than two characters.
    return {};
}

// Varies nothing but the seed. Neither profile nor articulation is set here, so the values in the
// returned pattern show what the generator picked by itself.
NeonDrive::Pattern automaticPattern (std::uint32_t seed)
{
    static constexpr std::int32_t naturalMinor[] { 0, 2, 3, 5, 7, 8, 10 };
    NeonDrive::Settings s;
    s.seed = seed;
    s.tonic = 45;
    s.scale = naturalMinor;
    // The range covers three octaves (81 - 45 = 36 semitones), so each step of the scale has
    // pitches in it and a generation does not fail for lack of notes.
    s.lowNote = 45;
    s.highNote = 81;
    s.bars = 2;
    return NeonDrive::generate (s);
}

//==============================================================================
TEST (KSClapExports, theDynamicSymbolsAreExactlyTheExportList)
{
    ASSERT_NE (plugin(), nullptr) << ::dlerror();

    // Written as the demangler prints them, which is why const char* appears as "char const*" and
    // std::uint32_t as "unsigned int".
    std::set<std::string> expected {
        "clap_entry",
        "NeonDrive::chooseProfile(unsigned int)",
        "NeonDrive::chooseArticulation(unsigned int)",
        "NeonDrive::motifs()",
        "NeonDrive::profileName(NeonDrive::Profile)",
        "NeonDrive::statusMessage(NeonDrive::Status)",
        "CosmicPulse::motifs()",
        "CosmicPulse::profileName(CosmicPulse::Profile)",
        "CosmicPulse::statusMessage(CosmicPulse::Status)",
        "KSBinaryDataFonts::getNamedResource(char const*, int&)",
    };

    // The block names come from the plug-in's own lists, so a listed resource whose data is not
    // exported shows up as missing, and an exported block that is not listed shows up as extra.
    for (const auto& table : tables())
    {
        expected.insert (table.ns + "::namedResourceList");
        expected.insert (table.ns + "::originalFilenames");
        expected.insert (table.ns + "::getNamedResourceOriginalFilename(char const*)");

        for (int i = 0; i < table.count; ++i)
            expected.insert (table.ns + "::" + table.names()[i]);
    }

    std::set<std::string> exported;

    // The symbol table is read from the file because dlsym can only confirm names one already
    // knows; an unwanted export would go unnoticed that way.
    for (const auto& [name, size] : dynamicSymbols (pluginPath.c_str()))
        exported.insert (demangled (name.c_str()));

    std::vector<std::string> missing, extra;
    // set_difference needs both ranges sorted alike, which the two std::set objects guarantee. It
    // runs once in each direction, so a renamed symbol is reported both as missing and as extra.
    std::set_difference (expected.begin(), expected.end(), exported.begin(), exported.end(), std::back_inserter (missing));
    std::set_difference (exported.begin(), exported.end(), expected.begin(), expected.end(), std::back_inserter (extra));

    // 10 fixed names, 3 accessors for each of 4 tables (12) and 4 + 203 + 8 + 301 = 516 data
    // blocks make 538. A resource name repeated within a table would collapse in the set and lower
    // the total.
    EXPECT_EQ (expected.size(), 538u);
    EXPECT_TRUE (missing.empty()) << "missing: " << ::testing::PrintToString (missing);
    EXPECT_TRUE (extra.empty()) << "extra: " << ::testing::PrintToString (extra);
}

//==============================================================================
TEST (KSClapExports, theAutomaticChoicesFollowTheSeedAsTheGeneratorMakesThem)
{
    const auto chooseProfile = symbol<ChooseProfile> (names::chooseProfile);
    const auto chooseArticulation = symbol<ChooseArticulation> (names::chooseArticulation);
    ASSERT_TRUE (chooseProfile != nullptr && chooseArticulation != nullptr);

    // Worked out by hand from the rule: h = lowbias32 of the seed XOR "STYL" (0x5354594C) for
    // the profile, of the seed XOR "GATE" (0x47415445) for the articulation, u = h / 2^32.
    struct Case
    {
        std::uint32_t seed, profile;
        int articulation;
        std::uint32_t gateHash;
    };

    // The seeds include both ends of the 32-bit range and the two values around the sign bit. In
    // these rows articulation 2 goes with u up to about 0.121 (0x1f1348fb) and articulation 1 with
    // u from about 0.221 (0x388f2b04), which fits a one in five share for staccato.
    const Case cases[] {
        { 0x00000000u, 3, 1, 0xbf94a1f0u },
        { 0x00000001u, 5, 1, 0xa131d614u },
        { 0x00000005u, 1, 2, 0x1f1348fbu },
        { 0x00000006u, 1, 1, 0xa50a6e91u },
        { 0x00000009u, 2, 1, 0x5a17a78eu },
        { 0x0000000au, 5, 2, 0x09e54f7fu },
        { 0x00000011u, 3, 2, 0x192d14e1u },
        { 0x00000019u, 2, 2, 0x05da1fe1u },
        { 0x00000030u, 4, 2, 0x1cb660ceu },
        { 0x00003039u, 5, 1, 0xe1e51bb3u },
        { 0x7fffffffu, 5, 1, 0xfa12d133u },
        { 0x80000000u, 3, 1, 0x4664b4bfu },
        { 0xfffffffeu, 3, 1, 0x388f2b04u },
        { 0xffffffffu, 4, 1, 0xa365bf4fu },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seed);
        EXPECT_EQ ((std::uint32_t) chooseProfile (c.seed), c.profile);
        // Asking twice shows that the choice depends on the seed alone and that a call leaves no
        // state behind to change the next one.
        EXPECT_EQ (chooseProfile (c.seed), chooseProfile (c.seed));

        const auto [articulation, u] = chooseArticulation (c.seed);
        EXPECT_EQ (articulation, c.articulation);
        // Exact comparison is right here: a 32-bit integer divided by 2^32 fits a double's 53-bit
        // significand without rounding.
        EXPECT_EQ (u, (double) c.gateHash / 4294967296.0);
        EXPECT_EQ (chooseArticulation (c.seed), chooseArticulation (c.seed));

        // The generator, left to choose both, makes the same choices from the seed.
        const auto pattern = automaticPattern (c.seed);
        // Fatal, so that a pattern the generator refused is not compared any further.
        ASSERT_EQ (pattern.status, 0u);
        EXPECT_EQ (pattern.profile, c.profile);
        EXPECT_EQ (pattern.articulation, (std::uint32_t) c.articulation);
    }
}

TEST (KSClapExports, darksynthHasTwiceEachOtherProfilesShareAndStaccatoOneInFive)
{
    const auto chooseProfile = symbol<ChooseProfile> (names::chooseProfile);
    const auto chooseArticulation = symbol<ChooseArticulation> (names::chooseArticulation);
    ASSERT_TRUE (chooseProfile != nullptr && chooseArticulation != nullptr);

    constexpr int draws = 120000;
    std::map<std::uint32_t, int> profiles;
    int staccato = 0;

    for (std::uint32_t i = 0; i < (std::uint32_t) draws; ++i)
    {
        // Multiplying by an odd number modulo 2^32 maps different i to different seeds, so the
        // draws are 120000 distinct values spread over the range. They are the same in each run,
        // so the tolerances below cannot fail by chance.
        const auto seed = i * 2654435761u;
        ++profiles[(std::uint32_t) chooseProfile (seed)];
        const auto [articulation, u] = chooseArticulation (seed);
        ASSERT_TRUE (u >= 0.0 && u < 1.0) << u;
        // Fatal, so a broken rule stops at its first bad draw instead of reporting up to 120000
        // failures.
        ASSERT_TRUE (articulation == 1 || articulation == 2) << articulation;
        staccato += articulation == 2 ? 1 : 0;
    }

    // Has to come before the loop below, because operator[] on the map would insert any profile
    // that was never drawn and hide its absence.
    ASSERT_EQ (profiles.size(), 5u); // 1-5 only: never 0 (Auto)
    EXPECT_EQ (profiles.count (0), 0u);

    for (std::uint32_t profile = 1; profile <= 5; ++profile)
    {
        // Five profiles share six parts: 120000 / 6 = 20000 draws each, give or take 600, and
        // 40000 for profile 3, give or take 1200.
        const auto expected = draws * (profile == 3 ? 2.0 : 1.0) / 6.0;
        EXPECT_NEAR (profiles[profile], expected, expected * 0.03) << profile;
    }

    // 24000 expected, give or take 720.
    EXPECT_NEAR (staccato, draws * 0.2, draws * 0.2 * 0.03);
}

//==============================================================================
TEST (KSClapExports, theMotifListsHoldTheCuratedMotifsInTableOrder)
{
    const auto neonDriveMotifs = symbol<NeonDriveMotifs> (names::neonDriveMotifs);
    const auto cosmicPulseMotifs = symbol<CosmicPulseMotifs> (names::cosmicPulseMotifs);
    ASSERT_TRUE (neonDriveMotifs != nullptr && cosmicPulseMotifs != nullptr);

    struct NeonDriveRow
    {
        std::uint32_t id, profile;
        const char* name;
        std::uint32_t tempo, number;
    };

    // The ids have gaps (1, 5, 7, 13 and 15 are absent), so a row's position cannot be worked out
    // from its id. In each row the number is profile * 100 plus the id's place in that profile's
    // group of four: id 14 in profile 4 is 14 - 12 = 2, giving 402.
    const NeonDriveRow neonDrive[] {
        { 2, 1, "Skyline Ascent", 120, 102 },
        { 3, 1, "Low Beam", 120, 103 },
        { 4, 1, "Broken Ignition", 120, 104 },
        { 6, 2, "Suspended Lights", 100, 202 },
        { 8, 2, "Distant Satellites", 100, 204 },
        { 9, 3, "Night Reactor", 128, 301 },
        { 10, 3, "Red Shift", 128, 302 },
        { 11, 3, "Grid Pressure", 128, 303 },
        { 12, 3, "Shadow Spiral", 128, 304 },
        { 14, 4, "Pocket Glow", 90, 402 },
        { 16, 4, "Paper Moon", 90, 404 },
        { 17, 5, "Twin Pistons", 116, 501 },
        { 18, 5, "Midnight Transmission", 116, 502 },
        { 19, 5, "Arcade Steps", 116, 503 },
    };

    const auto& nd = neonDriveMotifs();
    // Two calls must return the same object, so the list is not rebuilt per call and a reference
    // taken from an earlier call still names the current one.
    EXPECT_EQ (&nd, &neonDriveMotifs());
    // Fatal, because the loop indexes the expected rows by the exported list's size.
    ASSERT_EQ (nd.size(), std::size (neonDrive));

    for (std::size_t i = 0; i < nd.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (nd[i].id, neonDrive[i].id);
        EXPECT_EQ (nd[i].profile, neonDrive[i].profile);
        // Compares the text: the two strings live in different binaries, so their addresses differ
        // even when the names agree.
        EXPECT_STREQ (nd[i].name, neonDrive[i].name);
        EXPECT_EQ (nd[i].tempo, neonDrive[i].tempo);
        EXPECT_EQ (nd[i].number, neonDrive[i].number);
    }

    struct CosmicPulseRow
    {
        std::uint32_t id, number, profile;
        const char* name;
        std::uint32_t tempo, span, cycleA, cycleB;
        std::uint8_t altArticulation;
    };

    // Here the ids run from 1 to 10 without a gap, and it is number that skips values.
    const CosmicPulseRow cosmicPulse[] {
        { 1, 1, 1, "Monolith_Breath", 94, 8, 16, 8, 0 },
        { 2, 3, 1, "Dry_Obsidian", 108, 9, 9, 12, 0 },
        { 3, 4, 1, "Ember_Contact", 104, 8, 8, 16, 0 },
        { 4, 5, 2, "Perpetual_Arc", 100, 12, 6, 24, 0 },
        { 5, 6, 2, "Inward_Orbit", 102, 7, 7, 4, 0 },
        { 6, 8, 2, "Pinwheel_Dust", 110, 10, 5, 8, 1 },
        { 7, 13, 3, "Braided_Channels", 104, 8, 8, 16, 0 },
        { 8, 14, 3, "Glass_Topology", 98, 8, 16, 8, 0 },
        { 9, 16, 3, "Needle_Lattice", 108, 8, 8, 8, 1 },
        { 10, 19, 4, "Distant_Relays", 104, 16, 8, 8, 0 },
    };

    const auto& cp = cosmicPulseMotifs();
    EXPECT_EQ (&cp, &cosmicPulseMotifs());
    ASSERT_EQ (cp.size(), std::size (cosmicPulse));

    for (std::size_t i = 0; i < cp.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (cp[i].id, cosmicPulse[i].id);
        EXPECT_EQ (cp[i].number, cosmicPulse[i].number);
        EXPECT_EQ (cp[i].profile, cosmicPulse[i].profile);
        EXPECT_STREQ (cp[i].name, cosmicPulse[i].name);
        EXPECT_EQ (cp[i].tempo, cosmicPulse[i].tempo);
        EXPECT_EQ (cp[i].span, cosmicPulse[i].span);
        EXPECT_EQ (cp[i].cycleA, cosmicPulse[i].cycleA);
        EXPECT_EQ (cp[i].cycleB, cosmicPulse[i].cycleB);
        EXPECT_EQ (cp[i].altArticulation, cosmicPulse[i].altArticulation);
    }
}

TEST (KSClapExports, everyProfileAndStatusHasItsTextAndOtherValuesAFallback)
{
    const auto neonDriveProfile = symbol<NeonDriveProfileName> (names::neonDriveProfileName);
    const auto neonDriveStatus = symbol<NeonDriveStatusMessage> (names::neonDriveStatusMessage);
    const auto cosmicPulseProfile = symbol<CosmicPulseProfileName> (names::cosmicPulseProfileName);
    const auto cosmicPulseStatus = symbol<CosmicPulseStatusMessage> (names::cosmicPulseStatusMessage);
    ASSERT_TRUE (neonDriveProfile && neonDriveStatus && cosmicPulseProfile && cosmicPulseStatus);

    // Each list ends with the text of every value past it (the last one and 2^32 - 1 tried).
    const std::vector<const char*> neonDriveProfiles { "Auto", "Outrun", "Dreamwave", "Darksynth", "Chillsynth", "Italo", "Invalid" };
    const std::vector<const char*> cosmicPulseProfiles { "Auto", "DeepPulse", "ShiftingCycles", "InterwovenMotion", "SlowTransformation", "Invalid" };
    const std::vector<const char*> neonDriveStatuses { "OK", "Invalid settings", "Unknown or retired motif", "Motif does not belong to requested profile", "No selected scale notes in the requested pitch range", "Unknown status" };
    const std::vector<const char*> cosmicPulseStatuses { "OK", "Invalid settings", "Unknown motif", "Motif/profile mismatch", "Selected scale does not contain its tonic", "No selected-scale pitches in range", "Pitch range does not contain the selected tonic", "Unknown status" };

    // The position of a text is the value it belongs to. With the seven NeonDrive profile texts, 0
    // to 5 have names of their own and 6, the first value past them, must give "Invalid".
    const auto check = [] (const std::vector<const char*>& texts, auto textOf)
    {
        for (std::uint32_t i = 0; i < texts.size(); ++i)
            EXPECT_STREQ (textOf (i), texts[i]) << i;

        // As a signed number this value is -1, so a range check done on signed values would let it
        // through as an index before the start of the texts.
        EXPECT_STREQ (textOf (0xffffffffu), texts.back());
    };

    check (neonDriveProfiles, [&] (std::uint32_t v)
           { return neonDriveProfile ((NeonDrive::Profile) v); });
    check (cosmicPulseProfiles, [&] (std::uint32_t v)
           { return cosmicPulseProfile ((CosmicPulse::Profile) v); });
    check (neonDriveStatuses, [&] (std::uint32_t v)
           { return neonDriveStatus ((NeonDrive::Status) v); });
    check (cosmicPulseStatuses, [&] (std::uint32_t v)
           { return cosmicPulseStatus ((CosmicPulse::Status) v); });
}

//==============================================================================
TEST (KSClapExports, everyResourceGivesItsDataSizeAndSourceFileName)
{
    const auto fontLookup = symbol<FontLookup> (names::fontLookup);
    ASSERT_NE (fontLookup, nullptr);

    for (const auto& table : tables())
    {
        SCOPED_TRACE (table.ns);
        const auto* names = table.names();
        const auto* fileNames = table.fileNames();
        const auto fileNameOf = table.fileNameLookup();
        ASSERT_TRUE (names != nullptr && fileNames != nullptr && fileNameOf != nullptr);

        for (int i = 0; i < table.count; ++i)
        {
            SCOPED_TRACE (names[i]);
            // The resource name must follow from the file name by the rule in KSResourceNames.h.
            // The fixed pairs below show its effect: Nexa-Bold.otf loses its hyphen and becomes
            // NexaBold_otf, while spaces and dots turn into underscores.
            EXPECT_EQ (names[i], ksResourceNameFor (fileNames[i]));
            EXPECT_STREQ (fileNameOf (names[i]), fileNames[i]);

            // The symbol is the data itself, not a pointer to it, so the address dlsym returns is
            // already that of the first byte.
            const auto* block = symbol<const char*> (mangledVariable (table.ns, names[i]));
            const auto size = blockSize (table.ns, names[i]);
            ASSERT_NE (block, nullptr);
            // Both checks are fatal because the next line reads block[size], the last byte of the
            // symbol, and that needs a real address and a size found in the symbol table.
            ASSERT_GT (size, 0u);
            EXPECT_EQ (block[size], 0) << "the zero byte after the data";

            if (table.ns == "KSBinaryDataFonts")
            {
                int fontSize = -1;
                // The lookup has to hand out the exported block's own address, not that of a copy.
                EXPECT_EQ (fontLookup (names[i], fontSize), block);
                EXPECT_EQ ((std::uint64_t) fontSize, size);
                // The tag that opens an OpenType font with CFF outlines, as .otf files usually
                // are.
                EXPECT_EQ (std::string (block, 4), "OTTO");
            }
            else if (table.ns == "KSBinaryDataStyleCards")
            {
                // The eight-byte PNG signature. It contains no zero byte, so comparing with a
                // plain literal covers its full length.
                EXPECT_EQ (std::string (block, 8), "\x89PNG\r\n\x1a\n");
            }
        }
    }

    // The fixed names of the fonts and style cards, and the first and last preset.
    const std::pair<std::size_t, std::vector<std::pair<const char*, const char*>>> fixed[] {
        { 0, { { "NexaBold_otf", "Nexa-Bold.otf" }, { "Wavehaus128Bold_otf", "Wavehaus-128Bold.otf" }, { "Wavehaus158ExtraBold_otf", "Wavehaus-158ExtraBold.otf" }, { "Wavehaus95SemiBold_otf", "Wavehaus-95SemiBold.otf" } } },
        { 2, { { "BassHooks1600_png", "Bass-Hooks-1600.png" }, { "GuitarandHybrid1600_png", "Guitar-and-Hybrid-1600.png" }, { "HookRiffs1600_png", "Hook-Riffs-1600.png" }, { "Hybrid1600_png", "Hybrid-1600.png" }, { "LeadArps1600_png", "Lead-Arps-1600.png" }, { "Neon_Drive1600_png", "Neon_Drive-1600.png" }, { "Pulse1600_png", "Pulse-1600.png" }, { "Rubycon_Loop1600_png", "Rubycon_Loop-1600.png" } } },
    };

    for (const auto& [index, entries] : fixed)
    {
        const auto& table = tables()[index];

        for (std::size_t i = 0; i < entries.size(); ++i)
        {
            // This pins the order of the list as well as the names. The order is that of text, not
            // of numbers, so 128 and 158 come before 95.
            EXPECT_STREQ (table.names()[i], entries[i].first);
            EXPECT_STREQ (table.fileNameLookup() (entries[i].first), entries[i].second);
        }
    }

    const auto& presets = tables()[3];
    EXPECT_STREQ (presets.names()[0], "Ostrel_Bass_Hooks_01_ksp");
    EXPECT_STREQ (presets.fileNameLookup() ("Ostrel_Bass_Hooks_01_ksp"), "Ostrel Bass Hooks 01.ksp");
    EXPECT_STREQ (presets.names()[300], "Zero_State_ksp");
    EXPECT_STREQ (presets.fileNameLookup() ("Zero_State_ksp"), "Zero State.ksp");
}

TEST (KSClapExports, namesThatAreNotAResourceOfTheGroupFindNothing)
{
    const auto fontLookup = symbol<FontLookup> (names::fontLookup);
    ASSERT_NE (fontLookup, nullptr);

    // A name that shares a real name's hash but not its text, in each group.
    for (const auto& table : tables())
    {
        SCOPED_TRACE (table.ns);
        const auto fileNameOf = table.fileNameLookup();
        const std::string real = table.names()[0];
        const auto twin = hashTwinOf (real);
        ASSERT_NE (twin, real);
        // Without equal hashes the twin could be turned down by its hash alone, and the test would
        // not show that the lookup also compares the text.
        ASSERT_EQ (ksResourceNameHash (twin.c_str()), ksResourceNameHash (real.c_str()));

        // tolower is undefined for negative values other than EOF, so the characters pass through
        // unsigned char.
        auto lowerCase = real;
        std::transform (lowerCase.begin(), lowerCase.end(), lowerCase.begin(), [] (unsigned char c)
                        { return (char) std::tolower (c); });

        // The fonts are tried with a style card's name and the other groups with a font's, so a
        // lookup that searched beyond its own table would be noticed.
        const std::string otherGroupsName = tables()[table.ns == "KSBinaryDataFonts" ? 2 : 0].names()[0];

        for (const auto& name : { twin, lowerCase, otherGroupsName, std::string (table.fileNames()[0]), real + "x", std::string() })
            EXPECT_EQ (fileNameOf (name.c_str()), nullptr) << name;

        EXPECT_EQ (fileNameOf (nullptr), nullptr);
    }

    const std::string font = "NexaBold_otf";
    const char* const wrongNames[] { nullptr, "", "Nexa-Bold.otf", "nexabold_otf", "NexaBold_ot", "Pulse1600_png" };
    const auto twin = hashTwinOf (font);
    ASSERT_EQ (ksResourceNameHash (twin.c_str()), ksResourceNameHash (font.c_str()));

    for (const auto* name : wrongNames)
    {
        int size = 123; // a value from before is not left standing
        // The message swaps in a text for null, because streaming a null character pointer is
        // undefined.
        EXPECT_EQ (fontLookup (name, size), nullptr) << (name != nullptr ? name : "(null)");
        EXPECT_EQ (size, 0);
    }

    for (int i = 0; i < 4; ++i)
    {
        const std::string real = tables()[0].names()[i];
        const auto sameHash = hashTwinOf (real);
        int size = 123;
        EXPECT_EQ (fontLookup (sameHash.c_str(), size), nullptr) << sameHash << " (the hash of " << real << ")";
        EXPECT_EQ (size, 0);
    }
}

//==============================================================================
std::size_t threadCount()
{
    std::size_t n = 0;

    // Linux keeps one directory per live thread of the process here.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator ("/proc/self/task"))
        ++n;

    return n;
}

std::size_t entriesBelow (const std::filesystem::path& folder)
{
    std::size_t n = 0;
    std::error_code error;

    // The error_code forms do not throw: a folder that cannot be opened counts as 0 and a failure
    // on the way ends the walk. Links to directories count as one entry and are not followed.
    for (auto it = std::filesystem::recursive_directory_iterator (folder, error); ! error && it != std::filesystem::recursive_directory_iterator(); it.increment (error))
        ++n;

    return n;
}

TEST (KSClapExports, callingTheAccessorsStartsNoThreadAndLeavesTheStorageFolderAlone)
{
    // Each test runs in a process of its own: here the plug-in is loaded for the first time.
    const std::filesystem::path storage (std::getenv ("OSTREL_STORAGE_ROOT"));
    const auto home = plugintest::privateHome();
    // Both counts are taken before the first plugin() call, because dlopen runs the plug-in's
    // static initialisers and their threads and files must count as changes too.
    const auto threadsBefore = threadCount();
    const auto entriesBefore = entriesBelow (storage) + entriesBelow (home);

    ASSERT_NE (plugin(), nullptr) << ::dlerror();
    symbol<ChooseProfile> (names::chooseProfile) (1);
    symbol<ChooseArticulation> (names::chooseArticulation) (1);
    symbol<NeonDriveMotifs> (names::neonDriveMotifs)();
    symbol<CosmicPulseMotifs> (names::cosmicPulseMotifs)();
    symbol<NeonDriveProfileName> (names::neonDriveProfileName) (NeonDrive::Profile::italo);
    symbol<NeonDriveStatusMessage> (names::neonDriveStatusMessage) (NeonDrive::Status::ok);
    symbol<CosmicPulseProfileName> (names::cosmicPulseProfileName) (CosmicPulse::Profile::deepPulse);
    symbol<CosmicPulseStatusMessage> (names::cosmicPulseStatusMessage) (CosmicPulse::Status::ok);
    int size = 0;
    symbol<FontLookup> (names::fontLookup) ("NexaBold_otf", size);

    for (const auto& table : tables())
        table.fileNameLookup() (table.names()[0]);

    EXPECT_EQ (threadCount(), threadsBefore);
    EXPECT_EQ (entriesBelow (storage) + entriesBelow (home), entriesBefore);
    // The sum above would stay equal if one folder lost an entry while the other gained one, so
    // the storage folder, which main() created empty, is also checked by itself.
    EXPECT_EQ (entriesBelow (storage), 0u);
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // A fresh, empty storage folder and a home of its own per process (the accessors must
    // leave both as they are), and the plug-in loaded from a link in that home's ~/.clap, so
    // a rebuild by another process changes nothing this one loads.
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-clap-exports-XXXXXX").string();

    // mkdtemp replaces the XXXXXX inside the string, so from here on pattern holds the path of the
    // folder it created.
    if (::mkdtemp (pattern.data()) == nullptr)
        return 2;

    const auto storage = std::filesystem::path (pattern) / "storage";
    std::error_code error;
    std::filesystem::create_directories (storage, error);

    // The environment has to be in place before the plug-in loads and before the tests read
    // OSTREL_STORAGE_ROOT. Any failed step returns 2, which stays distinct from the 0 or 1 of
    // RUN_ALL_TESTS.
    if (error || ::setenv ("OSTREL_STORAGE_ROOT", storage.c_str(), 1) != 0 || ! plugintest::usePrivateHome (pattern) || ::setenv ("DISPLAY", ":65500", 1) != 0)
        return 2;

    // Comes after the private home is set up, since the link goes into it, and before the tests,
    // since plugin() and blockSize() keep what they get from the first path they see.
    pluginPath = plugintest::privatePluginCopy (OSTREL_CLAP_PLUGIN, ".clap");

    const auto result = RUN_ALL_TESTS();

    std::error_code ignored;
    // Runs after the result is stored and with its error ignored, so a failed cleanup does not
    // change the outcome. Links are removed without touching what they point to, and the storage
    // folder goes along with its parent.
    std::filesystem::remove_all (pattern, ignored);
    return result;
}
