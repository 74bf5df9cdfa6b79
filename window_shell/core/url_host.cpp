// Hosts of URLs: domains (through ICU's UTS #46 processing), IPv4 and IPv6 addresses, opaque
// hosts; and the percent-encoding the parser shares with them.

#include <unicode/uidna.h>

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/url_parser.hpp"

namespace window_shell::url_internal {
namespace {

// Parsing starts at parse_host, which picks one of three paths by the input's shape and returns
// the host as it will be serialized. Bracketed input goes through parse_ipv6 and back out through
// serialize_ipv6. Opaque input is checked for forbidden code points and C0-encoded. Other input is
// percent-decoded and mapped to ASCII, then parsed as IPv4 when its last label is numeric. The
// encode sets are bitmaps built at compile time, each extending a smaller one, and both UTF-8
// helpers share one sequence-length routine with domain_to_ascii's validity check.
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
constexpr char LOWER_HEX_DIGITS[] = "0123456789abcdef";
// Appended by to_valid_utf8 once for each ill-formed run it replaces.
constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// The value of a hexadecimal digit, or -1.
int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// One 256-bit table per encode set: a set bit means the byte is written as %XX.
using ByteSet = std::array<std::uint64_t, 4>;

// Byte c sets bit c % 64 of word c / 64; for example 'A' (65) sets bit 1 of word 1.
constexpr void add(ByteSet& set, unsigned char c) {
    set[c / 64] |= std::uint64_t{1} << (c % 64);
}

constexpr void add_all(ByteSet& set, std::string_view chars) {
    for (char c : chars)
        add(set, static_cast<unsigned char>(c));
}

// Covers 0x00 to 0x1F and 0x7F to 0xFF, so every other set, being built on it, also encodes DEL
// and all non-ASCII bytes.
constexpr ByteSet make_c0_control_set() {
    ByteSet set{};
    for (unsigned c = 0; c <= 0x1F; ++c)
        add(set, static_cast<unsigned char>(c));
    // Every byte of a code point above U+007E is at least 0x80, so the bytes stand for the code
    // points in all sets.
    for (unsigned c = 0x7F; c <= 0xFF; ++c)
        add(set, static_cast<unsigned char>(c));
    return set;
}

// The base set is taken by value, so the constant it came from stays unchanged and each derived
// set is a superset of its base.
constexpr ByteSet extend(ByteSet set, std::string_view chars) {
    add_all(set, chars);
    return set;
}

constexpr ByteSet C0_CONTROL_SET = make_c0_control_set();
constexpr ByteSet FRAGMENT_SET = extend(C0_CONTROL_SET, " \"<>`");
constexpr ByteSet QUERY_SET = extend(C0_CONTROL_SET, " \"#<>");
// Fragment and query extend the C0 set; the others form a chain in which each set contains all
// bytes of the one above it.
constexpr ByteSet SPECIAL_QUERY_SET = extend(QUERY_SET, "'");
constexpr ByteSet PATH_SET = extend(QUERY_SET, "?^`{}");
constexpr ByteSet USERINFO_SET = extend(PATH_SET, "/:;=@[\\]|");
constexpr ByteSet COMPONENT_SET = extend(USERINFO_SET, "$%&+,");
constexpr ByteSet FORM_URLENCODED_SET = extend(COMPONENT_SET, "!'()~");

constexpr const ByteSet& byte_set(PercentEncodeSet set) {
    switch (set) {
        case PercentEncodeSet::c0_control:
            return C0_CONTROL_SET;
        case PercentEncodeSet::fragment:
            return FRAGMENT_SET;
        case PercentEncodeSet::query:
            return QUERY_SET;
        case PercentEncodeSet::special_query:
            return SPECIAL_QUERY_SET;
        case PercentEncodeSet::path:
            return PATH_SET;
        case PercentEncodeSet::userinfo:
            return USERINFO_SET;
        case PercentEncodeSet::component:
            return COMPONENT_SET;
        case PercentEncodeSet::application_x_www_form_urlencoded:
            return FORM_URLENCODED_SET;
    }
    // Reached only for a value outside the listed enumerators.
    return COMPONENT_SET;
}

constexpr bool contains(const ByteSet& set, unsigned char c) {
    return ((set[c / 64] >> (c % 64)) & 1U) != 0;
}

// '%' is absent here, so opaque hosts may keep existing escapes; domains add it through
// is_forbidden_domain_code_point.
bool is_forbidden_host_code_point(char c) {
    switch (c) {
        case '\0':
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

// Adds '%', all C0 controls and DEL; for example "a%b" or a decoded tab fails as a domain.
bool is_forbidden_domain_code_point(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return is_forbidden_host_code_point(c) || byte <= 0x1F || c == '%' || byte == 0x7F;
}

std::unexpected<Error> host_error(std::string_view reason) {
    return make_error("invalid URL: invalid host (" + std::string(reason) + ")");
}

// ---- IPv4 ----

// The value of one part of an IPv4 address in decimal, octal ("0" prefix) or hexadecimal ("0x"
// prefix); values past 2^32 saturate, since any such value fails the address anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    // An empty part, as in "1..2", is not a number, so parse_ipv4 rejects it.
    if (input.empty())
        return std::nullopt;
    unsigned radix = 10;
    // The hex prefix is tested first so "0x10" is not read as octal; a lone "0" keeps radix 10,
    // and a bare "0x" leaves no digits and gives 0.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    constexpr std::uint64_t SATURATED = std::uint64_t{1} << 33;
    std::uint64_t value = 0;
    for (char c : input) {
        const int digit = hex_value(c);
        // Examples: "0x1F" gives 31, "010" gives 8, and "09" fails because 9 is not below radix 8.
        if (digit < 0 || static_cast<unsigned>(digit) >= radix)
            return std::nullopt;
        value = value * radix + static_cast<unsigned>(digit);
        // Capping at 2^33 keeps the multiplication from overflowing on long inputs, and 2^33 still
        // exceeds every limit parse_ipv4 allows, so the result still fails.
        if (value > SATURATED)
            value = SATURATED;
    }
    return value;
}

// Strips one trailing dot and looks only at the last label. "foo.1." gives true, "example.com"
// false (c is no decimal digit), "a.." false (empty label), and "x.0x1F" true through
// parse_ipv4_number.
bool ends_in_a_number(std::string_view input) {
    if (input.empty())
        return false;
    std::string_view rest = input;
    if (rest.back() == '.') {
        rest.remove_suffix(1);
    }
    const auto dot = rest.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? rest : rest.substr(dot + 1);
    if (last.empty())
        return false;
    bool all_digits = true;
    for (char c : last)
        all_digits = all_digits && is_ascii_digit(c);
    if (all_digits)
        return true;
    return parse_ipv4_number(last).has_value();
}

// At most four dot-separated parts; all but the last must fit in a byte, and the last fills the
// remaining bytes.
Result<std::uint32_t> parse_ipv4(std::string_view input) {
    std::array<std::string_view, 4> parts{};
    std::size_t count = 0;
    if (!input.empty() && input.back() == '.')
        input.remove_suffix(1);
    std::size_t start = 0;
    while (true) {
        const auto dot = input.find('.', start);
        // Checked before each store, so a fifth part fails instead of writing past the array.
        if (count == parts.size())
            return host_error("IPv4 address with too many parts");
        // With no dot left, substr(start, npos) takes the rest of the input as the last part.
        parts[count++] = input.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    std::array<std::uint64_t, 4> numbers{};
    for (std::size_t i = 0; i < count; ++i) {
        const auto number = parse_ipv4_number(parts[i]);
        if (!number)
            return host_error("IPv4 address with a part that is not a number");
        numbers[i] = *number;
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255)
            return host_error("IPv4 address with a part over 255");
    }
    // One part may use 32 bits, four parts only 8. For "192.168.1" count is 3, the limit is 2^16,
    // and the result is 192<<24 + 168<<16 + 1, printed as 192.168.0.1.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
    if (numbers[count - 1] >= limit)
        return host_error("IPv4 address out of range");
    std::uint64_t address = numbers[count - 1];
    for (std::size_t i = 0; i + 1 < count; ++i)
        address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFFU);
        if (shift != 0)
            out += '.';
    }
    return out;
}

// ---- IPv6 ----

using Ipv6Address = std::array<std::uint16_t, 8>;

// Returns eight 16-bit pieces. compress records the piece index where "::" stood, and pieces
// parsed after it are moved to the end.
std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
    Ipv6Address address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    const auto at = [&](std::size_t i) -> int {
        return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
    };
    // A leading colon must be part of "::"; piece 0 stays zero and parsing continues at piece 1.
    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':')
            return std::nullopt;
        pointer += 2;
        compress = ++piece_index;
    }
    while (at(pointer) != -1) {
        if (piece_index == 8)
            return std::nullopt;
        // After a piece its trailing colon is consumed below, so a colon here is the second half
        // of "::"; a second "::" fails.
        if (at(pointer) == ':') {
            if (compress)
                return std::nullopt;
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four hex digits are read; a fifth leaves a digit that is neither ':' nor the
        // end, which fails below.
        while (length < 4 && pointer < input.size() && hex_value(input[pointer]) >= 0) {
            value = value * 0x10 + static_cast<unsigned>(hex_value(input[pointer]));
            ++pointer;
            ++length;
        }
        // A dot means an embedded IPv4 tail. The hex digits just read are rewound and reread as
        // decimal, and the tail needs two free pieces, so it may start no later than piece 6.
        if (at(pointer) == '.') {
            if (length == 0)
                return std::nullopt;
            pointer -= length;
            if (piece_index > 6)
                return std::nullopt;
            int numbers_seen = 0;
            while (at(pointer) != -1) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4) {
                        ++pointer;
                    } else {
                        return std::nullopt;
                    }
                }
                if (pointer >= input.size() || !is_ascii_digit(input[pointer]))
                    return std::nullopt;
                while (pointer < input.size() && is_ascii_digit(input[pointer])) {
                    const auto number = static_cast<unsigned>(input[pointer] - '0');
                    // A number that starts with 0 may not have more digits, so "01" fails while
                    // "0" is allowed.
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return std::nullopt;
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255)
                        return std::nullopt;
                    ++pointer;
                }
                address[piece_index] =
                    static_cast<std::uint16_t>(address[piece_index] * 0x100U + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return std::nullopt;
            // The tail must end the input, so the outer loop stops here.
            break;
        }
        if (at(pointer) == ':') {
            ++pointer;
            // A single trailing colon, as in "1:2:", fails.
            if (at(pointer) == -1)
                return std::nullopt;
        } else if (at(pointer) != -1) {
            return std::nullopt;
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    if (compress) {
        // Example "1::2": pieces are [1,2,0,...], compress is 1 and piece_index 2, so one swap
        // moves 2 into piece 7, giving 1 followed by six zeros and then 2.
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
    // The first longest run of two or more zero pieces is written as "::".
    std::optional<std::size_t> compress;
    // Starting at 1 with a strict comparison means only runs of two or more count and the first of
    // equal runs wins.
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < address.size();) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < address.size() && address[end] == 0)
            ++end;
        if (end - i > best_length) {
            best_length = end - i;
            compress = i;
        }
        i = end;
    }
    std::string out;
    bool ignore_zero = false;
    // Example [1,0,0,2,0,0,0,3]: the run at piece 4 is longer, giving "1:0:0:2::3". A run at the
    // end gives a trailing "::", as in "1::".
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (ignore_zero && address[i] == 0)
            continue;
        ignore_zero = false;
        if (compress == i) {
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        bool leading = true;
        const unsigned piece = address[i];
        // Leading zero digits are dropped, but the last digit is always written, so a zero piece
        // prints as "0".
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (piece >> static_cast<unsigned>(shift)) & 0xFU;
            if (leading && digit == 0 && shift != 0)
                continue;
            leading = false;
            out += LOWER_HEX_DIGITS[digit];
        }
        if (i != 7)
            out += ':';
    }
    return out;
}

