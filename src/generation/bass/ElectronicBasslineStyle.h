#pragma once

#include <cstdint>

namespace RiffGeneratorCore
{

/** The electronic bass styles of the bassline generator. Auto lets the generator choose
    one from the riff's energy; values outside 1-13 are accepted and fall back to the
    Techno profile and template. */
enum class ElectronicBasslineStyle : std::int32_t
{
    Auto = 0,
    House = 1,
    TechHouse = 2,
    Techno = 3,
    Acid = 4,
    Trance = 5,
    Psy = 6,
    Electro = 7,
    Italo = 8,
    Ebm = 9,
    Melodic = 10,
    Modular = 11,
    Dubstep = 12,
    Tuned808 = 13
};

} // namespace RiffGeneratorCore
