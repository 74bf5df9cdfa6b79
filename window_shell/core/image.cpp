#include "window_shell/image.hpp"

#include <spng.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace window_shell {

Image Image::borrowed(std::span<const std::uint8_t> pixels, std::uint32_t width,
                      std::uint32_t height) {
    return Image(pixels, width, height);
}

Image Image::owned(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
    return Image(std::move(pixels), width, height);
}

std::span<const std::uint8_t> Image::pixels() const {
    if (const auto* span = std::get_if<std::span<const std::uint8_t>>(&pixels_)) {
        return *span;
    }
    return std::get<std::vector<std::uint8_t>>(pixels_);
}

Image Image::to_owned() const {
    const std::span<const std::uint8_t> bytes = pixels();
    return owned(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), width_, height_);
}

namespace {

// The images decoded here are the program's own, but bad data must still end in an error, never
// in an allocation of gigabytes: these bounds are far above any icon and far below trouble.
constexpr std::uint32_t MAX_SIDE = 8192;
constexpr std::size_t MAX_DECODED_BYTES = std::size_t{64} * 1024 * 1024;  // 4096 x 4096 RGBA
// Ancillary chunks (texts, profiles) that the decoder keeps in memory, decompressed sizes
// included; image data is streamed and not bound by these. The decoder wants chunk <= cache.
constexpr std::size_t MAX_CHUNK_BYTES = std::size_t{8} * 1024 * 1024;
constexpr std::size_t MAX_CHUNK_CACHE_BYTES = std::size_t{16} * 1024 * 1024;

struct SpngContextDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngContextDeleter>;

std::unexpected<Error> spng_error(int code) {
    return make_error(spng_strerror(code));
}

}  // namespace

Result<Image> decode_png(std::span<const std::uint8_t> png) {
    const SpngContext context(spng_ctx_new(0));
    if (!context) {
        return make_error("out of memory");
    }
    spng_ctx* ctx = context.get();
    if (int rc = spng_set_image_limits(ctx, MAX_SIDE, MAX_SIDE); rc != 0) {
        return spng_error(rc);
    }
    if (int rc = spng_set_chunk_limits(ctx, MAX_CHUNK_BYTES, MAX_CHUNK_CACHE_BYTES); rc != 0) {
        return spng_error(rc);
    }
    if (int rc = spng_set_png_buffer(ctx, png.data(), png.size()); rc != 0) {
        return spng_error(rc);
    }
    spng_ihdr header{};
    if (int rc = spng_get_ihdr(ctx, &header); rc != 0) {
        return spng_error(rc);
    }
    std::size_t size = 0;
    if (int rc = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size); rc != 0) {
        return spng_error(rc);
    }
    if (size > MAX_DECODED_BYTES) {
        return make_error("image of " + std::to_string(header.width) + " x " +
                          std::to_string(header.height) + " pixels is too large to decode");
    }
    std::vector<std::uint8_t> pixels(size);
    // Samples stay as stored: no gamma correction, whatever gAMA, cHRM or bKGD say. An image
    // without alpha comes out opaque unless a tRNS chunk gives transparency (palette alphas or a
    // colour key), which is part of the image rather than a rendering hint.
    if (int rc =
            spng_decode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
        rc != 0) {
        return spng_error(rc);
    }
    // Read on to IEND, so a file cut short after its image data is refused too.
    if (int rc = spng_decode_chunks(ctx); rc != 0) {
        return spng_error(rc);
    }
    return Image::owned(std::move(pixels), header.width, header.height);
}

}  // namespace window_shell
