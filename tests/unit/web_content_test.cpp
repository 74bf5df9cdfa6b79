// Local web content served from an embedded table: entries are stored compressed and given out
// decompressed.

#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <window_shell/web_content.hpp>

namespace {

// Copies each character as one byte, so expected texts compare directly with the byte vectors
// find_content returns.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// One-shot Brotli compression. The buffer starts at the encoder's worst-case bound, so the call
// cannot run out of room, and size is passed in as capacity and comes back as the length written.
// A failed encode marks the test failed but still returns the trimmed buffer.
std::vector<std::uint8_t> compress(std::string_view text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
    std::size_t size = out.size();
    const bool ok = BrotliEncoderCompress(
        BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
    EXPECT_TRUE(ok);
    out.resize(size);
    return out;
}

// A page that compresses to a small fraction of its size, so the output buffer must grow many
// times past its first capacity.
std::string repetitive_page() {
    std::string page = "<!doctype html><title>Dovrel</title>";
    // Each row is twelve characters and there are only ten distinct rows, so the page is about
    // 240,000 bytes of highly repetitive text.
    for (int i = 0; i < 20000; ++i) {
        page += "<p>row " + std::to_string(i % 10) + "</p>";
    }
    return page;
}

// With nothing in the table, every lookup misses, whether the path is a file name, empty or a bare
// slash, and listing returns no entries.
TEST(EmbeddedWebContent, EmptyTableAnswersNothing) {
    const auto content = window_shell::make_embedded_web_content({});
    for (const std::string_view path : {"index.html", "", "/"}) {
        EXPECT_FALSE(content->find_content(path)) << path;
        EXPECT_TRUE(content->list_security_hashes(path).empty()) << path;
    }
    EXPECT_TRUE(content->list_content().empty());
}

TEST(EmbeddedWebContent, FindsAndDecompressesEntries) {
    const std::string page = repetitive_page();
    window_shell::WebContentTable table;
    table.content_by_path.emplace("index.html", compress(page));
    table.content_by_path.emplace("tiny.txt", compress("a"));
    // Compressing an empty text gives a valid stream that decodes to zero bytes, unlike the
    // zero-length entry in the broken-entries test, which must fail.
    table.content_by_path.emplace("empty.txt", compress(""));
    const std::size_t compressed_size = table.content_by_path.at("index.html").size();
    // With a page of about 240,000 bytes, the compressed form must be under about 4,800 bytes. The
    // assert stops the test if compression is weaker than that, since the output-growth path would
    // then go untested.
    ASSERT_LT(compressed_size * 50, page.size());
    const auto content = window_shell::make_embedded_web_content(std::move(table));

    EXPECT_EQ(content->find_content("index.html"), bytes_of(page));
    EXPECT_EQ(content->find_content("tiny.txt"), bytes_of("a"));
    EXPECT_EQ(content->find_content("empty.txt"), bytes_of(""));
    // Paths must match exactly: no prefix matching and no stripping of a leading slash.
    EXPECT_FALSE(content->find_content("index.htm"));
    EXPECT_FALSE(content->find_content("/index.html"));

    // Entries come back ordered by path (empty, index, tiny) rather than in insertion order, and
    // they hold the stored compressed bytes, as the size check against compressed_size shows.
    const auto listed = content->list_content();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].first, "empty.txt");
    EXPECT_EQ(listed[1].first, "index.html");
    EXPECT_EQ(listed[1].second.size(), compressed_size);
    EXPECT_EQ(listed[2].first, "tiny.txt");
}

TEST(EmbeddedWebContent, BrokenEntriesAnswerNothing) {
    const std::vector<std::uint8_t> whole = compress(repetitive_page());
    window_shell::WebContentTable table;
    // Ten bytes from the start of a valid stream: decoding must not hand back the partial output.
    table.content_by_path.emplace("truncated", std::vector(whole.begin(), whole.begin() + 10));
    table.content_by_path.emplace("garbage", bytes_of("this is not brotli at all"));
    // Zero bytes are not a Brotli stream at all, even though an encoded empty text decodes fine.
    table.content_by_path.emplace("nothing", std::vector<std::uint8_t>{});
    const auto content = window_shell::make_embedded_web_content(std::move(table));

    EXPECT_FALSE(content->find_content("truncated"));
    EXPECT_FALSE(content->find_content("garbage"));
    EXPECT_FALSE(content->find_content("nothing"));
}

// Table-wide hashes are listed ahead of a page's own, each group in stored order; a page with no
// entry of its own gets only the table-wide ones.
TEST(EmbeddedWebContent, HashesForAllPagesComeFirst) {
    window_shell::WebContentTable table;
    table.hashes_for_all_pages = {"'sha256-all'"};
    table.hashes_by_page.emplace("index.html",
                                 std::vector<std::string>{"'sha256-a'", "'sha256-b'"});
    const auto content = window_shell::make_embedded_web_content(std::move(table));

    EXPECT_EQ(content->list_security_hashes("index.html"),
              (std::vector<std::string>{"'sha256-all'", "'sha256-a'", "'sha256-b'"}));
    EXPECT_EQ(content->list_security_hashes("other.html"),
              std::vector<std::string>{"'sha256-all'"});
}

}  // namespace
