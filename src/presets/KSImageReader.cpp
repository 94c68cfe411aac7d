/*
 * Turns encoded picture bytes into a juce::Image, with a null image as the answer to every
 * failure. The memory overload does the decoding: it looks at the leading bytes, hands PNG and
 * JPEG to the system library's decoder where one is compiled in, and leaves the rest to JUCE. The
 * file overload reads the whole file and passes it on, and the cached variant wraps the file
 * overload. Both library decoders deliver tightly packed 8-bit rows, which fromStraightPixels
 * turns into JUCE's premultiplied pixels.
 */
#include "presets/KSImageReader.h"

#include <csetjmp>
#include <cstring>
#include <vector>


// Debian's juce_core.h sets these to 0: JUCE then decodes with the system libraries.
#if defined (JUCE_INCLUDE_PNGLIB_CODE) && ! JUCE_INCLUDE_PNGLIB_CODE
 #define KS_USE_SYSTEM_PNG 1
 #include <png.h>
#else
 #define KS_USE_SYSTEM_PNG 0
#endif

#if defined (JUCE_INCLUDE_JPEGLIB_CODE) && ! JUCE_INCLUDE_JPEGLIB_CODE
 #define KS_USE_SYSTEM_JPEG 1
 #include <cstdio>
 #include <jpeglib.h>
#else
 #define KS_USE_SYSTEM_JPEG 0
#endif

namespace
{
    // Compares in size_t, before the callers narrow to int, so a huge header value cannot turn
    // negative and pass. An edge of 8192 is accepted, 0 and 8193 are not.
    bool isAcceptableSize (std::size_t width, std::size_t height) noexcept
    {
        return width > 0 && height > 0 && width <= (std::size_t) KSImageReader::maxEdge && height <= (std::size_t) KSImageReader::maxEdge;
    }

    /** An image from straight (not premultiplied) 8-bit channels, four per pixel in the given order. */
    juce::Image fromStraightPixels (const std::uint8_t* pixels, int width, int height, int r, int g, int b, int a, int stride)
    {
        // r, g, b and a are byte offsets inside a source pixel and stride is its size in bytes.
        // The image starts uncleared because the loops below write every pixel.
        juce::Image image (juce::Image::ARGB, width, height, false);
        const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
        {
            const auto* src = pixels + (std::size_t) y * (std::size_t) width * (std::size_t) stride;

            for (int x = 0; x < width; ++x, src += stride)
            {
                auto* dest = reinterpret_cast<juce::PixelARGB*> (bitmap.getPixelPointer (x, y));
                // A negative a means the source has no alpha channel, so the pixel becomes opaque.
                dest->setARGB (a < 0 ? 255 : src[a], src[r], src[g], src[b]);
                dest->premultiply();
            }
        }

        return image;
    }

   #if KS_USE_SYSTEM_PNG
    juce::Image readPng (const void* data, std::size_t numBytes)
    {
        png_image png;
        // libpng requires the control structure to be zeroed, with its version set, before the
        // first call.
        std::memset (&png, 0, sizeof (png));
        png.version = PNG_IMAGE_VERSION;

        if (! png_image_begin_read_from_memory (&png, data, numBytes))
            return {};

        // Checked before the buffer is sized from the header, which caps it at 8192 * 8192 * 4 =
        // 268435456 bytes.
        if (! isAcceptableSize (png.width, png.height))
        {
            png_image_free (&png);
            return {};
        }

        // libpng converts palette, grey and 16-bit pictures to this layout. It must be set before
        // PNG_IMAGE_SIZE, which depends on it.
        png.format = PNG_FORMAT_RGBA;
        std::vector<std::uint8_t> pixels (PNG_IMAGE_SIZE (png));

        if (! png_image_finish_read (&png, nullptr, pixels.data(), 0, nullptr))
        {
            png_image_free (&png);
            return {};
        }

        return fromStraightPixels (pixels.data(), (int) png.width, (int) png.height, 0, 1, 2, 3, 4);
    }
   #endif

   #if KS_USE_SYSTEM_JPEG
    struct JpegErrors
    {
        // Must stay the first member: jpegErrorExit casts libjpeg's pointer to it back to the
        // whole struct.
        jpeg_error_mgr manager;
        std::jmp_buf jump;
    };

