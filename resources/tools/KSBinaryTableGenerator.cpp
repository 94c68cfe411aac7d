// Builds one embedded resource table from a list of files: a header, a source with the
// lookup, and (in the assembler form) an assembler file that pulls each file's bytes in with
// .incbin, so the compiler never parses the data.
//
//   ks_binary_table_generator <TableName> <outputFolder> <asm|c> <listFile>
//
// The list file holds one entry per line: the path of the file, a tab, and the source file
// name the entry is known by ("Nexa-Bold.otf"). Entries keep the list's order.
//
// The table namespace is "KSBinaryData" + TableName. Resource names follow one rule: every
// space, full stop, comma, semicolon, colon, slash and at sign becomes "_", then every
// character other than an ASCII letter, digit or "_" is dropped. The lookup hashes the name
// (h = h * 31 + byte, the byte taken as signed) and selects by a switch over the constant
// hashes, then compares the name itself.
//
// Besides the header, the source and the assembler file it writes KSBinaryData<Table>.exports:
// the linker names (Itanium C++ mangling) of the table's data blocks, its two lists and its
// file-name lookup, one "name;" line each, for the version script of a module that exports
// the table (the Linux CLAP).
//
// The program fails (exit code 1, a message on stderr) when a file cannot be read, a name
// comes out empty, or two names of the table share a hash: the switch could not tell them
// apart. Each output file is written only when its content changes, so the build recompiles
// nothing after an unchanged run. Plain C++17, no dependencies: it runs at build time.

