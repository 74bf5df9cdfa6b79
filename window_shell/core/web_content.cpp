/*
 * Serves the program's embedded web content from a table of Brotli-compressed blobs keyed by path.
 * make_embedded_web_content moves the table into an EmbeddedWebContent that owns it for its whole
 * life. find_content decompresses a blob afresh on every lookup, while list_content hands out the
 * compressed bytes themselves. list_security_hashes joins the hashes shared by all pages with
 * those of one page.
 */
#include "window_shell/web_content.hpp"

#include <brotli/decode.h>

#include <memory>
#include <utility>

namespace window_shell {
namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

// Content is stored compressed, so the compressed length is the best first guess at the size; the
// buffer doubles from there as the output needs.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> compressed) {
    Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) {
        return std::nullopt;
    }
    // The buffer never starts empty, so the doubling below always grows it. For a 1000-byte blob
    // the buffer holds 1000, then 2000, then 4000 bytes, and so on until the decoder reports
    // success.
    std::vector<std::uint8_t> output(compressed.empty() ? 1 : compressed.size());
    const std::uint8_t* next_in = compressed.data();
    std::size_t available_in = compressed.size();
    std::size_t produced = 0;
    for (;;) {
        // Recomputed each round because the resize below may move the buffer. The decoder then
        // resumes exactly where its previous output ended.
        std::uint8_t* next_out = output.data() + produced;
        std::size_t available_out = output.size() - produced;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // The decoder lowers available_out by what it wrote. Total size minus what is left is
        // therefore everything produced so far, from the start of the buffer.
        produced = output.size() - available_out;
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                output.resize(produced);
                return output;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                output.resize(output.size() * 2);
                break;
            // The whole input was handed over in the first call, so a request for more input means
            // the stream is incomplete. It yields nothing, as an error does.
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated: all input was given
            case BROTLI_DECODER_RESULT_ERROR:
                return std::nullopt;
        }
    }
}

class EmbeddedWebContent final : public WebContent {
  public:
    explicit EmbeddedWebContent(WebContentTable table) : table_(std::move(table)) {}

    void prepare(Application&) override {}

    std::optional<std::vector<std::uint8_t>> find_content(std::string_view path) const override {
        const auto entry = table_.content_by_path.find(path);
        if (entry == table_.content_by_path.end()) {
            return std::nullopt;
        }
        return decompress(entry->second);
    }

    // The spans point into table_ and stay valid only as long as this object lives. The entries
    // are still compressed.
    std::vector<std::pair<std::string, std::span<const std::uint8_t>>> list_content()
        const override {
        std::vector<std::pair<std::string, std::span<const std::uint8_t>>> entries;
        entries.reserve(table_.content_by_path.size());
        for (const auto& [path, content] : table_.content_by_path) {
            entries.emplace_back(path, content);
        }
        return entries;
    }

    std::vector<std::string> list_security_hashes(std::string_view path) const override {
        // The shared hashes come first, followed by the page's own. A path with no entry of its
        // own gets only the shared ones.
        std::vector<std::string> hashes = table_.hashes_for_all_pages;
        if (const auto page = table_.hashes_by_page.find(path);
            page != table_.hashes_by_page.end()) {
            hashes.insert(hashes.end(), page->second.begin(), page->second.end());
        }
        return hashes;
    }

  private:
    WebContentTable table_;
};

}  // namespace

std::unique_ptr<WebContent> make_embedded_web_content(WebContentTable table) {
    return std::make_unique<EmbeddedWebContent>(std::move(table));
}

}  // namespace window_shell
