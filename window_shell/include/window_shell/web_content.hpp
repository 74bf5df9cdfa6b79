#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace window_shell {

class Application;

// The local web content a program ships: pages by path, compressed with Brotli, and the
// content-security hashes for them.
struct WebContentTable {
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> content_by_path;
    std::vector<std::string> hashes_for_all_pages;
    std::map<std::string, std::vector<std::string>, std::less<>> hashes_by_page;
};

// The window shell reaches local content only through these four operations.
class WebContent {
  public:
    virtual ~WebContent() = default;
    virtual void prepare(Application& app) = 0;
    // The page's content, decompressed, or nothing.
    virtual std::optional<std::vector<std::uint8_t>> find_content(std::string_view path) const = 0;
    // Page path and compressed content of every entry.
    virtual std::vector<std::pair<std::string, std::span<const std::uint8_t>>> list_content()
        const = 0;
    // The hashes for all pages, then those of `path`.
    virtual std::vector<std::string> list_security_hashes(std::string_view path) const = 0;
};

// A WebContent served from a table that it owns.
std::unique_ptr<WebContent> make_embedded_web_content(WebContentTable table);

}  // namespace window_shell
