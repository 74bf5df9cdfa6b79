/*
 * Tests decode_png and the Image type against the program's bundled icons and against small PNG
 * fixtures built here. A minimal writer computes its own CRC-32 and Adler-32 and wraps the samples
 * in a single stored deflate block. A chunk walker splits PNG bytes into chunks, which lets the
 * tests check chunk order, read header fields, drop chunks, and aim corruption at known offsets.
 * The cases cover RGB-to-RGBA expansion, tRNS transparency, colour metadata that must change no
 * sample, errors that carry the spng_strerror text, truncation, huge headers and random damage.
 * Image itself is checked for borrowed versus owned pixel storage.
 */
#include "window_shell/image.hpp"

#include <gtest/gtest.h>
#include <spng.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dovrel/icons.hpp"

namespace window_shell {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Every chunk starts after the 8-byte PNG signature.
constexpr std::size_t SIGNATURE_SIZE = 8;
constexpr std::size_t ICON_SIDE = 512;
// The size of a 512-pixel square icon decoded to 8-bit RGBA.
constexpr std::size_t ICON_BYTES = ICON_SIDE * ICON_SIDE * 4;  // 1,048,576

// Reads a big-endian 32-bit value; the caller must ensure that bytes at through at + 3 exist.
std::uint32_t read_be32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

// Locates one chunk so that tests can copy it whole or aim at bytes inside it.
struct Chunk {
    std::string type;
    std::size_t offset;  // of the length field
    std::size_t size;    // whole chunk: length, type, data, CRC
};

// A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so it spans length + 12
// bytes; IEND, with no data, spans exactly 12. The walk stops once fewer than 12 bytes remain. The
// EXPECT then flags any leftover bytes, and also a length that overran the end.
std::vector<Chunk> chunks_of(std::span<const std::uint8_t> png) {
    std::vector<Chunk> chunks;
    std::size_t at = SIGNATURE_SIZE;
    while (at + 12 <= png.size()) {
        const std::size_t length = read_be32(png, at);
        chunks.push_back({std::string(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                      png.begin() + static_cast<std::ptrdiff_t>(at + 8)),
                          at, length + 12});
        at += length + 12;
    }
    EXPECT_EQ(at, png.size()) << "bytes after the last whole chunk";
    return chunks;
}

std::vector<std::string> chunk_types(std::span<const std::uint8_t> png) {
    std::vector<std::string> types;
    for (const Chunk& c : chunks_of(png)) {
        types.push_back(c.type);
    }
    return types;
}

struct Header {
    std::uint32_t width, height;
    std::uint8_t bit_depth, colour_type, compression, filter, interlace;
};

// IHDR data is width and height as big-endian 32-bit values, then five one-byte fields, starting
// at byte 16 (8 of signature plus 8 of length and type).
Header header_of(std::span<const std::uint8_t> png) {
    // IHDR data starts after the signature, the length and the type.
    const std::size_t at = SIGNATURE_SIZE + 8;
    return {read_be32(png, at), read_be32(png, at + 4), png[at + 8], png[at + 9],
            png[at + 10],       png[at + 11],           png[at + 12]};
}

// Each kept chunk is copied whole, CRC included, so the result stays a well-formed PNG without
// recomputing anything.
Bytes without_chunks(std::span<const std::uint8_t> png, std::vector<std::string_view> drop) {
    Bytes out(png.begin(), png.begin() + SIGNATURE_SIZE);
    for (const Chunk& c : chunks_of(png)) {
        if (std::ranges::find(drop, c.type) == drop.end()) {
            const auto begin = png.begin() + static_cast<std::ptrdiff_t>(c.offset);
            out.insert(out.end(), begin, begin + static_cast<std::ptrdiff_t>(c.size));
        }
    }
    return out;
}

// ---- a minimal PNG writer for fixtures: stored (uncompressed) deflate, filter 0 ----

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    // Bitwise, reflected CRC-32 with the all-ones start and final complement that PNG uses. 0u -
    // (crc & 1u) is all ones when the low bit is set, and zero otherwise, so the polynomial is
    // XORed in only then.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Most significant byte first, as PNG stores every multi-byte integer.
void put_be32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

// The CRC covers the type and the data but not the length, hence the separate body buffer.
void put_chunk(Bytes& out, std::string_view type, const Bytes& data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    Bytes body(type.begin(), type.end());
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put_be32(out, crc32(body));
}

// The stored-block length is 16 bits, so raw must stay within 65535 bytes; the small fixtures here
// do. LEN and NLEN are little-endian, while the trailing Adler-32 is big-endian. For raw {0, 10}:
// a = 1, b = 1, then a = 11, b = 12, so the trailer is 0x000C000B.
Bytes zlib_stored(const Bytes& raw) {
    Bytes out = {0x78, 0x01, 0x01};  // zlib header; one final stored block
    const auto length = static_cast<std::uint16_t>(raw.size());
    const auto inverse = static_cast<std::uint16_t>(~length);
    out.insert(out.end(),
               {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                static_cast<std::uint8_t>(inverse), static_cast<std::uint8_t>(inverse >> 8)});
    out.insert(out.end(), raw.begin(), raw.end());
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put_be32(out, (b << 16) | a);
    return out;
}

// A chunk that make_png writes between IHDR and IDAT, for example PLTE, tRNS or colour metadata.
struct ExtraChunk {
    std::string_view type;
    Bytes data;
};

// One row of 8-bit samples per entry of `rows`, colour type as given.
Bytes make_png(std::uint32_t width, std::uint8_t colour_type, const std::vector<Bytes>& rows,
               const std::vector<ExtraChunk>& before_idat = {}) {
    // The height is rows.size(). Row lengths are not checked, so each row must hold width times
    // the samples per pixel of the colour type: width 2 with colour type 2 needs 6 bytes.
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, static_cast<std::uint32_t>(rows.size()));
    // Bit depth 8, then compression, filter and interlace all 0.
    ihdr.insert(ihdr.end(), {8, colour_type, 0, 0, 0});
    put_chunk(png, "IHDR", ihdr);
    for (const ExtraChunk& extra : before_idat) {
        put_chunk(png, extra.type, extra.data);
    }
    Bytes raw;
    for (const Bytes& row : rows) {
        // Every row gets the None filter, so the samples appear verbatim in the stored block.
        raw.push_back(0);  // filter type None
        raw.insert(raw.end(), row.begin(), row.end());
    }
    // All image data goes into a single IDAT chunk.
    put_chunk(png, "IDAT", zlib_stored(raw));
    put_chunk(png, "IEND", {});
    return png;
}

