/*
 * Encodes a GifAnimation into GIF bytes in memory with giflib, and writeGifFile saves them through
 * replaceFile. Without gif_lib.h, encodeGif only throws EInvalidGraphicOperation. Encoding writes
 * one global colour map, a looping application extension, then a graphics control extension and a
 * full-size image for each frame, one row at a time. Each giflib failure becomes EWriteError with
 * giflib's reason.
 */
#include "app/commands/gif_file.h"

#include "base/errors.h"
#include "base/safe_file.h"
#include "base/stream.h"

#include <cstring>
#include <memory>

// The browser edition builds these sources without giflib; it offers no
// GIF export, and this says so should anything ask it for one.
#if __has_include(<gif_lib.h>)
#include <gif_lib.h>
#define PIXMEND_HAS_GIFLIB 1
#endif

namespace pixmend {

#ifdef PIXMEND_HAS_GIFLIB

namespace {

// giflib's output callback: UserData is the vector handed to EGifOpen, and returning count tells
// it all bytes were taken.
int collectBytes(GifFileType* gif, const GifByteType* bytes, int count) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + count);
    return count;
}

[[noreturn]] void failGif(int error) {
    // GifErrorString can give no text, hence the fallback.
    const char* reason = GifErrorString(error);
    throw EWriteError(std::string("GIF file cannot be written: ") +
                      (reason != nullptr ? reason : "unknown error"));
}

// Closes the file if an exception leaves encodeGif early; the close error is ignored since an
// error is already being thrown.
struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};

struct MapFreer {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

} // namespace

std::vector<std::uint8_t> encodeGif(const GifAnimation& animation) {
    std::vector<std::uint8_t> bytes;
    int error = 0;
    // bytes is declared first so it outlives the GIF handle that writes into it.
    std::unique_ptr<GifFileType, GifCloser> gif(EGifOpen(&bytes, collectBytes, &error));
    if (!gif)
        failGif(error);
    // A colour map's length is a power of two; the entries past the table
    // stay black.
    int mapLength = 2;
    // Five colours double 2 to 4 to 8, so mapLength is 8; one colour or none still gives 2, and
    // 256 gives 256.
    while (mapLength < static_cast<int>(animation.colors.size()))
        mapLength *= 2;
    std::vector<GifColorType> entries(static_cast<std::size_t>(mapLength), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < animation.colors.size(); ++i)
        entries[i] = {animation.colors[i].red, animation.colors[i].green, animation.colors[i].blue};
    const std::unique_ptr<ColorMapObject, MapFreer> map(
        GifMakeMapObject(mapLength, entries.data()));
    if (!map)
        throw EOutOfMemory(kOutOfMemory);
    // Asks for GIF89, the version that carries the extension blocks written below.
    EGifSetGifVersion(gif.get(), true);
    // Colour resolution 8 and background index 0, with the map above as the global colour table.
    if (EGifPutScreenDesc(gif.get(), animation.width, animation.height, 8, 0, map.get()) ==
        GIF_ERROR)
        failGif(gif->Error);
    // The NETSCAPE2.0 application block: loop for ever.
    const GifByteType application[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // Sub-block 1 followed by a two-byte loop count of zero, which means no limit.
    const GifByteType loop[] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif.get(), sizeof application, application) == GIF_ERROR ||
        EGifPutExtensionBlock(gif.get(), sizeof loop, loop) == GIF_ERROR ||
        EGifPutExtensionTrailer(gif.get()) == GIF_ERROR)
        failGif(gif->Error);
    GraphicsControlBlock control;
    // Each frame replaces the last where it is transparent too.
    control.DisposalMode = DISPOSE_BACKGROUND;
    control.UserInputFlag = false;
    control.DelayTime = animation.delay;
    control.TransparentColor =
        animation.transparentIndex ? *animation.transparentIndex : NO_TRANSPARENT_COLOR;
    GifByteType controlBytes[4];
    // One control block serves every frame, since all frames share the delay and transparent
    // index.
    const std::size_t controlLength = EGifGCBToExtension(&control, controlBytes);
    // EGifPutLine takes a non-const row, so each row is copied out of the const frame into this
    // buffer.
    std::vector<GifPixelType> line(static_cast<std::size_t>(animation.width));
    for (const std::vector<std::uint8_t>& frame : animation.frames) {
        if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(controlLength),
                             controlBytes) == GIF_ERROR ||
            EGifPutImageDesc(gif.get(), 0, 0, animation.width, animation.height, false, nullptr) ==
                GIF_ERROR)
            failGif(gif->Error);
        for (int y = 0; y < animation.height; ++y) {
            // Row y starts at y × width, so each frame must hold width × height indices.
            std::memcpy(line.data(),
                        frame.data() +
                            static_cast<std::size_t>(y) * static_cast<std::size_t>(animation.width),
                        line.size());
            if (EGifPutLine(gif.get(), line.data(), animation.width) == GIF_ERROR)
                failGif(gif->Error);
        }
    }
    // The handle is released first so GifCloser does not close it a second time.
    GifFileType* closing = gif.release();
    if (EGifCloseFile(closing, &error) == GIF_ERROR)
        failGif(error);
    return bytes;
}

#else

std::vector<std::uint8_t> encodeGif(const GifAnimation&) {
    throw EInvalidGraphicOperation("GIF files cannot be written by this edition");
}

#endif

void writeGifFile(const std::string& fileName, const GifAnimation& animation) {
    // Encoding finishes before replaceFile is called, so a failed encoding writes nothing.
    const std::vector<std::uint8_t> bytes = encodeGif(animation);
    replaceFile(fileName, [&](Stream& out) { out.writeBuffer(bytes.data(), bytes.size()); });
}

} // namespace pixmend