// ---- domains ----

struct IdnaCloser {
    // Lets unique_ptr release the ICU object with uidna_close.
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// The processing the URL Standard asks for: no hyphen or length checks, no STD3 rules,
// nontransitional, with the bidi and joiner checks. ICU documents the instance as safe to use
// from several threads at once.
const UIDNA* uts46() {
    // A function-local static is initialized once, even under concurrent first calls. If opening
    // fails it holds null, so every later non-ASCII domain reports the error at 425.
    static const std::unique_ptr<UIDNA, IdnaCloser> instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* idna =
            uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                            &status);
        return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? idna : nullptr);
    }();
    return instance.get();
}

// Errors ICU reports for checks the URL Standard turns off (CheckHyphens, VerifyDnsLength).
constexpr std::uint32_t IGNORED_IDNA_ERRORS =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// An ASCII domain is only lowercased: ASCII labels, "xn--" ones included, pass unvalidated (as
// they do in browsers), so only a domain with other code points goes through UTS #46.
bool needs_idna(std::string_view domain) {
    for (char c : domain) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    }
    return false;
}

// After either path, the ASCII result must be non-empty and free of forbidden domain code points.
Result<std::string> domain_to_ascii(std::string_view domain) {
    std::string result;
    if (!needs_idna(domain)) {
        result.assign(domain);
        for (char& c : result)
            c = ascii_lower(c);
    } else {
        // A U+FFFD from undecodable bytes is disallowed, so such a domain fails either way.
        if (!is_valid_utf8(domain))
            return host_error("not UTF-8");
        const UIDNA* idna = uts46();
        if (idna == nullptr)
            return host_error("international domain names are unavailable");
        // Bounds the size before it is narrowed to the int32 length ICU takes.
        if (domain.size() > INT32_MAX / 4)
            return host_error("domain too long");
        const auto length = static_cast<std::int32_t>(domain.size());
        std::int32_t capacity = length * 4 + 64;
        for (int attempt = 0; attempt < 2; ++attempt) {
            result.assign(static_cast<std::size_t>(capacity), '\0');
            UIDNAInfo info = UIDNA_INFO_INITIALIZER;
            UErrorCode status = U_ZERO_ERROR;
            const std::int32_t written = uidna_nameToASCII_UTF8(
                idna, domain.data(), length, result.data(), capacity, &info, &status);
            // On a first overflow ICU returns the length it needs, so the second attempt sizes the
            // buffer exactly; a second failure is reported at 441.
            if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
                capacity = written;
                continue;
            }
            if (U_FAILURE(status))
                return host_error("domain to ASCII failed");
            if ((info.errors & ~IGNORED_IDNA_ERRORS) != 0)
                return host_error("invalid domain");
            result.resize(static_cast<std::size_t>(written));
            break;
        }
    }
    // A host that decodes to nothing, such as empty input, fails here.
    if (result.empty())
        return host_error("empty domain");
    // Checked on the ASCII form, so "a%20b", decoded to "a b" by parse_host, fails on the space.
    for (char c : result) {
        if (is_forbidden_domain_code_point(c))
            return host_error("forbidden code point");
    }
    return result;
}

