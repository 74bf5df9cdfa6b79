#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "window_shell/error.hpp"

namespace window_shell {

// Raw RGBA pixels: rows top to bottom, pixels left to right, red, green, blue, alpha, 8 bits
// each, alpha not premultiplied. The pixels either refer to bytes that live for the whole process
// (read-only data of the program) or are owned by the image.
class Image {
  public:
    // Refers to `pixels` in place; they must outlive every copy of the image.
    static Image borrowed(std::span<const std::uint8_t> pixels, std::uint32_t width,
                          std::uint32_t height);
    static Image owned(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height);

    std::span<const std::uint8_t> pixels() const;
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    bool refers_in_place() const {
        return std::holds_alternative<std::span<const std::uint8_t>>(pixels_);
    }
    // An image that owns a copy of the pixels.
    Image to_owned() const;

  private:
    Image(std::variant<std::span<const std::uint8_t>, std::vector<std::uint8_t>> pixels,
          std::uint32_t width, std::uint32_t height)
        : pixels_(std::move(pixels)), width_(width), height_(height) {}
    std::variant<std::span<const std::uint8_t>, std::vector<std::uint8_t>> pixels_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

// Decodes PNG data to an owned RGBA image. RGB pixels get alpha 255 (unless a tRNS chunk makes
// some transparent); samples are taken as stored (gamma, chromaticity and background chunks
// change no pixel). The error text is the decoder's. Images over 8192 pixels a side or 64 MiB
// decoded are refused.
Result<Image> decode_png(std::span<const std::uint8_t> png);

}  // namespace window_shell