// Packs 32-bit values big-endian, the form that gAMA and cHRM payloads take.
Bytes be32_bytes(std::initializer_list<std::uint32_t> values) {
    Bytes out;
    for (const std::uint32_t v : values) {
        put_be32(out, v);
    }
    return out;
}

// ---- the program's images ----

TEST(DecodePng, DefaultIconIsPlainRgba) {
    // Only the three critical chunks are present, with colour type 6 (RGBA) and no interlacing.
    const auto png = dovrel::icons::DEFAULT_ICON_PNG;
    EXPECT_EQ(chunk_types(png), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    const Header h = header_of(png);
    EXPECT_EQ(h.width, ICON_SIDE);
    EXPECT_EQ(h.height, ICON_SIDE);
    EXPECT_EQ(h.bit_depth, 8);
    EXPECT_EQ(h.colour_type, 6);
    EXPECT_EQ(h.interlace, 0);

    const auto image = decode_png(png);
    ASSERT_TRUE(image.has_value()) << image.error().message;
    EXPECT_EQ(image->width(), ICON_SIDE);
    EXPECT_EQ(image->height(), ICON_SIDE);
    EXPECT_EQ(image->pixels().size(), ICON_BYTES);
    // Decoded pixels are held in the image's own buffer, not referred to in place.
    EXPECT_FALSE(image->refers_in_place());
    // The artwork has transparent corners and an opaque middle.
    const auto pixels = image->pixels();
    // Byte 3 is the alpha of the top-left pixel.
    EXPECT_EQ(pixels[3], 0);
    // The pixel at row 256, column 256 starts at byte (256 × 512 + 256) × 4 = 525312, and its
    // alpha is 3 bytes later.
    const std::size_t middle = (ICON_SIDE / 2 * ICON_SIDE + ICON_SIDE / 2) * 4;
    EXPECT_EQ(pixels[middle + 3], 255);
}

TEST(DecodePng, TerminalIconIsOpaqueRgbWithMetadata) {
    const auto png = dovrel::icons::TERMINAL_ICON_PNG;
    // Ten IDAT chunks, so the decoder must join the compressed stream across chunk boundaries.
    std::vector<std::string> expected = {"IHDR", "gAMA", "cHRM", "bKGD",
                                         "pHYs", "tIME", "tEXt", "tEXt"};
    expected.insert(expected.end(), 10, "IDAT");
    expected.push_back("IEND");
    EXPECT_EQ(chunk_types(png), expected);
    const Header h = header_of(png);
    EXPECT_EQ(h.width, ICON_SIDE);
    EXPECT_EQ(h.height, ICON_SIDE);
    EXPECT_EQ(h.bit_depth, 8);
    EXPECT_EQ(h.colour_type, 2);
    EXPECT_EQ(h.interlace, 0);

    const auto image = decode_png(png);
    ASSERT_TRUE(image.has_value()) << image.error().message;
    EXPECT_EQ(image->width(), ICON_SIDE);
    EXPECT_EQ(image->height(), ICON_SIDE);
    ASSERT_EQ(image->pixels().size(), ICON_BYTES);
    const auto pixels = image->pixels();
    std::size_t not_opaque = 0;
    // Every fourth byte from index 3 is alpha; colour type 2 has none stored, so each alpha must
    // come out as 255.
    for (std::size_t i = 3; i < pixels.size(); i += 4) {
        not_opaque += pixels[i] != 255 ? 1u : 0u;
    }
    EXPECT_EQ(not_opaque, 0u);
}

TEST(DecodePng, TerminalIconColourChunksChangeNoSample) {
    const auto png = dovrel::icons::TERMINAL_ICON_PNG;
    // The strictly smaller size proves that the dropped chunks were really there; the pixels must
    // then match byte for byte.
    const Bytes bare = without_chunks(png, {"gAMA", "cHRM", "bKGD"});
    ASSERT_LT(bare.size(), png.size());
    const auto with = decode_png(png);
    const auto without = decode_png(bare);
    ASSERT_TRUE(with.has_value()) << with.error().message;
    ASSERT_TRUE(without.has_value()) << without.error().message;
    EXPECT_TRUE(std::ranges::equal(with->pixels(), without->pixels()));
}

TEST(DecodePng, WindowIconIsThePixelsOf32x32Png) {
    // 32 × 32 pixels × 4 bytes = 4096.
    ASSERT_EQ(dovrel::icons::WINDOW_ICON_RGBA.size(), 32u * 32u * 4u);
    EXPECT_EQ(chunk_types(dovrel::icons::ICON_32_PNG),
              (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    const auto image = decode_png(dovrel::icons::ICON_32_PNG);
    ASSERT_TRUE(image.has_value()) << image.error().message;
    EXPECT_EQ(image->width(), 32u);
    EXPECT_EQ(image->height(), 32u);
    EXPECT_TRUE(std::ranges::equal(image->pixels(), dovrel::icons::WINDOW_ICON_RGBA));
}

// The executable's icon group is made from icon.ico: PNG entries 32, 16, 24, 48, 64 and 256
// pixels in that order, the first of them the window icon's pixels.
TEST(DecodePng, IconGroupFile) {
    // The file is read from the source tree through a build-time macro. An ICO starts with a
    // 6-byte header (reserved 0, type, entry count) followed by 16-byte directory entries.
    std::ifstream in(std::string(DOVREL_SOURCE_DIR) + "/icons/icon.ico", std::ios::binary);
    ASSERT_TRUE(in) << "icons/icon.ico";
    const Bytes ico((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(ico.size(), 6u);
    const auto le16 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(ico[at] | (ico[at + 1] << 8));
    };
    // Both helpers read little-endian, unlike PNG's integers.
    const auto le32 = [&](std::size_t at) { return le16(at) | (le16(at + 2) << 16); };
    EXPECT_EQ(le16(0), 0u);
    EXPECT_EQ(le16(2), 1u);  // icon, not cursor
    ASSERT_EQ(le16(4), 6u);
    const std::uint32_t sizes[] = {32, 16, 24, 48, 64, 256};
    for (std::size_t i = 0; i < 6; ++i) {
        // Entry i starts at 6 + 16 × i; the last of six starts at 86. Its bytes 6–7 are bits per
        // pixel, 8–11 the data length and 12–15 the data offset.
        const std::size_t entry = 6 + 16 * i;
        // A width byte of 0 stands for 256.
        const std::uint32_t side = ico[entry] == 0 ? 256 : ico[entry];
        EXPECT_EQ(side, sizes[i]) << "entry " << i;
        EXPECT_EQ(le16(entry + 6), 32u) << "bits per pixel of entry " << i;
        const std::size_t length = le32(entry + 8);
        const std::size_t offset = le32(entry + 12);
        // Bounds are checked before the span is built, so a bad offset fails the test instead of
        // reading past the buffer.
        ASSERT_LE(offset + length, ico.size());
        const std::span<const std::uint8_t> png(ico.data() + offset, length);
        const auto image = decode_png(png);
        ASSERT_TRUE(image.has_value()) << "entry " << i << ": " << image.error().message;
        EXPECT_EQ(image->width(), sizes[i]);
        EXPECT_EQ(image->height(), sizes[i]);
        if (i == 0) {
            EXPECT_TRUE(std::ranges::equal(image->pixels(), dovrel::icons::WINDOW_ICON_RGBA));
        }
    }
}

// ---- decoding rules, on small fixtures ----

const std::vector<Bytes> RGB_ROWS = {{10, 100, 200, 255, 128, 0}, {1, 2, 3, 64, 64, 64}};
// RGB_ROWS with 255 inserted after every three samples: 2 × 2 pixels give 16 bytes.
const Bytes RGBA_OF_RGB_ROWS = {10, 100, 200, 255, 255, 128, 0, 255, 1, 2, 3, 255, 64, 64, 64, 255};

TEST(DecodePng, RgbGetsOpaqueAlpha) {
    // Colour type 2 with width 2, so each row carries 6 samples.
    const auto image = decode_png(make_png(2, 2, RGB_ROWS));
    ASSERT_TRUE(image.has_value()) << image.error().message;
    EXPECT_EQ(image->width(), 2u);
    EXPECT_EQ(image->height(), 2u);
    EXPECT_TRUE(std::ranges::equal(image->pixels(), RGBA_OF_RGB_ROWS));
}

TEST(DecodePng, RgbaKeepsStraightAlpha) {
    // Colour type 6 with alphas 0 and 128; the colour samples must come out unchanged, not scaled
    // by alpha.
    const Bytes row = {200, 100, 50, 0, 200, 100, 50, 128};
    const auto image = decode_png(make_png(2, 6, {row}));
    ASSERT_TRUE(image.has_value()) << image.error().message;
    EXPECT_TRUE(std::ranges::equal(image->pixels(), row));
}

// Transparency stored in tRNS belongs to the image: palette alphas and an RGB colour key apply.
TEST(DecodePng, TransparencyChunkApplies) {
    // Colour type 3 with one byte per index. tRNS lists two alphas, so index 0 gets 0, index 1
    // gets 128, and index 2, beyond the list, gets 255.
    const Bytes palette_png = make_png(
        3, 3, {{0, 1, 2}},
        {{"PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255}}, {"tRNS", {0, 128}}});  // entry 2 stays opaque
    const auto palette = decode_png(palette_png);
    ASSERT_TRUE(palette.has_value()) << palette.error().message;
    EXPECT_TRUE(
        std::ranges::equal(palette->pixels(), Bytes{255, 0, 0, 0, 0, 255, 0, 128, 0, 0, 255, 255}));

    // For colour type 2, tRNS holds one 16-bit value per channel, here the key 10, 100, 200. Only
    // the first pixel equals it, so only that pixel gets alpha 0.
    const Bytes keyed_png = make_png(2, 2, {RGB_ROWS[0]}, {{"tRNS", {0, 10, 0, 100, 0, 200}}});
    const auto keyed = decode_png(keyed_png);
    ASSERT_TRUE(keyed.has_value()) << keyed.error().message;
    EXPECT_TRUE(std::ranges::equal(keyed->pixels(), Bytes{10, 100, 200, 0, 255, 128, 0, 255}));
}

// Gamma 1.0 is far from any display's, so a decoder that corrected for it would change samples.
TEST(DecodePng, GammaChromaticityAndBackgroundChangeNoSample) {
    // gAMA stores gamma × 100000, so 100000 is 1.0. bKGD for colour type 2 is three 16-bit values.
    const Bytes plain = make_png(2, 2, RGB_ROWS);
    const Bytes tagged =
        make_png(2, 2, RGB_ROWS,
                 {{"gAMA", be32_bytes({100000})},
                  {"cHRM", be32_bytes({31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000})},
                  {"bKGD", {0, 255, 0, 0, 0, 0}}});

    const auto a = decode_png(plain);
    const auto b = decode_png(tagged);
    ASSERT_TRUE(a.has_value()) << a.error().message;
    ASSERT_TRUE(b.has_value()) << b.error().message;
    EXPECT_TRUE(std::ranges::equal(a->pixels(), RGBA_OF_RGB_ROWS));
    EXPECT_TRUE(std::ranges::equal(b->pixels(), RGBA_OF_RGB_ROWS));

    // The fixture shows the fault: decoding it with gamma correction does change samples.
    spng_ctx* ctx = spng_ctx_new(0);
    ASSERT_NE(ctx, nullptr);
    Bytes corrected(RGBA_OF_RGB_ROWS.size());
    ASSERT_EQ(spng_set_png_buffer(ctx, tagged.data(), tagged.size()), 0);
    ASSERT_EQ(spng_decode_image(ctx, corrected.data(), corrected.size(), SPNG_FMT_RGBA8,
                                SPNG_DECODE_GAMMA),
              0);
    spng_ctx_free(ctx);
    EXPECT_NE(corrected, RGBA_OF_RGB_ROWS);
}

// ---- bad data: an error carrying the decoder's message, never a crash ----

TEST(DecodePng, ErrorsCarryTheDecodersMessage) {
    // Changes the second signature byte, so the file is rejected at the signature check.
    Bytes not_png = make_png(2, 2, RGB_ROWS);
    not_png[1] = 'X';
    const auto bad_signature = decode_png(not_png);
    ASSERT_FALSE(bad_signature.has_value());
    EXPECT_EQ(bad_signature.error().message, spng_strerror(SPNG_ESIGNATURE));

    Bytes bad_crc = make_png(2, 2, RGB_ROWS);
    // Byte 29 = 8 of signature + 8 of length and type + 13 of IHDR data.
    bad_crc[SIGNATURE_SIZE + 8 + 13] ^= 0x01;  // the first byte of IHDR's CRC
    const auto crc_error = decode_png(bad_crc);
    ASSERT_FALSE(crc_error.has_value());
    EXPECT_EQ(crc_error.error().message, spng_strerror(SPNG_ECHUNK_CRC));

    Bytes bad_sample = make_png(2, 2, RGB_ROWS);
    // Without extra chunks, make_png writes IHDR, IDAT and IEND, so index 1 is IDAT.
    const Chunk idat = chunks_of(bad_sample)[1];
    ASSERT_EQ(idat.type, "IDAT");
    // IDAT data byte 7 is the first row's filter byte, so data byte 8 is the first sample;
    // changing it makes the stored block disagree with its Adler-32 trailer.
    bad_sample[idat.offset + 8 + 8] ^= 0x40;  // the first sample of the stored block
    const auto stream_error = decode_png(bad_sample);
    ASSERT_FALSE(stream_error.has_value());
    EXPECT_EQ(stream_error.error().message, spng_strerror(SPNG_EIDAT_STREAM));

    // Empty input must still give an error with some message.
    const auto empty = decode_png({});
    ASSERT_FALSE(empty.has_value());
    EXPECT_FALSE(empty.error().message.empty());
}

TEST(DecodePng, TruncatedDataIsAnError) {
    const auto png = dovrel::icons::DEFAULT_ICON_PNG;
    // Up to IEND's type; the decoder reads nothing after it.
    const std::size_t cuts[] = {
        1, 7, 8, 12, 20, 33, 40, png.size() / 2, png.size() - 13, png.size() - 12, png.size() - 8};
    // Among the cuts: 1 and 7 fall inside the signature, 33 ends exactly after the whole IHDR
    // chunk, size − 13 drops IDAT's last CRC byte, and size − 12 removes IEND entirely.
    for (const std::size_t cut : cuts) {
        const auto image = decode_png(png.first(cut));
        ASSERT_FALSE(image.has_value()) << "cut at " << cut;
        EXPECT_FALSE(image.error().message.empty());
    }
}

TEST(DecodePng, AbsurdDimensionsAreRefusedBeforeDecoding) {
    // A header claiming a huge image and no data: the claim alone must not cost memory.
    for (const std::uint32_t side : {5000u, 100000u, 0x7FFFFFFFu}) {
        // IHDR goes straight to IEND with no IDAT. Even 5000 × 5000 RGBA would be 100,000,000
        // bytes, and the test requires an error, not that buffer.
        Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        Bytes ihdr = be32_bytes({side, side});
        ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
        put_chunk(png, "IHDR", ihdr);
        put_chunk(png, "IEND", {});
        const auto image = decode_png(png);
        ASSERT_FALSE(image.has_value()) << side;
        EXPECT_FALSE(image.error().message.empty());
    }
}

TEST(DecodePng, DamagedBytesNeverCrash) {
    const auto source = dovrel::icons::ICON_32_PNG;
    // The fixed seed makes every run damage the same bytes. One to four positions are overwritten
    // per round, and a new value may equal the old one, so some rounds decode successfully.
    std::mt19937 random(20260101);
    std::uniform_int_distribution<std::size_t> position(0, source.size() - 1);
    std::uniform_int_distribution<int> value(0, 255);
    for (int round = 0; round < 2000; ++round) {
        Bytes damaged(source.begin(), source.end());
        const int flips = 1 + round % 4;
        for (int k = 0; k < flips; ++k) {
            damaged[position(random)] = static_cast<std::uint8_t>(value(random));
        }
        if (const auto image = decode_png(damaged); image) {
            // Widening to std::size_t before multiplying keeps width × height × 4 from overflowing
            // 32 bits.
            EXPECT_EQ(image->pixels().size(), std::size_t{image->width()} * image->height() * 4);
        }
    }
}

// ---- the image type ----

TEST(Image, BorrowedRefersInPlace) {
    const std::span<const std::uint8_t> bytes = dovrel::icons::WINDOW_ICON_RGBA;
    // A borrowed image points at the caller's bytes, which must outlive it.
    const Image image = Image::borrowed(bytes, 32, 32);
    EXPECT_TRUE(image.refers_in_place());
    EXPECT_EQ(image.pixels().data(), bytes.data());
    EXPECT_EQ(image.pixels().size(), bytes.size());
    EXPECT_EQ(image.width(), 32u);
    EXPECT_EQ(image.height(), 32u);

    const Image copy = image;  // a copy still refers to the same bytes
    EXPECT_TRUE(copy.refers_in_place());
    EXPECT_EQ(copy.pixels().data(), bytes.data());

    // to_owned copies the pixels into a new buffer and keeps the dimensions.
    const Image owned = image.to_owned();
    EXPECT_FALSE(owned.refers_in_place());
    EXPECT_NE(owned.pixels().data(), bytes.data());
    EXPECT_TRUE(std::ranges::equal(owned.pixels(), bytes));
    EXPECT_EQ(owned.width(), 32u);
    EXPECT_EQ(owned.height(), 32u);
}

TEST(Image, OwnedKeepsItsBuffer) {
    // Eight bytes make 2 × 1 RGBA pixels.
    Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::uint8_t* data = pixels.data();
    const Image image = Image::owned(std::move(pixels), 2, 1);
    EXPECT_FALSE(image.refers_in_place());
    EXPECT_EQ(image.pixels().data(), data);  // moved in, not copied
    EXPECT_EQ(image.pixels().size(), 8u);
}

}  // namespace
}  // namespace window_shell