#include "KSResourceNames.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    struct Entry
    {
        std::string path;
        std::string originalName;
        std::string resourceName;
        std::uint32_t hash = 0;
        std::uint64_t size = 0;
        std::uint64_t digest = 0;   // FNV-1a 64 of the bytes
        std::string bytes;          // the C form only
    };

    std::uint32_t hashOf (const std::string& name)
    {
        return ksResourceNameHash (name.c_str());
    }

    bool readFile (const std::string& path, std::string& bytes)
    {
        std::ifstream in (path, std::ios::binary);

        if (! in)
            return false;

        bytes.assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
        return ! in.bad();
    }

    /** Writes the file only when it does not already hold exactly this text. */
    bool writeIfChanged (const std::string& path, const std::string& text)
    {
        std::string existing;

        if (readFile (path, existing) && existing == text)
            return true;

        std::ofstream out (path, std::ios::binary | std::ios::trunc);
        out << text;
        return static_cast<bool> (out);
    }

    std::string quoted (const std::string& text)
    {
        std::string out = "\"";

        for (unsigned char c : text)
        {
            if (c == '"' || c == '\\')
            {
                out += '\\';
                out += (char) c;
            }
            else if (c < 0x20 || c >= 0x7f)
            {
                char buffer[8];
                std::snprintf (buffer, sizeof (buffer), "\\%03o", c);
                out += buffer;
            }
            else
            {
                out += (char) c;
            }
        }

        return out + "\"";
    }

    std::string hex (std::uint32_t value)
    {
        char buffer[16];
        std::snprintf (buffer, sizeof (buffer), "0x%08xu", value);
        return buffer;
    }

    std::string hex64 (std::uint64_t value)
    {
        char buffer[24];
        std::snprintf (buffer, sizeof (buffer), "%016llx", (unsigned long long) value);
        return buffer;
    }

    /** The linker name of a variable of the table's namespace: _ZN <ns> <name> E. */
    std::string mangledVariable (const std::string& ns, const std::string& name)
    {
        return "_ZN" + std::to_string (ns.size()) + ns + std::to_string (name.size()) + name + "E";
    }

    std::string exportsList (const std::string& ns, const std::vector<Entry>& entries)
    {
        std::ostringstream x;

        for (const auto& e : entries)
            x << mangledVariable (ns, e.resourceName) << ";\n";

        x << mangledVariable (ns, "namedResourceList") << ";\n"
          << mangledVariable (ns, "originalFilenames") << ";\n"
          // getNamedResourceOriginalFilename (const char*)
          << "_ZN" << ns.size() << ns << "32getNamedResourceOriginalFilenameEPKc;\n";
        return x.str();
    }

    std::string header (const std::string& ns, const std::vector<Entry>& entries)
    {
        std::ostringstream h;
        h << "#pragma once\n\n"
          << "// Generated at build time by resources/tools/KSBinaryTableGenerator.cpp; do not edit.\n\n"
          << "namespace " << ns << "\n{\n";

        h << "    // Each entry's bytes (followed by one zero byte that its size does not count).\n\n";

        for (const auto& e : entries)
            h << "    extern const char " << e.resourceName << "[];\n"
              << "    const int " << e.resourceName << "Size = " << e.size << ";\n\n";

        h << "    /** The resource names of all entries, in table order. */\n"
          << "    extern const char* namedResourceList[];\n"
          << "    /** The source file names of all entries, in the same order. */\n"
          << "    extern const char* originalFilenames[];\n"
          << "    const int namedResourceListSize = " << entries.size() << ";\n\n"
          << "    /** The bytes of the entry with this resource name (a zero-terminated UTF-8 string,\n"
          << "        compared byte for byte) with dataSizeInBytes set to its size, or null with the\n"
          << "        size 0 for a null, empty or unknown name. Allocates nothing; any thread.\n"
          << "    */\n"
          << "    const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);\n\n"
          << "    /** The source file name of the entry with exactly this resource name, or null for a\n"
          << "        null or unknown name. Allocates nothing; any thread.\n"
          << "    */\n"
          << "    const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8);\n"
          << "}\n";
        return h.str();
    }

    std::string source (const std::string& ns, const std::vector<Entry>& entries, bool asmForm)
    {
        std::ostringstream s;
        s << "// Generated at build time by resources/tools/KSBinaryTableGenerator.cpp; do not edit.\n\n"
          << "#include \"" << ns << ".h\"\n\n"
          << "#include \"KSResourceNames.h\"\n\n"
          << "#include <cstring>\n\n";

        s << "namespace " << ns << "\n{\n";

        if (asmForm)
        {
            s << "    // The data blocks are defined in " << ns << ".S.\n";
        }
        else
        {
            for (const auto& e : entries)
            {
                s << "    const char " << e.resourceName << "[] = {";

                for (size_t b = 0; b < e.bytes.size(); ++b)
                {
                    char byte[8];
                    std::snprintf (byte, sizeof (byte), "'\\x%02x',", (unsigned) (unsigned char) e.bytes[b]);
                    s << ((b % 16) == 0 ? "\n        " : "") << byte;
                }

                s << "\n        0 };\n\n";
            }
        }

        s << "\n    const char* namedResourceList[] =\n    {\n";
        for (const auto& e : entries)
            s << "        " << quoted (e.resourceName) << ",\n";
        s << "    };\n\n    const char* originalFilenames[] =\n    {\n";
        for (const auto& e : entries)
            s << "        " << quoted (e.originalName) << ",\n";
        s << "    };\n\n";

        s << "    const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes)\n"
          << "    {\n"
          << "        dataSizeInBytes = 0;\n\n"
          << "        if (resourceNameUTF8 == nullptr || *resourceNameUTF8 == 0)\n"
          << "            return nullptr;\n\n"
          << "        const auto hash = ksResourceNameHash (resourceNameUTF8);\n\n"
          << "        const char* name = nullptr;\n"
          << "        const char* data = nullptr;\n"
          << "        int size = 0;\n\n"
          << "        switch (hash)\n"
          << "        {\n";

        for (size_t i = 0; i < entries.size(); ++i)
            s << "            case " << hex (entries[i].hash) << ": name = " << quoted (entries[i].resourceName)
              << "; data = " << entries[i].resourceName << "; size = " << entries[i].size << "; break;\n";

        s << "            default: return nullptr;\n"
          << "        }\n\n"
          << "        // Another string can share an entry's hash: only the entry's own name finds it.\n"
          << "        if (std::strcmp (name, resourceNameUTF8) != 0)\n"
          << "            return nullptr;\n\n"
          << "        dataSizeInBytes = size;\n"
          << "        return data;\n"
          << "    }\n\n"
          << "    const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8)\n"
          << "    {\n"
          << "        if (resourceNameUTF8 == nullptr)\n"
          << "            return nullptr;\n\n"
          << "        for (int i = 0; i < namedResourceListSize; ++i)\n"
          << "            if (std::strcmp (namedResourceList[i], resourceNameUTF8) == 0)\n"
          << "                return originalFilenames[i];\n\n"
          << "        return nullptr;\n"
          << "    }\n"
          << "}\n";
        return s.str();
    }

    std::string assembler (const std::string& table, const std::string& ns, const std::vector<Entry>& entries)
    {
        std::ostringstream a;
        a << "// Generated at build time by resources/tools/KSBinaryTableGenerator.cpp; do not edit.\n"
          << "// Each entry's bytes, included verbatim, then one zero byte (not counted in its size).\n\n"
          << "// Each block is the C++ array " << ns << "::<resource name> (its linker name written out),\n"
          << "// with default visibility: a module's version script decides whether it is exported.\n\n"
          << "#if defined (__APPLE__)\n"
          << " #define KS_SYMBOL(name) _##name\n"
          << " #define KS_OBJECT(symbol, length)\n"
          << "    .section __TEXT,__const\n"
          << "#elif defined (_WIN32)\n"
          << " #define KS_SYMBOL(name) name\n"
          << " #define KS_OBJECT(symbol, length)\n"
          << "    .section .rdata,\"dr\"\n"
          << "#else\n"
          << " #define KS_SYMBOL(name) name\n"
          << " #define KS_OBJECT(symbol, length) .type symbol, %object; .size symbol, length\n"
          << "    .section .rodata." << table << ",\"a\"\n"
          << "#endif\n\n";

        for (size_t i = 0; i < entries.size(); ++i)
        {
            const auto sym = mangledVariable (ns, entries[i].resourceName);
            a << "    .globl KS_SYMBOL(" << sym << ")\n"
              << "    KS_OBJECT(KS_SYMBOL(" << sym << "), " << (entries[i].size + 1) << ")\n"
              << "    .balign 16\n"
              << "KS_SYMBOL(" << sym << "):\n"
              << "    .incbin " << quoted (entries[i].path) << "\n"
              // The file's digest as a local assembler symbol (never emitted): compiler
              // caches hash this file's preprocessed text, not what .incbin pulls in, so
              // new bytes must change the text.
              << "    .set .Lks_digest_" << i << ", 0x" << hex64 (entries[i].digest) << "\n"
              << "    .byte 0\n\n";
        }

        a << "#if defined (__linux__) && defined (__ELF__)\n"
          << "    .section .note.GNU-stack,\"\",%progbits\n"
          << "#endif\n";
        return a.str();
    }
}

