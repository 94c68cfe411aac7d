#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

/** The thin border that Windows' desktop window manager draws around a top-level window,
    coloured to match the window's own background. The system call sits behind
    AttributeSetter, so that what is asked of the system can be checked on every platform. */
namespace KSWindowBorder
{
/** DWMWA_BORDER_COLOR: known from Windows 11 on; older systems reject it. */
inline constexpr std::uint32_t borderColourAttribute = 34;

/** An ARGB colour as a Windows colour value (COLORREF): red in the lowest byte, green in
    the next, blue in the third, the top byte 0 (alpha is dropped). */
constexpr std::uint32_t toColourRef (std::uint32_t argb) noexcept
{
    const auto red = (argb >> 16) & 0xffu;
    const auto green = (argb >> 8) & 0xffu;
    const auto blue = argb & 0xffu;
    return red | (green << 8) | (blue << 16);
}

/** Sets one attribute of a native window; on Windows DwmSetWindowAttribute. */
struct AttributeSetter
{
    virtual ~AttributeSetter() = default;
    /** The system's answer is not reported: a system that does not know the attribute
        keeps its own border. */
    virtual void setWindowAttribute (void* nativeHandle, std::uint32_t attribute, const void* value, std::uint32_t size) = 0;
};

/** The system's setter: DwmSetWindowAttribute on Windows, nothing on other systems. */
AttributeSetter& systemAttributeSetter();

/** Colours the border of the native window with the given handle; nothing without one. */
void applyToHandle (void* nativeHandle, juce::Colour colour, AttributeSetter& setter);

/** Colours the border of the component's native window: its own peer when it is on the
    desktop, else its parent's. Without a peer or a native handle nothing happens. Works
    on a hidden window too (its peer exists once it is on the desktop). */
void apply (juce::Component& window, juce::Colour colour, AttributeSetter& setter = systemAttributeSetter());
} // namespace KSWindowBorder
