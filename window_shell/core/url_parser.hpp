#pragma once

// The URL Standard's internals, for the URL Pattern code that canonicalizes components by running
// the basic URL parser with a state override. Not part of the public API.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "window_shell/error.hpp"
#include "window_shell/url.hpp"

namespace window_shell::url_internal {

// A URL record as the standard defines it.
struct UrlRecord {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host;  // serialized host; absent is "null"
    std::optional<std::uint16_t> port;
    // An opaque path (a string) or a list of path segments.
    std::variant<std::string, std::vector<std::string>> path = std::vector<std::string>{};
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

enum class ParserState {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    hostname,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

// The basic URL parser. Without a state override it parses `input` against `base` into a fresh
// record. With one, it modifies `*url` in place as the standard's setters do; the result is false
// when the standard says to return failure or to return early without change (it is never an
// error value; what a failing run changed before the failure stays, as with the setters). Input
// bytes that are not UTF-8 are read as U+FFFD, for both.
Result<UrlRecord> basic_parse(std::string_view input, const UrlRecord* base);
Result<bool> basic_parse_with_override(std::string_view input, UrlRecord& url,
                                       ParserState state_override);

std::string serialize(const UrlRecord& url, bool exclude_fragment = false);
std::string serialize_path(const UrlRecord& url);
bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

// The host parser; the serialized host on success.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

enum class PercentEncodeSet {
    c0_control,
    fragment,
    query,
    special_query,
    path,
    userinfo,
    component,
    application_x_www_form_urlencoded,
};
void percent_encode_append(std::string& out, std::string_view input, PercentEncodeSet set);
std::string percent_decode(std::string_view input);

// Text as a UTF-8 decoder reads it: each maximal byte sequence that is not UTF-8 becomes U+FFFD.
// The parser applies it to its input, so every string in a record is UTF-8.
std::string to_valid_utf8(std::string_view input);
bool is_valid_utf8(std::string_view input);

// Builds the public value from a record.
Url to_url(const UrlRecord& record);
UrlRecord to_record(const Url& url);

}  // namespace window_shell::url_internal