int main (int argc, char** argv)
{
    if (argc != 5 || (std::string (argv[3]) != "asm" && std::string (argv[3]) != "c"))
    {
        std::cerr << "usage: " << argv[0] << " <TableName> <outputFolder> <asm|c> <listFile>\n";
        return 2;
    }

    const std::string table = argv[1];
    const std::string folder = argv[2];
    const bool asmForm = std::string (argv[3]) == "asm";
    const std::string ns = "KSBinaryData" + table;

    std::string list;

    if (! readFile (argv[4], list))
    {
        std::cerr << ns << ": cannot read the list " << argv[4] << "\n";
        return 1;
    }

    std::vector<Entry> entries;
    std::istringstream lines (list);
    std::string line;

    while (std::getline (lines, line))
    {
        if (! line.empty() && line.back() == '\r')
            line.pop_back();

        if (line.empty())
            continue;

        const auto tab = line.find ('\t');

        if (tab == std::string::npos)
        {
            std::cerr << ns << ": a list line lacks its tab: " << line << "\n";
            return 1;
        }

        Entry e;
        e.path = line.substr (0, tab);
        e.originalName = line.substr (tab + 1);
        e.resourceName = ksResourceNameFor (e.originalName);
        e.hash = hashOf (e.resourceName);

        std::string bytes;

        if (! readFile (e.path, bytes))
        {
            std::cerr << ns << ": cannot read " << e.path << "\n";
            return 1;
        }

        if (bytes.size() > 0x7fffffffu)
        {
            std::cerr << ns << ": " << e.path << " is too large for a table entry\n";
            return 1;
        }

        e.size = bytes.size();
        e.digest = 0xcbf29ce484222325ull;

        for (unsigned char b : bytes)
            e.digest = (e.digest ^ b) * 0x100000001b3ull;

        if (! asmForm)
            e.bytes = std::move (bytes);

        if (e.resourceName.empty() || (e.resourceName[0] >= '0' && e.resourceName[0] <= '9'))
        {
            std::cerr << ns << ": \"" << e.originalName << "\" gives no usable resource name\n";
            return 1;
        }

        entries.push_back (std::move (e));
    }

    std::map<std::uint32_t, std::string> byHash;

    for (const auto& e : entries)
    {
        const auto [it, inserted] = byHash.emplace (e.hash, e.resourceName);

        if (! inserted)
        {
            std::cerr << ns << ": the resource names " << it->second << " and " << e.resourceName
                      << " share the hash " << hex (e.hash) << "; rename one of their files\n";
            return 1;
        }
    }

    bool ok = writeIfChanged (folder + "/" + ns + ".h", header (ns, entries))
           && writeIfChanged (folder + "/" + ns + ".cpp", source (ns, entries, asmForm))
           && writeIfChanged (folder + "/" + ns + ".exports", exportsList (ns, entries));

    if (asmForm)
        ok = ok && writeIfChanged (folder + "/" + ns + ".S", assembler (table, ns, entries));

    if (! ok)
    {
        std::cerr << ns << ": cannot write into " << folder << "\n";
        return 1;
    }

    return 0;
}
