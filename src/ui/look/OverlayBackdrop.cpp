/*
 * Paints only the shadow of a panel whose bounds are set from outside, and decides by position
 * which clicks it takes. The shadow is kept as an image, so changing overlayArea needs a repaint
 * to show.
 */
#include "ui/look/OverlayBackdrop.h"

OverlayBackdrop::OverlayBackdrop()
{
    setBufferedToImage (true);
    setVisible (false);
}

OverlayBackdrop::~OverlayBackdrop() = default;

int OverlayBackdrop::getResizerCornerSize (int width, int height) noexcept
{
    // The smaller ratio wins: 512 x 768 gives min(1, 0.5) * 32 = 16.
    return juce::roundToInt (juce::jmin ((float) height / 768.0f, (float) width * 0.0009765625f) * 32.0f);
}

bool OverlayBackdrop::hitTest (int x, int y)
{
    const auto r = getResizerCornerSize (getWidth(), getHeight());
    return y < getHeight() - r || x < getWidth() - r;
}

void OverlayBackdrop::paint (juce::Graphics& g)
{
    if (overlayArea.getWidth() <= 0 || overlayArea.getHeight() <= 0)
        return;

    const auto ox = (float) overlayArea.getX();
    const auto oy = (float) overlayArea.getY();
    const auto w = (float) overlayArea.getWidth();
    const auto h = (float) overlayArea.getHeight();

    juce::Path path;
    // The shape starts 1% in and 2% down but ends at the area's right and bottom edges.
    path.addRoundedRectangle (ox + 0.01f * w, oy + 0.02f * h, 0.99f * w, 0.98f * h, 0.3f * 0.98f * h / 100.0f);

    // The shadow falls a little down and to the right of the panel, in proportion to the window.
    juce::Point<int> offset;

    // Without an active window the offset stays zero.
    if (const auto* window = juce::TopLevelWindow::getActiveTopLevelWindow())
        offset = { (int) ((float) window->getWidth() * 0.1f / 100.0f), (int) ((float) window->getHeight() * 0.5f / 100.0f) };

    const juce::DropShadow shadow (juce::Colours::black.withAlpha ((juce::uint8) 0x66), juce::roundToInt (0.02f * h), offset);
    shadow.drawForPath (g, path);
}
