#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "window_shell/error.hpp"

namespace window_shell {

// A URL parsed by the WHATWG URL Standard's basic URL parser. Values are immutable; getters give
// the standard's component serializations (as the web platform's URL object names them).
class Url {
public:
    // The serialized URL.
    const std::string& href() const { return href_; }
    std::string_view protocol() const;  // scheme followed by ":"
    std::string_view scheme() const;
    std::string_view username() const;
    std::string_view password() const;
    std::string_view host() const;      // hostname, with ":port" when a port is present
    std::string_view hostname() const;  // serialized host, or empty
    std::string_view port() const;      // decimal, or empty
    std::string_view pathname() const;
    std::string_view search() const;    // "" or "?" followed by the query
    std::string_view hash() const;      // "" or "#" followed by the fragment
    bool has_host() const;
    bool has_opaque_path() const;
    bool is_special() const;
    // The serialization of the URL's origin ("null" for an opaque origin).
    std::string origin() const;

    friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

private:
    friend struct UrlAccess;
    std::string href_;
    // Offsets into href_, filled by the parser.
    std::uint32_t scheme_end_ = 0;
    std::uint32_t username_start_ = 0, username_end_ = 0;
    std::uint32_t password_start_ = 0, password_end_ = 0;
    std::uint32_t host_start_ = 0, host_end_ = 0;
    std::uint32_t port_start_ = 0, port_end_ = 0;
    std::uint32_t path_start_ = 0, path_end_ = 0;
    std::uint32_t search_start_ = 0, search_end_ = 0;
    std::uint32_t hash_start_ = 0;
    bool has_host_ = false;
    bool opaque_path_ = false;
    bool special_ = false;
};

// Parses `input` against an optional base URL. The error's message names the failure.
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);
Result<Url> parse_url(std::string_view input, std::string_view base);

}  // namespace window_shell
