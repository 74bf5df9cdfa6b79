#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "window_shell/error.hpp"

namespace window_shell {

// The components a URL object's setters replace.
enum class UrlComponent {
    protocol,
    username,
    password,
    host,
    hostname,
    port,
    pathname,
    search,
    hash,
};

// A URL parsed by the WHATWG URL Standard's basic URL parser. Values are immutable; getters give
// the standard's component serializations (as the web platform's URL object names them). Input
// text is UTF-8; bytes that do not form UTF-8 are read as U+FFFD, as a UTF-8 decoder reads them.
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
    std::string_view search() const;  // "" or "?" followed by the query
    std::string_view hash() const;    // "" or "#" followed by the fragment
    bool has_host() const;
    bool has_opaque_path() const;
    bool is_special() const;
    // The serialization of the URL's origin ("null" for an opaque origin).
    std::string origin() const;

    // A copy with one component replaced as the URL object's setter of that name replaces it. A
    // value the setter ignores or refuses leaves the copy equal to this URL (or, where the setter
    // changes part of the URL before it meets the fault, as far as the setter got). Replacing the
    // whole URL is `parse_url`.
    Url with_component(UrlComponent component, std::string_view value) const;

    friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

  private:
    friend struct UrlAccess;
    std::string href_;
    // Offsets into href_, filled when the URL is serialized. An absent component is an empty
    // range at the place it would take.
    std::size_t scheme_end_ = 0;  // the ':' after the scheme
    std::size_t username_start_ = 0, username_end_ = 0;
    std::size_t password_start_ = 0, password_end_ = 0;
    std::size_t host_start_ = 0, host_end_ = 0;
    std::size_t port_start_ = 0, port_end_ = 0;      // the digits, after ':'
    std::size_t path_start_ = 0, path_end_ = 0;      // after a "/." that keeps a path off the host
    std::size_t search_start_ = 0, search_end_ = 0;  // from '?', when there is a query
    std::size_t hash_start_ = 0;                     // from '#', when there is a fragment
    std::optional<std::uint16_t> port_number_;
    bool has_host_ = false;
    bool has_query_ = false;
    bool has_fragment_ = false;
    bool opaque_path_ = false;
    bool special_ = false;
};

// Parses `input` against an optional base URL. The error's message names the failure.
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);
Result<Url> parse_url(std::string_view input, std::string_view base);

}  // namespace window_shell
