/*
 * Colours a native window's border: apply finds the component's peer, applyToHandle converts the
 * colour, and the AttributeSetter hands it to the system or, in its place, to whatever setter the
 * caller supplies.
 */
#include "ui/windows/KSWindowBorder.h"

#if JUCE_WINDOWS
    #include <windows.h>
    #include <dwmapi.h>
#endif

namespace KSWindowBorder
{
namespace
{
    struct SystemSetter final : AttributeSetter
    {
        void setWindowAttribute (void* nativeHandle, std::uint32_t attribute, const void* value, std::uint32_t size) override
        {
#if JUCE_WINDOWS
            ::DwmSetWindowAttribute (static_cast<HWND> (nativeHandle), static_cast<DWORD> (attribute), value, static_cast<DWORD> (size));
#else
            juce::ignoreUnused (nativeHandle, attribute, value, size);
#endif
        }
    };
} // namespace

AttributeSetter& systemAttributeSetter()
{
    static SystemSetter setter;
    return setter;
}

void applyToHandle (void* nativeHandle, juce::Colour colour, AttributeSetter& setter)
{
    if (nativeHandle == nullptr)
        return;

    // The byte order is reversed and alpha dropped: ARGB 0xFF102030 becomes 0x00302010. The setter
    // receives the value's address, so it needs a named variable that lives through the call.
    const std::uint32_t value = toColourRef (colour.getARGB());
    setter.setWindowAttribute (nativeHandle, borderColourAttribute, &value, sizeof (value));
}

void apply (juce::Component& window, juce::Colour colour, AttributeSetter& setter)
{
    auto* peer = window.getPeer();
    if (peer == nullptr && window.getParentComponent() != nullptr)
        peer = window.getParentComponent()->getPeer();
    if (peer == nullptr)
        return;

    applyToHandle (peer->getNativeHandle(), colour, setter);
}
} // namespace KSWindowBorder
