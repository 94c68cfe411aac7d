#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kstest
{
/**
    Collects pictures of one widget or look, each at its usual size and at twice that, and
    writes them side by side, one row per case with its caption, into
    <build dir>/contact-sheets/<name>.png, so that the drawing can be reviewed by eye.

    A component is resized to twice its size for the second picture (the layout is
    proportional, so this is what a larger editor shows) and given its size back afterwards.
    Cells are laid on a checkerboard, so transparent parts show. Message thread.
*/
class ContactSheet
{
public:
    using Painter = std::function<void (juce::Graphics&, int width, int height)>;

    explicit ContactSheet (juce::String sheetName);

    /** The component as it is now, and at twice its width and height. atEachSize, when set,
        runs at each size before the picture is taken: whatever is opened at one size (a popup
        menu) keeps that size when the component grows, so it is opened again there.
    */
    void add (const juce::String& caption, juce::Component& component, const std::function<void()>& atEachSize = {});
    /** Whatever painter draws into width x height, called at the size given and at twice it. */
    void add (const juce::String& caption, int width, int height, Painter painter);

    /** The picture of a row added so far, at its usual size or at twice it. */
    const juce::Image& getPicture (size_t row, bool doubled) const { return doubled ? rows.at (row).doubled : rows.at (row).usual; }

    /** Writes the sheet and returns its file (the folder is made when missing). */
    juce::File write() const;

    /** <build dir>/contact-sheets */
    static juce::File getFolder();

    /** The component painted into an ARGB image of its size, as the framework would draw it
        (children and look included), over a transparent background.
    */
    static juce::Image snapshot (juce::Component& component);

private:
    struct Row
    {
        juce::String caption;
        juce::Image usual, doubled;
    };

    juce::String name;
    std::vector<Row> rows;
};
} // namespace kstest
