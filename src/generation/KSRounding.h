#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

/** Rounding to whole numbers without a call into the maths library, for the generators'
    per-note arithmetic. Below 2^52 a double's whole part converts to an integer exactly and
    the fraction left is the exact difference, so these round the value itself, in any
    floating-point rounding mode.
*/
namespace KSRounding
{
    /** x rounded to the nearest integer, halves to even; saturates at +-10^15; NaN gives 0. */
    inline std::int64_t roundHalfEven (double x) noexcept
    {
        constexpr double limit = 1.0e15;

        if (std::isnan (x))
            return 0;

        const auto clamped = std::clamp (x, -limit, limit);
        auto whole = static_cast<std::int64_t> (clamped);
        const auto fraction = clamped - static_cast<double> (whole);
        const bool odd = (whole & 1) != 0;

        if (fraction > 0.5 || (fraction == 0.5 && odd))
            ++whole;
        else if (fraction < -0.5 || (fraction == -0.5 && odd))
            --whole;

        return whole;
    }

    /** What std::round (x) gives, bit for bit: halves away from zero, a zero result with the
        sign of x, NaN and the infinities as they are.
    */
    inline double roundHalfAwayFromZero (double x) noexcept
    {
        // From 2^52 on every double is whole.
        if (! (std::abs (x) < 4503599627370496.0))
            return x;

        auto whole = static_cast<std::int64_t> (x);
        const auto fraction = x - static_cast<double> (whole);

        if (fraction >= 0.5)
            ++whole;
        else if (fraction <= -0.5)
            --whole;

        return std::copysign (static_cast<double> (whole), x);
    }
}
