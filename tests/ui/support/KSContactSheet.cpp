/*
 * Collects pictures of components or paint functions, each at its usual and at double size, and
 * writes them as one captioned PNG. The add() overloads render immediately and keep the two images
 * as a row; write() first measures the rows, then draws them one below the other and encodes the
 * sheet.
 */
#include "KSContactSheet.h"

namespace kstest
{
namespace
{
constexpr int margin = 12;
constexpr int captionHeight = 18;

void paintCheckerboard (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.fillCheckerBoard (area.toFloat(), 8.0f, 8.0f, juce::Colour (0xff30303a), juce::Colour (0xff3a3a46));
}
} // namespace

ContactSheet::ContactSheet (juce::String sheetName)
    : name (std::move (sheetName))
{
}

// Renders the component with its children onto a transparent image, ignoring the component's own
// alpha. An empty component still yields a 1 x 1 image, as an image needs a positive size.
juce::Image ContactSheet::snapshot (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

// atEachSize runs after each size is set and before its picture, for state that a layout would
// reset. The component gets its old bounds back, but the callback is not run again for them.
void ContactSheet::add (const juce::String& caption, juce::Component& component, const std::function<void()>& atEachSize)
{
    const auto bounds = component.getBounds();
    if (atEachSize)
        atEachSize();
    auto usual = snapshot (component);
    component.setSize (bounds.getWidth() * 2, bounds.getHeight() * 2);
    if (atEachSize)
        atEachSize();
    auto doubled = snapshot (component);
    component.setBounds (bounds);
    rows.push_back ({ caption, std::move (usual), std::move (doubled) });
}

// The painter is called twice before this returns and is not kept.
void ContactSheet::add (const juce::String& caption, int width, int height, Painter painter)
{
    auto paintAt = [&painter] (int w, int h)
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (1, w), juce::jmax (1, h), true);
        juce::Graphics g (image);
        painter (g, w, h);
        return image;
    };
    rows.push_back ({ caption, paintAt (width, height), paintAt (width * 2, height * 2) });
}

juce::File ContactSheet::getFolder()
{
    return juce::File (OSTREL_CONTACT_SHEET_DIR);
}

juce::File ContactSheet::write() const
{
    int width = 320, height = margin;
    for (const auto& row : rows)
    {
        // Must agree with the drawing below. Pictures 1004 and 2008 wide need 3048 with the three
        // margins.
        width = juce::jmax (width, margin * 3 + row.usual.getWidth() + row.doubled.getWidth());
        height += captionHeight + juce::jmax (row.usual.getHeight(), row.doubled.getHeight()) + margin;
    }

    juce::Image sheet (juce::Image::RGB, width, height, true);
    {
        // The block ends the drawing context before the sheet is encoded.
        juce::Graphics g (sheet);
        g.fillAll (juce::Colour (0xff101014));
        g.setFont (juce::Font (14.0f));
        int y = margin;
        for (const auto& row : rows)
        {
            g.setColour (juce::Colours::lightgrey);
            g.drawText (row.caption, margin, y, width - 2 * margin, captionHeight, juce::Justification::centredLeft);
            y += captionHeight;

            int x = margin;
            for (const auto* image : { &row.usual, &row.doubled })
            {
                const juce::Rectangle<int> cell (x, y, image->getWidth(), image->getHeight());
                // The checkerboard shows through wherever a picture is transparent.
                paintCheckerboard (g, cell);
                g.drawImageAt (*image, cell.getX(), cell.getY());
                x += image->getWidth() + margin;
            }
            y += juce::jmax (row.usual.getHeight(), row.doubled.getHeight()) + margin;
        }
    }

    const auto folder = getFolder();
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    // A FileOutputStream appends to an existing file, so the old picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    // On failure the caller gets an empty File.
    if (! out.openedOk() || ! png.writeImageToStream (sheet, out))
        return {};
    return file;
}
} // namespace kstest
