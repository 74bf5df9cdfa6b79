#include "window_shell/semver.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace window_shell {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) {
    return std::ranges::all_of(text, is_digit);
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    out += text;
    out += '"';
    return out;
}

std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// An empty text means the component is fine; otherwise it says what is wrong with it.
std::string check_core_number(std::string_view name, std::string_view digits) {
    if (digits.empty()) {
        return "the " + std::string(name) + " version is empty";
    }
    if (!all_digits(digits)) {
        return "the " + std::string(name) + " version " + quoted(digits) +
               " is not a decimal number";
    }
    if (digits.size() > 1 && digits.front() == '0') {
        return "the " + std::string(name) + " version " + quoted(digits) + " has a leading zero";
    }
    return {};
}

// Pre-release numbers are compared numerically, so "01" would be ambiguous there; build metadata
// is opaque and may hold any digit string.
enum class LeadingZeros { Allowed, RefusedInNumbers };

std::string check_identifiers(std::string_view what, std::string_view section,
                              std::vector<std::string>& out, LeadingZeros leading_zeros) {
    const std::vector<std::string_view> parts = split_dots(section);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        if (part.empty()) {
            return std::string(what) + " identifier " + std::to_string(i + 1) + " is empty";
        }
        if (!std::ranges::all_of(part, is_identifier_char)) {
            return std::string(what) + " identifier " + quoted(part) +
                   " holds a character other than ASCII letters, digits and hyphens";
        }
        if (leading_zeros == LeadingZeros::RefusedInNumbers && part.size() > 1 &&
            part.front() == '0' && all_digits(part)) {
            return std::string("numeric ") + std::string(what) + " identifier " + quoted(part) +
                   " has a leading zero";
        }
        out.emplace_back(part);
    }
    return {};
}

// Decimal digit strings without leading zeros: the longer one is larger, equal lengths compare
// digit by digit. Works for numbers of any size.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return a.size() <=> b.size();
    }
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool a_numeric = all_digits(a);
    const bool b_numeric = all_digits(b);
    if (a_numeric && b_numeric) {
        return compare_numeric(a, b);
    }
    if (a_numeric != b_numeric) {
        // Numeric identifiers always have lower precedence than alphanumeric ones.
        return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    // ASCII sort order: a plain byte comparison.
    return a.compare(b) <=> 0;
}

}  // namespace

Result<SemanticVersion> SemanticVersion::parse(std::string_view text) {
    const auto fail = [&](const std::string& reason) {
        return make_error("invalid semantic version " + quoted(text) + ": " + reason);
    };
    if (text.empty()) {
        return fail("the text is empty");
    }

    // Build metadata runs from the first '+' to the end. The core holds no hyphen, so the first
    // hyphen before the build starts the pre-release. Parts are checked left to right, so the
    // error names the first problem a reader meets.
    const std::size_t plus = text.find('+');
    const std::string_view before_build = text.substr(0, plus);
    const std::size_t hyphen = before_build.find('-');
    const std::string_view core_text = before_build.substr(0, hyphen);

    const std::vector<std::string_view> core = split_dots(core_text);
    if (core.size() != 3) {
        return fail("expected three numbers major.minor.patch, found " +
                    std::to_string(core.size()) + " dot-separated part" +
                    (core.size() == 1 ? "" : "s") + " before any pre-release or build");
    }
    static constexpr std::string_view NAMES[] = {"major", "minor", "patch"};
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::string reason = check_core_number(NAMES[i], core[i]); !reason.empty()) {
            return fail(reason);
        }
    }

    SemanticVersion version;
    if (hyphen != std::string_view::npos) {
        const std::string_view pre_release = before_build.substr(hyphen + 1);
        if (pre_release.empty()) {
            return fail("the pre-release after '-' is empty");
        }
        if (std::string reason = check_identifiers("pre-release", pre_release, version.pre_release_,
                                                   LeadingZeros::RefusedInNumbers);
            !reason.empty()) {
            return fail(reason);
        }
    }
    if (plus != std::string_view::npos) {
        const std::string_view build = text.substr(plus + 1);
        if (build.empty()) {
            return fail("the build metadata after '+' is empty");
        }
        if (build.find('+') != std::string_view::npos) {
            return fail("the build metadata holds a second '+'");
        }
        if (std::string reason =
                check_identifiers("build metadata", build, version.build_, LeadingZeros::Allowed);
            !reason.empty()) {
            return fail(reason);
        }
    }
    version.major_ = std::string(core[0]);
    version.minor_ = std::string(core[1]);
    version.patch_ = std::string(core[2]);
    return version;
}

std::string SemanticVersion::to_string() const {
    std::string out = major_ + '.' + minor_ + '.' + patch_;
    for (std::size_t i = 0; i < pre_release_.size(); ++i) {
        out += i == 0 ? '-' : '.';
        out += pre_release_[i];
    }
    for (std::size_t i = 0; i < build_.size(); ++i) {
        out += i == 0 ? '+' : '.';
        out += build_[i];
    }
    return out;
}

std::strong_ordering SemanticVersion::compare_precedence(const SemanticVersion& other) const {
    for (const auto member :
         {&SemanticVersion::major_, &SemanticVersion::minor_, &SemanticVersion::patch_}) {
        if (const auto order = compare_numeric(this->*member, other.*member); order != 0) {
            return order;
        }
    }
    // A release ranks above every pre-release of the same core version.
    if (pre_release_.empty() != other.pre_release_.empty()) {
        return pre_release_.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    const std::size_t common = std::min(pre_release_.size(), other.pre_release_.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (const auto order = compare_identifier(pre_release_[i], other.pre_release_[i]);
            order != 0) {
            return order;
        }
    }
    // Equal up to the shorter list: the larger set of fields has the higher precedence.
    return pre_release_.size() <=> other.pre_release_.size();
}

}  // namespace window_shell