// Not percent-decoded. Forbidden points fail, while other controls and non-ASCII bytes are
// escaped, and existing "%XX" sequences pass through unchanged.
Result<std::string> parse_opaque_host(std::string_view input) {
    for (char c : input) {
        if (is_forbidden_host_code_point(c))
            return host_error("forbidden code point");
    }
    std::string out;
    percent_encode_append(out, input, PercentEncodeSet::c0_control);
    return out;
}

}  // namespace

// Copies each run of bytes outside the set in one append and writes each byte in the set as '%'
// plus two uppercase hex digits; a space under the fragment set becomes "%20".
void percent_encode_append(std::string& out, std::string_view input, PercentEncodeSet set) {
    const ByteSet& bytes = byte_set(set);
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        const auto c = static_cast<unsigned char>(input[i]);
        if (!contains(bytes, c))
            continue;
        out.append(input, run_start, i - run_start);
        out += '%';
        out += HEX_DIGITS[c >> 4];
        out += HEX_DIGITS[c & 0xF];
        run_start = i + 1;
    }
    out.append(input, run_start, input.size() - run_start);
}

// A '%' not followed by two hex digits is kept literally. "%41%zz%4" becomes "A%zz%4", and the
// output may hold any byte, including invalid UTF-8.
std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    std::size_t done = 0;
    for (auto percent = input.find('%'); percent != std::string_view::npos;
         percent = input.find('%', percent + 1)) {
        // Fewer than two characters follow, and any later '%' would be nearer the end, so the
        // search can stop.
        if (percent + 2 >= input.size())
            break;
        const int high = hex_value(input[percent + 1]);
        const int low = hex_value(input[percent + 2]);
        if (high < 0 || low < 0)
            continue;
        out.append(input, done, percent - done);
        out += static_cast<char>(high * 16 + low);
        done = percent + 3;
        // The search resumes after the consumed triple, so decoding runs once: "%2541" gives
        // "%41", not "A".
        percent += 2;
    }
    out.append(input, done, input.size() - done);
    return out;
}