    // libjpeg requires that error_exit never returns, hence the jump.
    void jpegErrorExit (j_common_ptr info)      { std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->jump, 1); }
    void jpegOutputMessage (j_common_ptr)       {}

    /** Decodes into pixels (RGB); false on any error. No object with a destructor lives in
        this frame, so the jump out of libjpeg skips nothing.
    */
    bool decodeJpeg (const void* data, std::size_t numBytes, std::vector<std::uint8_t>& pixels, int& width, int& height)
    {
        jpeg_decompress_struct info;
        JpegErrors errors;
        info.err = jpeg_std_error (&errors.manager);
        errors.manager.error_exit = jpegErrorExit;
        errors.manager.output_message = jpegOutputMessage;

        // Gives 0 when first passed and 1 after a jump from jpegErrorExit, so it has to precede
        // every call that can raise an error.
        if (setjmp (errors.jump) != 0)
        {
            jpeg_destroy_decompress (&info);
            return false;
        }

        jpeg_create_decompress (&info);
        jpeg_mem_src (&info, static_cast<const unsigned char*> (data), (unsigned long) numBytes);
        jpeg_read_header (&info, TRUE);
        // Set between reading the header, which picks a default colour space, and starting, which
        // fixes the output format.
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress (&info);

        if (! isAcceptableSize (info.output_width, info.output_height) || info.output_components != 3)
        {
            jpeg_destroy_decompress (&info);
            return false;
        }

        width = (int) info.output_width;
        height = (int) info.output_height;
        pixels.resize ((std::size_t) width * (std::size_t) height * 3);

        while (info.output_scanline < info.output_height)
        {
            // libjpeg advances output_scanline itself; at width 10, scanline 2 starts at byte 60.
            auto* row = pixels.data() + (std::size_t) info.output_scanline * (std::size_t) width * 3;
            jpeg_read_scanlines (&info, &row, 1);
        }

        jpeg_finish_decompress (&info);
        jpeg_destroy_decompress (&info);
        return true;
    }

    juce::Image readJpeg (const void* data, std::size_t numBytes)
    {
        std::vector<std::uint8_t> pixels;
        int width = 0, height = 0;

        if (! decodeJpeg (data, numBytes, pixels, width, height))
            return {};

        return fromStraightPixels (pixels.data(), width, height, 0, 1, 2, -1, 3);
    }
   #endif
}

juce::Image KSImageReader::loadFrom (const void* data, std::size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return {};

    const auto* bytes = static_cast<const std::uint8_t*> (data);
    // As loose as JUCE's own format detection, so that nothing it would take for a PNG or a
    // JPEG reaches its decoders below.
    // (JUCE's PNG detection looks only at bytes 1 to 3.)
    const bool isPng = numBytes >= 4 && std::memcmp (bytes + 1, "PNG", 3) == 0;
    const bool isJpeg = numBytes >= 2 && bytes[0] == 0xff && bytes[1] == 0xd8;

   #if KS_USE_SYSTEM_PNG
    if (isPng)
        return readPng (data, numBytes);
   #endif

   #if KS_USE_SYSTEM_JPEG
    if (isJpeg)
        return readJpeg (data, numBytes);
   #endif

    // Reached by other formats, and by PNG or JPEG when JUCE decodes them itself.
    juce::ignoreUnused (isPng, isJpeg);
    juce::MemoryInputStream stream (data, numBytes, false);

    if (auto* format = juce::ImageFileFormat::findImageFormatForStream (stream))
    {
        auto image = format->decodeImage (stream);

        // On this path the size is known only after decoding.
        if (image.isValid() && isAcceptableSize ((std::size_t) image.getWidth(), (std::size_t) image.getHeight()))
            return image;
    }

    return {};
}

juce::Image KSImageReader::loadFrom (const juce::File& file)
{
    juce::MemoryBlock data;

    if (! file.existsAsFile() || ! file.loadFileAsData (data))
        return {};

    return loadFrom (data.getData(), data.getSize());
}

juce::Image KSImageReader::getFromFileThroughCache (const juce::File& file)
{
    // The modification time is part of the key, so a file changed on disk is decoded anew instead
    // of being served from its old entry.
    const auto hashCode = (file.getFullPathName() + "_" + juce::String::toHexString (file.getLastModificationTime().toMilliseconds())).hashCode64();
    auto image = juce::ImageCache::getFromHashCode (hashCode);

    if (image.isNull())
    {
        image = loadFrom (file);

        // A failure is not cached, so the next call tries the file again.
        if (image.isValid())
            juce::ImageCache::addImageToCache (image, hashCode);
    }

    return image;
}
