#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <string>
#include <vector>

namespace kstest
{
/**
    A stand-in for a generated resource table: names in table order and a lookup function
    of the generated tables' shape over bytes the test supplies. One table is current at a time
    (the lookup is a plain function).
*/
class ResourceTableDouble
{
public:
    ResourceTableDouble() { current() = this; }
    ~ResourceTableDouble() { current() = nullptr; }

    /** Adds a name to the list; with bytes, the lookup holds it too. */
    void add (const std::string& name, std::string bytes)
    {
        names.push_back (name);
        data[name] = std::move (bytes);
        refreshPointers();
    }

    /** A name in the list that the lookup does not know. */
    void addUnknown (const std::string& name)
    {
        names.push_back (name);
        refreshPointers();
    }

    const char* const* getNames() const { return pointers.data(); }
    int getCount() const { return (int) pointers.size(); }

    static const char* getNamedResource (const char* name, int& size)
    {
        size = 0;
        if (current() == nullptr)
            return nullptr;
        const auto found = current()->data.find (name);
        if (found == current()->data.end())
            return nullptr;
        size = (int) found->second.size();
        return found->second.data();
    }

    static std::string svgSquareAndCircle (int side)
    {
        const auto s = std::to_string (side), half = std::to_string (side / 2);
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + s + "\" height=\"" + s + "\" viewBox=\"0 0 " + s + " " + s + "\">"
               "<rect x=\"0\" y=\"0\" width=\"" + half + "\" height=\"" + half + "\" fill=\"#ff0000\"/>"
               "<circle cx=\"" + half + "\" cy=\"" + half + "\" r=\"" + half + "\" fill=\"#00ff00\"/></svg>";
    }

    static std::string png (int width, int height, juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, width, height, false);
        image.clear (image.getBounds(), colour);
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
    }

private:
    static ResourceTableDouble*& current()
    {
        static ResourceTableDouble* table = nullptr;
        return table;
    }

    void refreshPointers()
    {
        pointers.clear();
        for (const auto& n : names)
            pointers.push_back (n.c_str());
    }

    std::vector<std::string> names;
    std::vector<const char*> pointers;
    std::map<std::string, std::string> data;
};
} // namespace kstest
