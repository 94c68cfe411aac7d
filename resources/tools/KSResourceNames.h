#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/** The hash that selects an embedded table's entry by its resource name: h = h * 31 + b over
    the name's bytes up to the terminating zero, each byte taken as a signed 8-bit value (0x80
    to 0xFF count as b - 256), modulo 2^32. Raw bytes: no case folding, no Unicode handling.
    The table generator computes the case labels with it and the generated lookups hash the
    asked name with it, so both always agree. Any thread; never allocates.
*/
constexpr std::uint32_t ksResourceNameHash (const char* name) noexcept
{
    std::uint32_t h = 0;

    for (; *name != 0; ++name)
        h = h * 31u + static_cast<std::uint32_t> (static_cast<std::int32_t> (static_cast<signed char> (*name)));

    return h;
}

static_assert (ksResourceNameHash ("abc") == 96354u);

/** The resource name of a source file name: every space, full stop, comma, semicolon, colon,
    slash and at sign becomes "_", then every character other than an ASCII letter, digit or
    "_" is dropped ("close-down.svg" gives "closedown_svg", "Zero State.ksp" gives
    "Zero_State_ksp", "a,b;c:d/e@f" gives "a_b_c_d_e_f"). Build tools and tests.
*/
inline std::string ksResourceNameFor (std::string_view fileName)
{
    std::string name;

    for (char c : fileName)
    {
        if (c == ' ' || c == '.' || c == ',' || c == ';' || c == ':' || c == '/' || c == '@')
            name += '_';
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
            name += c;
    }

    return name;
}