namespace {

// Length of the UTF-8 sequence at `i`, or 0 with `*bad_length` set to the bytes a decoder
// replaces by one U+FFFD.
std::size_t utf8_sequence_length(std::string_view input, std::size_t i, std::size_t* bad_length) {
    const auto lead = static_cast<unsigned char>(input[i]);
    if (lead < 0x80)
        return 1;
    std::size_t needed = 0;
    unsigned lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        if (lead == 0xE0)
            lower = 0xA0;
        if (lead == 0xED)
            upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        if (lead == 0xF0)
            lower = 0x90;
        if (lead == 0xF4)
            upper = 0x8F;
    } else {
        *bad_length = 1;
        return 0;
    }
    std::size_t seen = 0;
    std::size_t j = i + 1;
    while (seen < needed && j < input.size()) {
        const auto byte = static_cast<unsigned char>(input[j]);
        if (byte < lower || byte > upper)
            break;
        lower = 0x80;
        upper = 0xBF;
        ++j;
        ++seen;
    }
    if (seen == needed)
        return needed + 1;
    // The byte that broke the sequence starts the next one.
    *bad_length = j - i;
    return 0;
}

}  // namespace

// Empty input counts as valid.
bool is_valid_utf8(std::string_view input) {
    std::size_t i = 0;
    while (i < input.size()) {
        std::size_t bad = 0;
        const std::size_t length = utf8_sequence_length(input, i, &bad);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

// Each ill-formed run found by utf8_sequence_length becomes one replacement character, and
// well-formed sequences are copied unchanged.
std::string to_valid_utf8(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    std::size_t i = 0;
    while (i < input.size()) {
        std::size_t bad = 0;
        const std::size_t length = utf8_sequence_length(input, i, &bad);
        if (length == 0) {
            out += REPLACEMENT_CHARACTER;
            i += bad;
        } else {
            out.append(input, i, length);
            i += length;
        }
    }
    return out;
}

Result<std::string> parse_host(std::string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        // "[" alone or a missing closing bracket fails; "[]" reaches parse_ipv6 with no pieces and
        // fails there.
        if (input.size() < 2 || input.back() != ']')
            return host_error("unclosed IPv6 address");
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address)
            return host_error("invalid IPv6 address");
        std::string host = "[";
        host += serialize_ipv6(*address);
        host += ']';
        return host;
    }
    // Opaque hosts skip decoding, IDNA and the IPv4 check.
    if (is_opaque)
        return parse_opaque_host(input);
    // Decoding comes first, so "%41" becomes "A" and then "a"; the IPv4 check then reads the ASCII
    // form.
    auto ascii = domain_to_ascii(percent_decode(input));
    if (!ascii)
        return ascii;
    // A numeric last label commits the host to IPv4: "foo.09" and "1.2.3.4.5" fail instead of
    // staying domains.
    if (ends_in_a_number(*ascii)) {
        const auto address = parse_ipv4(*ascii);
        if (!address)
            return std::unexpected(address.error());
        return serialize_ipv4(*address);
    }
    return ascii;
}

}  // namespace window_shell::url_internal
