// ECMAScript regular expressions ("v" flag, optionally "i") checked and rewritten for PCRE2, and
// the compiled form with bounded matching.

#define PCRE2_CODE_UNIT_WIDTH 8
#include "core/url_pattern_regexp.hpp"

#include <pcre2.h>
#include <unicode/uchar.h>
#include <unicode/uset.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/url_pattern_internal.hpp"

namespace window_shell::url_pattern_internal {

namespace {

// Translates an ECMAScript regular expression written with the "v" flag's syntax into a PCRE2
// pattern, then compiles and runs that pattern with bounded resources. translate_regexp runs a
// recursive-descent Translator twice over the same source. The first pass validates the source and
// records group names and the capture count. The second pass receives those through take_groups,
// resolves backreferences, and produces the output that is kept. Character classes are computed as
// CodePointSet and ClassValue values, with ICU supplying properties and case folding, and are
// emitted as explicit PCRE2 classes or alternations. Regexp::compile compiles the translation in
// UTF mode, attaches limits, a per-thread JIT stack and a callout that rejects empty iterations,
// and run reuses one match data block per thread.
constexpr char32_t MAX_CODE_POINT = 0x10FFFF;
// Groups and classes nest at most this deep: the parser recurses per level, and PCRE2 has its
// own nesting limit beyond it.
constexpr int MAX_NESTING = 64;
// PCRE2's largest repeat count; ECMAScript has none, but nobody writes more.
constexpr std::uint64_t MAX_REPEAT = 65535;
// Callout numbers run to 255; groups numbered beyond keep PCRE2's empty-iteration rule.
constexpr std::size_t MAX_CHECKED_CAPTURE = 255;

// Matching limits: far above what matching a URL against a sane pattern needs (a few steps per
// subject byte), low enough that a pathological pattern or subject ends in bounded time.
constexpr std::uint32_t MATCH_LIMIT = 20'000'000;
constexpr std::uint32_t DEPTH_LIMIT = 1'000'000;
// pcre2_set_heap_limit counts kibibytes, so this allows 64 MiB of interpreter backtracking memory.
constexpr std::uint32_t HEAP_LIMIT_KIB = 64 * 1024;
// Each thread's JIT stack starts at 64 KiB and may grow to 4 MiB; a match that needs more fails
// with PCRE2_ERROR_JIT_STACKLIMIT, and run then retries it in the interpreter.
constexpr std::size_t JIT_STACK_START = 64 * 1024;
constexpr std::size_t JIT_STACK_MAX = 4 * 1024 * 1024;

// Both bounds are inclusive; a single code point c is {c, c}.
struct Interval {
    char32_t lo;
    char32_t hi;
};

// A set of code points as sorted, disjoint, non-adjacent intervals.
class CodePointSet {
  public:
    CodePointSet() = default;
    // Assumes lo <= hi. One interval is already sorted, so normalized_ keeps its default of true.
    static CodePointSet range(char32_t lo, char32_t hi) {
        CodePointSet set;
        set.intervals_.push_back({lo, hi});
        return set;
    }
    static CodePointSet all() { return range(0, MAX_CODE_POINT); }

    // Appends without merging and defers sorting to the next read, so building a set from many
    // additions costs one sort instead of one per addition.
    void add(char32_t lo, char32_t hi) {
        intervals_.push_back({lo, hi});
        normalized_ = false;
    }
    void add(char32_t c) { add(c, c); }
    // Concatenates the raw lists. Overlaps between the two sets are resolved by the next
    // normalize.
    void add(const CodePointSet& other) {
        intervals_.insert(intervals_.end(), other.intervals_.begin(), other.intervals_.end());
        normalized_ = false;
    }

    // Every reader goes through here, so the first read after any add sorts and merges the mutable
    // storage, even on a const object.
    const std::vector<Interval>& intervals() const {
        normalize();
        return intervals_;
    }
    // Reads the raw list without normalizing, which gives the same answer: merging never turns a
    // non-empty list into an empty one.
    bool empty() const { return intervals_.empty(); }
    // upper_bound finds the first interval starting above c, so only the interval before it can
    // hold c. For {[0x30,0x39],[0x41,0x5A]} and c = 0x35, that is [0x30,0x39], whose hi 0x39 >=
    // 0x35.
    bool contains(char32_t c) const {
        const auto& list = intervals();
        auto it = std::upper_bound(list.begin(), list.end(), c,
                                   [](char32_t value, const Interval& i) { return value < i.lo; });
        return it != list.begin() && std::prev(it)->hi >= c;
    }

    // Two-pointer walk that always advances whichever interval ends first. Each piece lies inside
    // one interval of each normalized input, so the pieces come out sorted, disjoint and
    // non-adjacent without normalizing. Example: {[0,10]} with {[5,7],[9,20]} gives [5,7]; since
    // 10 > 7, j advances and [9,10] follows; since 10 < 20, i advances and the loop ends.
    CodePointSet intersect(const CodePointSet& other) const {
        CodePointSet result;
        const auto& a = intervals();
        const auto& b = other.intervals();
        std::size_t i = 0;
        std::size_t j = 0;
        while (i < a.size() && j < b.size()) {
            const char32_t lo = std::max(a[i].lo, b[j].lo);
            const char32_t hi = std::min(a[i].hi, b[j].hi);
            if (lo <= hi) {
                result.intervals_.push_back({lo, hi});
            }
            if (a[i].hi < b[j].hi) {
                ++i;
            } else {
                ++j;
            }
        }
        return result;
    }

    // Everything in universe that is not in this set. Callers use it for negation under
    // ignore-case, where the universe is only self-folding code points.
    CodePointSet complement_within(const CodePointSet& universe) const {
        return universe.subtract(*this);
    }

    // Walks b once across all intervals of this set. j only skips intervals that end before the
    // current lo, so a b interval spanning two of ours is seen by both. Example: {[0,20]} minus
    // {[5,7],[10,30]} emits [0,4], moves lo to 8, emits [8,9], then stops because 30 >= 20. The
    // result is {[0,4],[8,9]}.
    CodePointSet subtract(const CodePointSet& other) const {
        CodePointSet result;
        const auto& b = other.intervals();
        std::size_t j = 0;
        for (const Interval& interval : intervals()) {
            char32_t lo = interval.lo;
            const char32_t hi = interval.hi;
            while (j < b.size() && b[j].hi < lo) {
                ++j;
            }
            std::size_t k = j;
            bool finished = false;
            while (k < b.size() && b[k].lo <= hi) {
                // Only a gap before b[k] yields a piece; a b interval starting at or before lo
                // eats the front of what remains.
                if (b[k].lo > lo) {
                    result.intervals_.push_back({lo, b[k].lo - 1});
                }
                // b[k] covers the rest of this interval, so nothing is left to emit after it.
                if (b[k].hi >= hi) {
                    finished = true;
                    break;
                }
                lo = b[k].hi + 1;
                ++k;
            }
            // A tail remains after the last overlapping b interval, or the whole interval when
            // nothing overlapped.
            if (!finished) {
                result.intervals_.push_back({lo, hi});
            }
        }
        return result;
    }

  private:
    // Sorts by lo, then merges intervals that overlap or merely touch (lo <= previous hi + 1). For
    // example, [5,9] and [10,12] become [5,12], which keeps the list non-adjacent as intersect and
    // subtract assume.
    void normalize() const {
        if (normalized_) {
            return;
        }
        std::sort(intervals_.begin(), intervals_.end(),
                  [](const Interval& a, const Interval& b) { return a.lo < b.lo; });
        std::vector<Interval> merged;
        for (const Interval& interval : intervals_) {
            if (!merged.empty() && interval.lo <= merged.back().hi + 1) {
                merged.back().hi = std::max(merged.back().hi, interval.hi);
            } else {
                merged.push_back(interval);
            }
        }
        intervals_ = std::move(merged);
        normalized_ = true;
    }

    // Mutable so that const readers can normalize lazily. normalized_ starts true because an empty
    // list is trivially normalized.
    mutable std::vector<Interval> intervals_;
    mutable bool normalized_ = true;
};

// Code points whose simple case folding differs from themselves, with their foldings. Built once:
// ignoring case folds every class operand before set operations, as the "v" flag requires.
struct CaseFolding {
    // Built once from all 0x110000 code points, which makes the first use of case folding
    // noticeably expensive.
    CodePointSet changing;
    std::map<char32_t, char32_t> folded;
    // Complements under ignore-case are taken within this set, so that they contain only folded
    // representatives.
    CodePointSet folded_universe;  // every code point that is its own folding

    CaseFolding() {
        for (char32_t c = 0; c <= MAX_CODE_POINT; ++c) {
            const auto f =
                static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
            if (f != c) {
                changing.add(c);
                folded.emplace(c, f);
            }
        }
        folded_universe = CodePointSet::all().subtract(changing);
    }
};

// Function-local static: built on the first call and shared afterwards, with concurrent first
// calls initializing it once, as the language guarantees.
const CaseFolding& case_folding() {
    static const CaseFolding folding;
    return folding;
}

// Code points missing from the map fold to themselves.
char32_t fold_code_point(char32_t c) {
    const auto& folding = case_folding();
    auto it = folding.folded.find(c);
    return it == folding.folded.end() ? c : it->second;
}

// Code points that fold to themselves are copied as whole intervals. Only the changing part is
// walked point by point and replaced by its foldings, so the result is the set's image under
// folding. Example: {A..C} becomes {a,b,c}.
CodePointSet fold_set(const CodePointSet& set) {
    const auto& folding = case_folding();
    CodePointSet result = set.subtract(folding.changing);
    const CodePointSet changing = set.intersect(folding.changing);
    for (const Interval& interval : changing.intervals()) {
        for (char32_t c = interval.lo; c <= interval.hi; ++c) {
            result.add(fold_code_point(c));
        }
    }
    return result;
}

// The value of a class: code points and strings (of any length but one).
struct ClassValue {
    // Holds every single code point of the class, including one-character members of \q{...} and
    // of properties of strings.
    CodePointSet chars;
    // Holds multi-code-point strings and possibly the empty string. std::set keeps them unique and
    // lexicographically ordered, which the later stable sort preserves among equal lengths.
    std::set<std::u32string> strings;
    bool may_contain_strings = false;  // the static property, which can hold with no strings
};

bool is_surrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}
bool is_lead_surrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool is_trail_surrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}
bool is_ascii_letter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}
bool is_ascii_alnum(char32_t c) {
    return is_ascii_letter(c) || is_ascii_digit(c);
}

// Callers check is_ascii_hex_digit first; any other input falls into the uppercase branch and
// yields a meaningless value.
unsigned hex_value(char32_t c) {
    if (is_ascii_digit(c)) {
        return static_cast<unsigned>(c - U'0');
    }
    if (c >= U'a' && c <= U'f') {
        return static_cast<unsigned>(c - U'a' + 10);
    }
    return static_cast<unsigned>(c - U'A' + 10);
}

// Writes lowercase hex without leading zeros, producing the least significant digit first and
// appending in reverse. Example: 0x2028 produces the digits 8,2,0,2 and appends "2028". The
// do-while writes "0" for zero.
void append_hex(std::string& out, char32_t c) {
    static constexpr std::string_view DIGITS = "0123456789abcdef";
    std::string digits;
    do {
        digits.push_back(DIGITS[c & 0xFU]);
        c >>= 4U;
    } while (c != 0);
    out.append(digits.rbegin(), digits.rend());
}

// One code point as a PCRE2 atom (also valid inside a PCRE2 class).
void emit_code_point(std::string& out, char32_t c) {
    // Only ASCII letters and digits go out literally. Every other code point, punctuation
    // included, becomes \x{...}, so nothing ever needs escaping, inside or outside a class.
    // Example: '.' becomes \x{2e}.
    if (is_ascii_alnum(c)) {
        out.push_back(static_cast<char>(c));
        return;
    }
    out += "\\x{";
    append_hex(out, c);
    out += "}";
}

// A negative lookahead of the empty pattern, which fails at every position; it stands for a class
// with nothing matchable.
constexpr std::string_view NEVER = "(?!)";

// A class of code points as one PCRE2 atom. Surrogates cannot occur in UTF-8 subjects, and PCRE2
// refuses them in UTF mode, so they are left out.
void emit_code_point_class(std::string& out, const CodePointSet& set) {
    // Removing the surrogate block can split a range in two; the split pieces are emitted as
    // separate ranges.
    const CodePointSet usable = set.subtract(CodePointSet::range(0xD800, 0xDFFF));
    if (usable.empty()) {
        out += NEVER;
        return;
    }
    out += "[";
    // Normalized intervals come out in order as single code points or lo-hi ranges. Example:
    // {[0x30,0x39],[0x41,0x41]} becomes [0-9A].
    for (const Interval& interval : usable.intervals()) {
        emit_code_point(out, interval.lo);
        if (interval.hi != interval.lo) {
            out += "-";
            emit_code_point(out, interval.hi);
        }
    }
    out += "]";
}

void emit_class_value(std::string& out, const ClassValue& value) {
    // Without strings, the class is a single bracket atom.
    if (value.strings.empty()) {
        emit_code_point_class(out, value.chars);
        return;
    }
    // Longest strings first, then single code points, then the empty string: the order in which
    // ECMAScript tries the members of a class with strings.
    std::vector<const std::u32string*> ordered;
    // The empty string can only be tried last, as an empty branch, so it is held back from the
    // sort.
    bool has_empty = false;
    for (const auto& s : value.strings) {
        if (s.empty()) {
            has_empty = true;
        } else if (std::none_of(s.begin(), s.end(), is_surrogate)) {
            ordered.push_back(&s);
        }
    }
    // stable_sort keeps the set's lexicographic order among strings of equal length.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto* a, const auto* b) { return a->size() > b->size(); });
    out += "(?:";
    bool first = true;
    for (const auto* s : ordered) {
        if (!first) {
            out += "|";
        }
        first = false;
        for (const char32_t c : *s) {
            emit_code_point(out, c);
        }
    }
    // The same surrogate-free check that emit_code_point_class makes, so that no NEVER branch is
    // added when code points exist only in the surrogate range.
    if (!value.chars.subtract(CodePointSet::range(0xD800, 0xDFFF)).empty()) {
        if (!first) {
            out += "|";
        }
        first = false;
        emit_code_point_class(out, value.chars);
    }
    // An empty member becomes a trailing empty branch. Example: strings {"xyz","ab",""} and chars
    // {c} give (?:xyz|ab|[c]|).
    if (has_empty) {
        if (!first) {
            out += "|";
        }
        first = false;
    } else if (first) {
        out += NEVER;
    }
    out += ")";
}

// Joins valid surrogate pairs and keeps unpaired units as they are. Example: D83D DE00 gives
// 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
std::u32string utf16_to_u32(const UChar* text, int32_t length) {
    std::u32string result;
    for (int32_t i = 0; i < length; ++i) {
        const auto unit = static_cast<char32_t>(text[i]);
        if (is_lead_surrogate(unit) && i + 1 < length &&
            is_trail_surrogate(static_cast<char32_t>(text[i + 1]))) {
            const auto trail = static_cast<char32_t>(text[i + 1]);
            result.push_back(0x10000 + ((unit - 0xD800) << 10U) + (trail - 0xDC00));
            ++i;
        } else {
            result.push_back(unit);
        }
    }
    return result;
}

// A USet's contents as a class value.
ClassValue class_value_from_uset(const USet* set) {
    ClassValue value;
    const int32_t count = uset_getItemCount(set);
    std::array<UChar, 256> buffer{};
    for (int32_t i = 0; i < count; ++i) {
        UChar32 start = 0;
        UChar32 end = 0;
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length =
            uset_getItem(set, i, &start, &end, buffer.data(), buffer.size(), &status);
        if (U_FAILURE(status)) {
            continue;
        }
        if (length == 0) {
            value.chars.add(static_cast<char32_t>(start), static_cast<char32_t>(end));
            continue;
        }
        std::u32string s = utf16_to_u32(buffer.data(), length);
        if (s.size() == 1) {
            value.chars.add(s[0]);
        } else {
            value.strings.insert(std::move(s));
        }
    }
    return value;
}

struct UsetCloser {
    void operator()(USet* set) const { uset_close(set); }
};
using UsetHandle = std::unique_ptr<USet, UsetCloser>;

// Returns nullopt only when ICU rejects the property/value pair; an empty result set is still
// returned.
std::optional<ClassValue> int_property_set(UProperty property, int32_t value) {
    UsetHandle set(uset_openEmpty());
    UErrorCode status = U_ZERO_ERROR;
    uset_applyIntPropertyValue(set.get(), property, value, &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return class_value_from_uset(set.get());
}

// Whether `name` is exactly one of the Unicode names of `value` of `property` (ICU looks names up
// loosely; ECMAScript takes them only as written).
bool is_exact_value_name(UProperty property, int32_t value, std::string_view name) {
    for (int choice = 0; choice < 8; ++choice) {
        const char* candidate =
            u_getPropertyValueName(property, value, static_cast<UPropertyNameChoice>(choice));
        if (candidate != nullptr && name == candidate) {
            return true;
        }
    }
    return false;
}

// Copied into a std::string because ICU needs a NUL-terminated name. ICU resolves the value
// loosely, and the exact-name check then enforces the spelling.
std::optional<int32_t> exact_property_value(UProperty property, std::string_view name) {
    const std::string text(name);
    const int32_t value = u_getPropertyValueEnum(property, text.c_str());
    if (value == UCHAR_INVALID_CODE || !is_exact_value_name(property, value, name)) {
        return std::nullopt;
    }
    return value;
}

// An empty alias means the property has no short name; lone_property skips empty aliases when
// comparing.
struct BinaryProperty {
    std::string_view name;
    std::string_view alias;
    UProperty property;
};

// The binary properties ECMAScript names, with their one alias each.
constexpr std::array<BinaryProperty, 50> BINARY_PROPERTIES{{
    {"ASCII_Hex_Digit", "AHex", UCHAR_ASCII_HEX_DIGIT},
    {"Alphabetic", "Alpha", UCHAR_ALPHABETIC},
    {"Bidi_Control", "Bidi_C", UCHAR_BIDI_CONTROL},
    {"Bidi_Mirrored", "Bidi_M", UCHAR_BIDI_MIRRORED},
    {"Case_Ignorable", "CI", UCHAR_CASE_IGNORABLE},
    {"Cased", "", UCHAR_CASED},
    {"Changes_When_Casefolded", "CWCF", UCHAR_CHANGES_WHEN_CASEFOLDED},
    {"Changes_When_Casemapped", "CWCM", UCHAR_CHANGES_WHEN_CASEMAPPED},
    {"Changes_When_Lowercased", "CWL", UCHAR_CHANGES_WHEN_LOWERCASED},
    {"Changes_When_NFKC_Casefolded", "CWKCF", UCHAR_CHANGES_WHEN_NFKC_CASEFOLDED},
    {"Changes_When_Titlecased", "CWT", UCHAR_CHANGES_WHEN_TITLECASED},
    {"Changes_When_Uppercased", "CWU", UCHAR_CHANGES_WHEN_UPPERCASED},
    {"Dash", "", UCHAR_DASH},
    {"Default_Ignorable_Code_Point", "DI", UCHAR_DEFAULT_IGNORABLE_CODE_POINT},
    {"Deprecated", "Dep", UCHAR_DEPRECATED},
    {"Diacritic", "Dia", UCHAR_DIACRITIC},
    {"Emoji", "", UCHAR_EMOJI},
    {"Emoji_Component", "EComp", UCHAR_EMOJI_COMPONENT},
    {"Emoji_Modifier", "EMod", UCHAR_EMOJI_MODIFIER},
    {"Emoji_Modifier_Base", "EBase", UCHAR_EMOJI_MODIFIER_BASE},
    {"Emoji_Presentation", "EPres", UCHAR_EMOJI_PRESENTATION},
    {"Extended_Pictographic", "ExtPict", UCHAR_EXTENDED_PICTOGRAPHIC},
    {"Extender", "Ext", UCHAR_EXTENDER},
    {"Grapheme_Base", "Gr_Base", UCHAR_GRAPHEME_BASE},
    {"Grapheme_Extend", "Gr_Ext", UCHAR_GRAPHEME_EXTEND},
    {"Hex_Digit", "Hex", UCHAR_HEX_DIGIT},
    {"IDS_Binary_Operator", "IDSB", UCHAR_IDS_BINARY_OPERATOR},
    {"IDS_Trinary_Operator", "IDST", UCHAR_IDS_TRINARY_OPERATOR},
    {"ID_Continue", "IDC", UCHAR_ID_CONTINUE},
    {"ID_Start", "IDS", UCHAR_ID_START},
    {"Ideographic", "Ideo", UCHAR_IDEOGRAPHIC},
    {"Join_Control", "Join_C", UCHAR_JOIN_CONTROL},
    {"Logical_Order_Exception", "LOE", UCHAR_LOGICAL_ORDER_EXCEPTION},
    {"Lowercase", "Lower", UCHAR_LOWERCASE},
    {"Math", "", UCHAR_MATH},
    {"Noncharacter_Code_Point", "NChar", UCHAR_NONCHARACTER_CODE_POINT},
    {"Pattern_Syntax", "Pat_Syn", UCHAR_PATTERN_SYNTAX},
    {"Pattern_White_Space", "Pat_WS", UCHAR_PATTERN_WHITE_SPACE},
    {"Quotation_Mark", "QMark", UCHAR_QUOTATION_MARK},
    {"Radical", "", UCHAR_RADICAL},
    {"Regional_Indicator", "RI", UCHAR_REGIONAL_INDICATOR},
    {"Sentence_Terminal", "STerm", UCHAR_S_TERM},
    {"Soft_Dotted", "SD", UCHAR_SOFT_DOTTED},
    {"Terminal_Punctuation", "Term", UCHAR_TERMINAL_PUNCTUATION},
    {"Unified_Ideograph", "UIdeo", UCHAR_UNIFIED_IDEOGRAPH},
    {"Uppercase", "Upper", UCHAR_UPPERCASE},
    {"Variation_Selector", "VS", UCHAR_VARIATION_SELECTOR},
    {"White_Space", "space", UCHAR_WHITE_SPACE},
    {"XID_Continue", "XIDC", UCHAR_XID_CONTINUE},
    {"XID_Start", "XIDS", UCHAR_XID_START},
}};

// Properties of strings, which only the "v" flag admits.
constexpr std::array<std::pair<std::string_view, UProperty>, 7> STRING_PROPERTIES{{
    {"Basic_Emoji", UCHAR_BASIC_EMOJI},
    {"Emoji_Keycap_Sequence", UCHAR_EMOJI_KEYCAP_SEQUENCE},
    {"RGI_Emoji_Modifier_Sequence", UCHAR_RGI_EMOJI_MODIFIER_SEQUENCE},
    {"RGI_Emoji_Flag_Sequence", UCHAR_RGI_EMOJI_FLAG_SEQUENCE},
    {"RGI_Emoji_Tag_Sequence", UCHAR_RGI_EMOJI_TAG_SEQUENCE},
    {"RGI_Emoji_ZWJ_Sequence", UCHAR_RGI_EMOJI_ZWJ_SEQUENCE},
    {"RGI_Emoji", UCHAR_RGI_EMOJI},
}};

// ASCII digits only: \d never includes other Unicode digits here.
CodePointSet digit_set() {
    return CodePointSet::range(U'0', U'9');
}

// The same set is used for \b and \B, always with ignore_case false.
CodePointSet word_set(bool ignore_case) {
    CodePointSet set;
    set.add(U'0', U'9');
    set.add(U'A', U'Z');
    set.add(U'_');
    set.add(U'a', U'z');
    if (ignore_case) {
        // These two fold onto ASCII letters, so ignoring case makes them word characters.
        set.add(U'\u017F');
        set.add(U'\u212A');
    }
    return set;
}

// Built anew on each \s or \S; the listed code points plus the range U+2000 to U+200A.
CodePointSet space_set() {
    CodePointSet set;
    for (const char32_t c : std::u32string_view(U"\t\n\v\f\r \u00A0\u1680\u2028\u2029\u202F"
                                                U"\u205F\u3000\uFEFF")) {
        set.add(c);
    }
    set.add(U'\u2000', U'\u200A');
    return set;
}

// LF, CR, U+2028 and U+2029, in PCRE2 escape form, for splicing into [...] or [^...].
constexpr std::string_view LINE_TERMINATORS = "\\x{a}\\x{d}\\x{2028}\\x{2029}";

// The flags in force at the current parse position. Only ignore_case is set from outside; modifier
// groups change any of the three for their body.
struct Flags {
    bool ignore_case = false;
    bool multiline = false;
    bool dot_all = false;
};

// A single-pass recursive-descent parser that writes PCRE2 text into out_ as it goes, with no
// syntax tree. Every parse_ method returns false after recording an error through fail, and
// callers stop at the first false. Two instances are needed per source: the first finds group
// names and the capture count, and the second uses them.
class Translator {
  public:
    Translator(std::string_view source, bool ignore_case, bool first_pass)
        : src_(source), first_pass_(first_pass) {
        flags_.ignore_case = ignore_case;
    }

    // Group facts from the first pass, which the second needs for backreferences.
    void take_groups(const Translator& first) {
        capture_count_total_ = first.capture_count_;
        group_names_ = first.group_names_;
    }

    // parse_disjunction stops at ')' or at the end. A ')' left over at the top level has no
    // opening group.
    bool run() {
        if (!parse_disjunction()) {
            return false;
        }
        if (pos_ < src_.size()) {
            return fail(src_[pos_] == ')' ? "unmatched ')'" : "unexpected character");
        }
        return true;
    }

    const std::string& error() const { return error_; }
    std::string take_output() { return std::move(out_); }
    const std::vector<std::size_t>& capture_offsets() const { return capture_offsets_; }

  private:
    // Keeps only the first message, with the offset at which it arose, and returns false so
    // callers can write `return fail(...)`.
    bool fail(std::string message) {
        if (error_.empty()) {
            error_ = std::move(message) + " at offset " + std::to_string(pos_);
        }
        return false;
    }

    bool at_end() const { return pos_ >= src_.size(); }
    // Compares bytes, which suffices because every token searched for is ASCII.
    bool lookahead(std::string_view text) const { return src_.substr(pos_).starts_with(text); }
    // Returns '\0' past the end, so lookups with it simply see no match there.
    char peek_byte(std::size_t ahead = 0) const {
        return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0';
    }
    // decode_at reports how many bytes the code point took, and pos_ moves past them.
    char32_t next_code_point() {
        std::size_t length = 0;
        const char32_t c = decode_at(src_, pos_, length);
        pos_ += length;
        return c;
    }

    // Branch separators are copied as they are; each alternative is translated in place between
    // them.
    bool parse_disjunction() {
        if (!parse_alternative()) {
            return false;
        }
        while (lookahead("|")) {
            ++pos_;
            out_ += "|";
            if (!parse_alternative()) {
                return false;
            }
        }
        return true;
    }

    // Stops at '|', at ')' or at the end without consuming it. An empty alternative emits nothing
    // and is allowed.
    bool parse_alternative() {
        while (!at_end() && src_[pos_] != '|' && src_[pos_] != ')') {
            if (!parse_term()) {
                return false;
            }
        }
        return true;
    }

    // Called after ^, $, \b, \B and lookarounds, which the "u" and "v" flags forbid quantifying.
    bool no_quantifier_follows() {
        if (!at_end() && std::string_view("*+?{").find(src_[pos_]) != std::string_view::npos) {
            return fail("nothing to repeat");
        }
        return true;
    }

    bool parse_term() {
        const char c = src_[pos_];
        switch (c) {
            case '^':
                ++pos_;
                // In multiline mode, "no line terminator before" also holds at the start of the
                // subject, so one lookbehind covers both cases.
                if (flags_.multiline) {
                    out_ += "(?<![";
                    out_ += LINE_TERMINATORS;
                    out_ += "])";
                } else {
                    out_ += "\\A";
                }
                return no_quantifier_follows();
            case '$':
                ++pos_;
                if (flags_.multiline) {
                    out_ += "(?![";
                    out_ += LINE_TERMINATORS;
                    out_ += "])";
                } else {
                    // \z rather than \Z, so a trailing newline is not skipped at the end.
                    out_ += "\\z";
                }
                return no_quantifier_follows();
            case '\\':
                // Boundaries use the ASCII word set without the ignore-case additions. Example: \b
                // becomes (?:(?<=W)(?!W)|(?<!W)(?=W)), with W the class [0-9A-Z\x{5f}a-z].
                if (peek_byte(1) == 'b' || peek_byte(1) == 'B') {
                    const bool boundary = peek_byte(1) == 'b';
                    pos_ += 2;
                    std::string word;
                    emit_code_point_class(word, word_set(false));
                    if (boundary) {
                        out_ += "(?:(?<=" + word + ")(?!" + word + ")|(?<!" + word + ")(?=" + word +
                                "))";
                    } else {
                        out_ += "(?:(?<=" + word + ")(?=" + word + ")|(?<!" + word + ")(?!" + word +
                                "))";
                    }
                    return no_quantifier_follows();
                }
                // All other escapes produce an atom, which may take a quantifier.
                if (!parse_atom_escape()) {
                    return false;
                }
                return parse_quantifier();
            case '(':
                return parse_group();
            case '.':
                ++pos_;
                // (?s:.) matches any code point. Otherwise only the four line terminators are
                // excluded, unlike PCRE2's default dot.
                if (flags_.dot_all) {
                    out_ += "(?s:.)";
                } else {
                    out_ += "[^";
                    out_ += LINE_TERMINATORS;
                    out_ += "]";
                }
                return parse_quantifier();
            case '[': {
                ClassValue value;
                if (!parse_class(value)) {
                    return false;
                }
                emit_class_value(out_, value);
                return parse_quantifier();
            }
            case '*':
            case '+':
            case '?':
                // These need an atom before them; reaching one here means nothing precedes it.
                return fail("nothing to repeat");
            case '{':
                return fail("lone quantifier brackets");
            case ']':
            case '}':
                return fail("lone bracket");
            default:
                break;
        }
        // Any other code point is a literal. ')' and '|' never arrive here because
        // parse_alternative stops on them.
        emit_code_point(out_, next_code_point());
        return parse_quantifier();
    }

    // Groups and classes share one depth counter. The counter comes down only on a successful
    // close; after a failure the parse has already stopped.
    bool enter() {
        if (++depth_ > MAX_NESTING) {
            return fail("groups nested too deeply");
        }
        return true;
    }

    // The decrement pairs with the enter in parse_group, for every kind of group.
    bool parse_group_body_and_close() {
        if (!parse_disjunction()) {
            return false;
        }
        if (!lookahead(")")) {
            return fail("unterminated group");
        }
        ++pos_;
        out_ += ")";
        --depth_;
        return true;
    }

    bool parse_group() {
        if (!enter()) {
            return false;
        }
        // The offset of '(' in the source, recorded per capturing group in capture_offsets_.
        const std::size_t start = pos_;
        // Lookarounds are checked before "(?<", so "(?<=" and "(?<!" are not taken for named
        // groups.
        for (std::string_view lookaround : {"(?=", "(?!", "(?<=", "(?<!"}) {
            if (lookahead(lookaround)) {
                pos_ += lookaround.size();
                out_ += lookaround;
                // Lookarounds are not quantifiable with the "u" or "v" flag.
                return parse_group_body_and_close() && no_quantifier_follows();
            }
        }
        if (lookahead("(?:")) {
            pos_ += 3;
            out_ += "(?:";
            return parse_group_body_and_close() && parse_quantifier();
        }
        // A named group is emitted as a plain "(". Every capture in the output comes from one
        // ECMAScript group and every other group is non-capturing, so PCRE2's numbers match
        // ECMAScript's.
        if (lookahead("(?<")) {
            pos_ += 3;
            std::string name;
            if (!parse_group_name(name)) {
                return false;
            }
            // Only the first pass records names; the second has them already from take_groups.
            if (first_pass_) {
                if (std::find(group_names_.begin(), group_names_.end(), name) !=
                    group_names_.end()) {
                    return fail("duplicate capture group name");
                }
                group_names_.push_back(name);
            }
            ++capture_count_;
            capture_offsets_.push_back(start);
            const std::size_t number = capture_count_;
            // Recorded before "(" so that parse_quantifier can wrap the whole group if an empty
            // iteration must be rejected.
            const std::size_t atom_start = out_.size();
            out_ += "(";
            return parse_group_body_and_close() && parse_quantifier(number, atom_start);
        }
        // After lookarounds, "(?:" and "(?<" have been excluded, "(?" can only open a modifier
        // group.
        if (lookahead("(?")) {
            pos_ += 2;
            return parse_modifier_group();
        }
        ++pos_;
        if (first_pass_) {
            // Unnamed groups get an empty entry, so the position in group_names_ plus one is the
            // capture number.
            group_names_.emplace_back();
        }
        ++capture_count_;
        capture_offsets_.push_back(start);
        const std::size_t number = capture_count_;
        const std::size_t atom_start = out_.size();
        out_ += "(";
        return parse_group_body_and_close() && parse_quantifier(number, atom_start);
    }

    // "(?ims-ims:" with at least one flag, none twice.
    bool parse_modifier_group() {
        std::string add;
        std::string remove;
        std::string* current = &add;
        while (true) {
            if (at_end()) {
                return fail("invalid group");
            }
            const char c = src_[pos_];
            if (c == ':') {
                ++pos_;
                break;
            }
            if (c == '-' && current == &add) {
                current = &remove;
                ++pos_;
                continue;
            }
            if (c != 'i' && c != 'm' && c != 's') {
                return fail("invalid group");
            }
            if (add.find(c) != std::string::npos || remove.find(c) != std::string::npos) {
                return fail("repeated flag in a modifier group");
            }
            current->push_back(c);
            ++pos_;
        }
        if (add.empty() && remove.empty()) {
            return fail("invalid group");
        }
        const Flags saved = flags_;
        for (const char c : add) {
            set_flag(c, true);
        }
        for (const char c : remove) {
            set_flag(c, false);
        }
        // Only case sensitivity reaches PCRE2. Multiline and dotAll act through how this
        // translator spells ^, $ and '.' inside the body.
        if (flags_.ignore_case != saved.ignore_case) {
            out_ += flags_.ignore_case ? "(?i:" : "(?-i:";
        } else {
            out_ += "(?:";
        }
        const bool ok = parse_group_body_and_close();
        // Restored even when the body fails, so the flags end with the group.
        flags_ = saved;
        return ok && parse_quantifier();
    }

    // c is already known to be 'i', 'm' or 's', so anything else means 's'.
    void set_flag(char c, bool on) {
        if (c == 'i') {
            flags_.ignore_case = on;
        } else if (c == 'm') {
            flags_.multiline = on;
        } else {
            flags_.dot_all = on;
        }
    }

    bool parse_group_name(std::string& name) {
        bool first = true;
        while (true) {
            if (at_end()) {
                return fail("invalid capture group name");
            }
            if (src_[pos_] == '>') {
                ++pos_;
                break;
            }
            char32_t c = 0;
            if (src_[pos_] == '\\') {
                ++pos_;
                if (!lookahead("u") || !parse_unicode_escape(c)) {
                    return fail("invalid capture group name");
                }
            } else {
                c = next_code_point();
            }
            const bool valid =
                first ? (c == U'$' || c == U'_' ||
                         u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START) != 0)
                      : is_valid_name_code_point(c, false);
            if (!valid) {
                return fail("invalid capture group name");
            }
            append_utf8(name, c);
            first = false;
        }
        if (name.empty()) {
            return fail("invalid capture group name");
        }
        return true;
    }

    // Returns false without consuming anything when no digit is present. Large values stop at 2^53
    // rather than overflowing. Example: {99999999999999999999} clamps, then fails as too large.
    bool parse_decimal(std::uint64_t& value) {
        if (at_end() || !is_ascii_digit(static_cast<unsigned char>(src_[pos_]))) {
            return false;
        }
        value = 0;
        while (!at_end() && is_ascii_digit(static_cast<unsigned char>(src_[pos_]))) {
            value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(src_[pos_] - '0'),
                                            std::uint64_t{1} << 53U);
            ++pos_;
        }
        return true;
    }

    // `capture` is the number of the capturing group the quantifier follows (0 for any other
    // atom) and `atom_start` where that group's output begins.
    bool parse_quantifier(std::size_t capture = 0, std::size_t atom_start = 0) {
        if (at_end()) {
            return true;
        }
        const char c = src_[pos_];
        std::string quantifier;
        std::uint64_t min = 1;
        if (c == '*' || c == '+' || c == '?') {
            ++pos_;
            quantifier.push_back(c);
            min = c == '+' ? 1 : 0;
        } else if (c == '{') {
            ++pos_;
            if (!parse_decimal(min)) {
                return fail("incomplete quantifier");
            }
            std::uint64_t max = min;
            bool unbounded = false;
            if (lookahead(",")) {
                ++pos_;
                // Without a number after the comma, max keeps min's value and is ignored.
                unbounded = !parse_decimal(max);
            }
            if (!lookahead("}")) {
                return fail("incomplete quantifier");
            }
            ++pos_;
            if (!unbounded && max < min) {
                return fail("numbers out of order in quantifier");
            }
            if (min > MAX_REPEAT || (!unbounded && max > MAX_REPEAT)) {
                return fail("quantifier too large");
            }
            quantifier = "{" + std::to_string(min);
            if (unbounded) {
                quantifier += ",";
            } else if (max != min) {
                quantifier += "," + std::to_string(max);
            }
            quantifier += "}";
        } else {
            return true;
        }
        if (lookahead("?")) {
            ++pos_;
            quantifier += "?";
        }
        // Example: "(a*)?" for group 1 becomes (?:(a*)(?C1))?. The insertion only moves text after
        // atom_start, and any atom_start still pending belongs to an enclosing group that starts
        // earlier, so those positions stay valid. Groups above 255 and quantifiers with a minimum
        // of 1 are not wrapped.
        if (capture != 0 && min == 0 && capture <= MAX_CHECKED_CAPTURE) {
            // ECMAScript rejects an optional iteration that matches the empty string, so such a
            // group stays undefined where PCRE2 would capture "". A callout after the group
            // fails that iteration.
            out_.insert(atom_start, "(?:");
            out_ += "(?C" + std::to_string(capture) + "))";
        }
        out_ += quantifier;
        return true;
    }

    bool parse_atom_escape() {
        ++pos_;  // the backslash
        if (at_end()) {
            return fail("\\ at end of pattern");
        }
        const char c = src_[pos_];
        // A decimal escape is always a backreference here. With fewer groups in the whole pattern
        // the second pass fails, and nothing falls back to an octal or literal reading.
        if (c >= '1' && c <= '9') {
            std::uint64_t number = 0;
            parse_decimal(number);
            if (!first_pass_ && number > capture_count_total_) {
                return fail("invalid backreference");
            }
            emit_backreference(number);
            return true;
        }
        // The first pass consumes and validates the name but emits nothing; only the second pass's
        // output is kept.
        if (c == 'k') {
            ++pos_;
            if (!lookahead("<")) {
                return fail("invalid named reference");
            }
            ++pos_;
            std::string name;
            if (!parse_group_name(name)) {
                return false;
            }
            if (!first_pass_) {
                // Unnamed groups have empty entries, which parse_group_name never produces, so a
                // named reference can only find a named group.
                auto it = std::find(group_names_.begin(), group_names_.end(), name);
                if (it == group_names_.end()) {
                    return fail("invalid named capture referenced");
                }
                emit_backreference(static_cast<std::uint64_t>(it - group_names_.begin()) + 1);
            }
            return true;
        }
        if (std::string_view("dDsSwWpP").find(c) != std::string_view::npos) {
            ClassValue value;
            if (!parse_class_escape(value)) {
                return false;
            }
            emit_class_value(out_, value);
            return true;
        }
        char32_t code_point = 0;
        if (!parse_character_escape(code_point, false)) {
            return false;
        }
        if (is_surrogate(code_point)) {
            out_ += NEVER;  // a lone surrogate never occurs in UTF-8 text
        } else {
            emit_code_point(out_, code_point);
        }
        return true;
    }

    // In a group of its own: PCRE2 fails a repeated reference to an unset group, where a
    // repeated group holding the reference matches the empty string as ECMAScript does.
    void emit_backreference(std::uint64_t number) {
        out_ += "(?:\\g{" + std::to_string(number) + "})";
    }

    // After the backslash.
    bool parse_character_escape(char32_t& value, bool in_class) {
        const char c = src_[pos_];
        switch (c) {
            case 'f':
                value = U'\f';
                ++pos_;
                return true;
            case 'n':
                value = U'\n';
                ++pos_;
                return true;
            case 'r':
                value = U'\r';
                ++pos_;
                return true;
            case 't':
                value = U'\t';
                ++pos_;
                return true;
            case 'v':
                value = U'\v';
                ++pos_;
                return true;
            case 'c': {
                const auto letter = static_cast<unsigned char>(peek_byte(1));
                if (!is_ascii_letter(letter)) {
                    return fail("invalid unicode escape");
                }
                // The letter modulo 32 gives the control code. Example: 'J' (74) and 'j' (106)
                // both give 10, a line feed.
                value = static_cast<char32_t>(letter % 32U);
                pos_ += 2;
                return true;
            }
            case '0':
                // \0 followed by a digit would be a legacy octal escape, which is refused.
                if (is_ascii_digit(static_cast<unsigned char>(peek_byte(1)))) {
                    return fail("invalid decimal escape");
                }
                value = 0;
                ++pos_;
                return true;
            case 'x': {
                const auto h1 = static_cast<unsigned char>(peek_byte(1));
                const auto h2 = static_cast<unsigned char>(peek_byte(2));
                if (!is_ascii_hex_digit(h1) || !is_ascii_hex_digit(h2)) {
                    return fail("invalid escape");
                }
                value = static_cast<char32_t>(hex_value(h1) * 16 + hex_value(h2));
                pos_ += 3;
                return true;
            }
            case 'u':
                // parse_unicode_escape sets no message itself, so a failure gets one here.
                return parse_unicode_escape(value) || fail("invalid unicode escape");
            case 'b':
                if (in_class) {
                    value = U'\b';
                    ++pos_;
                    return true;
                }
                break;
            default:
                break;
        }
        // Identity escapes are allowed only for syntax characters and '/' (plus the class
        // punctuators inside classes); an escaped letter such as \a fails.
        if (std::string_view("^$\\.*+?()[]{}|/").find(c) != std::string_view::npos ||
            (in_class && std::string_view("&-!#%,:;<=>@`~").find(c) != std::string_view::npos)) {
            value = static_cast<unsigned char>(c);
            ++pos_;
            return true;
        }
        return fail("invalid escape");
    }

    // Exactly four hex digits at `at`. Does not move pos_, so callers can look ahead without
    // committing.
    bool read_hex4(std::size_t at, char32_t& value) const {
        if (at + 4 > src_.size()) {
            return false;
        }
        value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const auto h = static_cast<unsigned char>(src_[at + i]);
            if (!is_ascii_hex_digit(h)) {
                return false;
            }
            value = value * 16 + hex_value(h);
        }
        return true;
    }

    // At the "u" of "\u".
    bool parse_unicode_escape(char32_t& value) {
        if (peek_byte(1) == '{') {
            std::size_t at = pos_ + 2;
            std::uint32_t code_point = 0;
            bool any = false;
            while (at < src_.size() && is_ascii_hex_digit(static_cast<unsigned char>(src_[at]))) {
                code_point = std::min<std::uint32_t>(
                    code_point * 16 + hex_value(static_cast<unsigned char>(src_[at])),
                    MAX_CODE_POINT + 1);
                any = true;
                ++at;
            }
            if (!any || at >= src_.size() || src_[at] != '}' || code_point > MAX_CODE_POINT) {
                return false;
            }
            value = code_point;
            pos_ = at + 1;
            return true;
        }
        char32_t unit = 0;
        if (!read_hex4(pos_ + 1, unit)) {
            return false;
        }
        pos_ += 5;
        char32_t trail = 0;
        if (is_lead_surrogate(unit) && lookahead("\\u") && read_hex4(pos_ + 2, trail) &&
            is_trail_surrogate(trail)) {
            pos_ += 6;
            value = 0x10000 + ((unit - 0xD800) << 10U) + (trail - 0xDC00);
            return true;
        }
        value = unit;
        return true;
    }

    // At the letter after the backslash: d D s S w W p P.
    bool parse_class_escape(ClassValue& value) {
        const char c = src_[pos_];
        ++pos_;
        CodePointSet set;
        bool negate = false;
        switch (c) {
            case 'd':
            case 'D':
                set = digit_set();
                negate = c == 'D';
                break;
            case 's':
            case 'S':
                set = space_set();
                negate = c == 'S';
                break;
            case 'w':
            case 'W':
                set = word_set(flags_.ignore_case);
                negate = c == 'W';
                break;
            default:
                return parse_property_escape(value, c == 'P');
        }
        value.chars = maybe_fold(set);
        if (negate) {
            value.chars = complement(value.chars);
        }
        return true;
    }

    CodePointSet maybe_fold(const CodePointSet& set) const {
        return flags_.ignore_case ? fold_set(set) : set;
    }

    CodePointSet complement(const CodePointSet& set) const {
        return set.complement_within(flags_.ignore_case ? case_folding().folded_universe
                                                        : CodePointSet::all());
    }

    // Strings are folded code point by code point and collected into a new set, so that "AB" and
    // "ab" merge into "ab".
    void maybe_fold(ClassValue& value) const {
        if (!flags_.ignore_case) {
            return;
        }
        value.chars = fold_set(value.chars);
        std::set<std::u32string> strings;
        for (std::u32string s : value.strings) {
            for (char32_t& c : s) {
                c = fold_code_point(c);
            }
            strings.insert(std::move(s));
        }
        value.strings = std::move(strings);
    }

    // After "\p" or "\P".
    bool parse_property_escape(ClassValue& value, bool negated) {
        if (!lookahead("{")) {
            return fail("invalid property name");
        }
        ++pos_;
        const std::size_t start = pos_;
        while (!at_end() && src_[pos_] != '}') {
            const auto ch = static_cast<unsigned char>(src_[pos_]);
            if (!is_ascii_alnum(ch) && ch != '_' && ch != '=') {
                return fail("invalid property name");
            }
            ++pos_;
        }
        if (at_end()) {
            return fail("invalid property name");
        }
        const std::string_view text = src_.substr(start, pos_ - start);
        ++pos_;
        std::optional<ClassValue> set;
        const std::size_t equals = text.find('=');
        if (equals != std::string_view::npos) {
            const std::string_view name = text.substr(0, equals);
            const std::string_view property_value = text.substr(equals + 1);
            UProperty property = UCHAR_INVALID_CODE;
            if (name == "General_Category" || name == "gc") {
                property = UCHAR_GENERAL_CATEGORY_MASK;
            } else if (name == "Script" || name == "sc") {
                property = UCHAR_SCRIPT;
            } else if (name == "Script_Extensions" || name == "scx") {
                property = UCHAR_SCRIPT_EXTENSIONS;
            }
            if (property == UCHAR_INVALID_CODE ||
                property_value.find('=') != std::string_view::npos) {
                return fail("invalid property name");
            }
            // Script extensions take the values (and names) of scripts.
            const UProperty names = property == UCHAR_SCRIPT_EXTENSIONS ? UCHAR_SCRIPT : property;
            if (auto v = exact_property_value(names, property_value)) {
                set = int_property_set(property, *v);
                // ICU knows script codes Unicode has not encoded; ECMAScript takes only scripts
                // with characters.
                if (set && property != UCHAR_GENERAL_CATEGORY_MASK && set->chars.empty()) {
                    set.reset();
                }
            }
        } else {
            set = lone_property(text, negated);
        }
        if (!set) {
            // Keeps lone_property's own message (negated property of strings) when it set one.
            return error_.empty() ? fail("invalid property name") : false;
        }
        value = std::move(*set);
        maybe_fold(value);
        // Negation touches only chars. A negated property of strings has already failed, so no
        // strings remain to handle.
        if (negated) {
            value.chars = complement(value.chars);
        }
        return true;
    }

    // General_Category values are tried first, then Any, ASCII and Assigned, then binary property
    // names and aliases, then properties of strings. Exact names are required throughout.
    std::optional<ClassValue> lone_property(std::string_view name, bool negated) {
        if (auto v = exact_property_value(UCHAR_GENERAL_CATEGORY_MASK, name)) {
            return int_property_set(UCHAR_GENERAL_CATEGORY_MASK, *v);
        }
        if (name == "Any") {
            return ClassValue{CodePointSet::all(), {}, false};
        }
        if (name == "ASCII") {
            return ClassValue{CodePointSet::range(0, 0x7F), {}, false};
        }
        if (name == "Assigned") {
            // Assigned is every code point outside category Cn.
            auto unassigned = int_property_set(UCHAR_GENERAL_CATEGORY_MASK, U_GC_CN_MASK);
            if (!unassigned) {
                return std::nullopt;
            }
            return ClassValue{CodePointSet::all().subtract(unassigned->chars), {}, false};
        }
        for (const BinaryProperty& property : BINARY_PROPERTIES) {
            if (name == property.name || (!property.alias.empty() && name == property.alias)) {
                // Value 1 of a binary property selects the code points that have it.
                return int_property_set(property.property, 1);
            }
        }
        for (const auto& [property_name, property] : STRING_PROPERTIES) {
            if (name == property_name) {
                if (negated) {
                    fail("negated property of strings");
                    return std::nullopt;
                }
                auto value = int_property_set(property, 1);
                if (value) {
                    value->may_contain_strings = true;
                }
                return value;
            }
        }
        return std::nullopt;
    }

    // "[" ... "]" with the "v" flag's class syntax.
    bool parse_class(ClassValue& value) {
        if (!enter()) {
            return false;
        }
        ++pos_;  // "["
        const bool negated = lookahead("^");
        if (negated) {
            ++pos_;
        }
        if (!parse_class_contents(value)) {
            return false;
        }
        if (!lookahead("]")) {
            return fail("unterminated character class");
        }
        ++pos_;
        --depth_;
        if (negated) {
            if (value.may_contain_strings) {
                return fail("negated character class may contain strings");
            }
            // Strings are cleared because a negated class can only have held empty strings set.
            value.chars = complement(value.chars);
            value.strings.clear();
        }
        return true;
    }

    // The first operand decides the form. If "&&" or "--" follows it, the class is a chain of that
    // one operator. Otherwise it is a union of items and ranges. Example: "[a&&b--c]" fails
    // because the chain stops at "--" and then needs "]". "[]" yields an empty value, which is
    // emitted as the never-matching atom.
    bool parse_class_contents(ClassValue& value) {
        value = ClassValue{};
        if (lookahead("]")) {
            return true;
        }
        if (at_end()) {
            return fail("unterminated character class");
        }
        ClassValue first;
        std::optional<char32_t> single;
        if (!parse_class_operand(first, &single)) {
            return false;
        }
        if (lookahead("&&") || lookahead("--")) {
            const std::string_view op = lookahead("&&") ? "&&" : "--";
            value = std::move(first);
            while (lookahead(op)) {
                pos_ += 2;
                // "&&&" is refused rather than read as "&&" followed by a literal "&".
                if (op == "&&" && lookahead("&")) {
                    return fail("invalid set operation in character class");
                }
                ClassValue operand;
                // Operands of set operations cannot start a range, hence no single.
                if (!parse_class_operand(operand, nullptr)) {
                    return false;
                }
                if (op == "&&") {
                    value.chars = value.chars.intersect(operand.chars);
                    std::set<std::u32string> kept;
                    std::set_intersection(value.strings.begin(), value.strings.end(),
                                          operand.strings.begin(), operand.strings.end(),
                                          std::inserter(kept, kept.begin()));
                    value.strings = std::move(kept);
                    value.may_contain_strings =
                        value.may_contain_strings && operand.may_contain_strings;
                } else {
                    value.chars = value.chars.subtract(operand.chars);
                    for (const auto& s : operand.strings) {
                        value.strings.erase(s);
                    }
                }
            }
            if (!lookahead("]")) {
                return fail("invalid set operation in character class");
            }
            return true;
        }
        if (!finish_union_item(first, single)) {
            return false;
        }
        value = std::move(first);
        while (!lookahead("]")) {
            if (at_end()) {
                return fail("unterminated character class");
            }
            // Set operators in the middle of a union are refused.
            if (lookahead("&&") || lookahead("--")) {
                return fail("invalid set operation in character class");
            }
            ClassValue item;
            std::optional<char32_t> item_single;
            if (!parse_class_operand(item, &item_single) || !finish_union_item(item, item_single)) {
                return false;
            }
            value.chars.add(item.chars);
            value.strings.insert(item.strings.begin(), item.strings.end());
            value.may_contain_strings = value.may_contain_strings || item.may_contain_strings;
        }
        return true;
    }

    // A single character followed by "-" (not "--") is the start of a range.
    bool finish_union_item(ClassValue& item, std::optional<char32_t> single) {
        if (!single || !lookahead("-") || lookahead("--")) {
            return true;
        }
        ++pos_;
        char32_t to = 0;
        if (!parse_class_set_character(to)) {
            return false;
        }
        if (to < *single) {
            return fail("range out of order in character class");
        }
        item = ClassValue{maybe_fold(CodePointSet::range(*single, to)), {}, false};
        return true;
    }

    // A nested class, a class escape, a string disjunction or one character. `single` receives
    // the character when the operand is one (so it can start a range).
    bool parse_class_operand(ClassValue& value, std::optional<char32_t>* single) {
        if (at_end()) {
            return fail("unterminated character class");
        }
        if (lookahead("[")) {
            return parse_class(value);
        }
        if (lookahead("\\q{")) {
            pos_ += 3;
            return parse_class_string_disjunction(value);
        }
        if (lookahead("\\") &&
            std::string_view("dDsSwWpP").find(peek_byte(1)) != std::string_view::npos &&
            peek_byte(1) != '\0') {
            ++pos_;
            return parse_class_escape(value);
        }
        char32_t c = 0;
        if (!parse_class_set_character(c)) {
            return false;
        }
        value = ClassValue{};
        value.chars = maybe_fold(CodePointSet::range(c, c));
        if (single != nullptr) {
            *single = c;
        }
        return true;
    }

    // Alternatives split on '|'. Length one goes into chars; any other length, including zero,
    // goes into strings and marks the value. Example: \q{abc|d|} gives strings {"abc",""} and
    // chars {d}.
    bool parse_class_string_disjunction(ClassValue& value) {
        value = ClassValue{};
        std::u32string current;
        while (true) {
            if (at_end()) {
                return fail("unterminated class string disjunction");
            }
            if (lookahead("|") || lookahead("}")) {
                if (current.size() == 1) {
                    value.chars.add(current[0]);
                } else {
                    value.strings.insert(current);
                    value.may_contain_strings = true;
                }
                current.clear();
                const bool done = lookahead("}");
                ++pos_;
                if (done) {
                    break;
                }
                continue;
            }
            char32_t c = 0;
            if (!parse_class_set_character(c)) {
                return false;
            }
            current.push_back(c);
        }
        maybe_fold(value);
        return true;
    }

    // Unescaped syntax characters are refused. So is a doubled class-set punctuator such as "!!".
    // pos_ is reset so that the error offset points at the offending character.
    bool parse_class_set_character(char32_t& c) {
        if (at_end()) {
            return fail("unterminated character class");
        }
        if (src_[pos_] == '\\') {
            ++pos_;
            if (at_end()) {
                return fail("\\ at end of pattern");
            }
            return parse_character_escape(c, true);
        }
        const std::size_t start = pos_;
        c = next_code_point();
        if (c < 0x80 &&
            std::string_view("()[]{}/-\\|").find(static_cast<char>(c)) != std::string_view::npos) {
            pos_ = start;
            return fail("invalid character in character class");
        }
        if (c < 0x80 &&
            std::string_view("&!#$%*+,.:;<=>?@^`~").find(static_cast<char>(c)) !=
                std::string_view::npos &&
            peek_byte() == static_cast<char>(c)) {
            pos_ = start;
            return fail("invalid set operation in character class");
        }
        return true;
    }

    std::string_view src_;
    bool first_pass_;
    std::size_t pos_ = 0;
    std::string out_;
    std::string error_;
    Flags flags_;
    int depth_ = 0;
    std::size_t capture_count_ = 0;
    // The first pass's count, used to check numeric backreferences anywhere in the pattern,
    // forward ones included.
    std::size_t capture_count_total_ = 0;
    std::vector<std::string> group_names_;  // per capture, empty for an unnamed one
    // The source byte offset of the '(' of each capturing group, in capture-number order.
    std::vector<std::size_t> capture_offsets_;
};

// The JIT stack callback. Each thread creates its stack lazily on first use and frees it at thread
// exit.
pcre2_jit_stack* thread_jit_stack(void*) {
    struct StackFree {
        void operator()(pcre2_jit_stack* stack) const { pcre2_jit_stack_free(stack); }
    };
    thread_local std::unique_ptr<pcre2_jit_stack, StackFree> stack(
        pcre2_jit_stack_create(JIT_STACK_START, JIT_STACK_MAX, nullptr));
    return stack.get();
}

// The callout after an optional capturing group: fail the iteration if the group, which has just
// closed, matched the empty string.
int reject_empty_iteration(pcre2_callout_block* block, void*) {
    const std::uint32_t group = block->callout_number;
    // A group at or above capture_top has not been set, so there is nothing to reject.
    if (group == 0 || group >= block->capture_top) {
        return 0;
    }
    const PCRE2_SIZE start = block->offset_vector[2 * group];
    const PCRE2_SIZE end = block->offset_vector[2 * group + 1];
    return start != PCRE2_UNSET && start == end ? 1 : 0;
}

struct MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// One match data block per thread, grown to the largest pattern met, so matching allocates
// nothing in the common case.
pcre2_match_data* thread_match_data(std::uint32_t pairs) {
    thread_local std::unique_ptr<pcre2_match_data, MatchDataFree> data;
    thread_local std::uint32_t capacity = 0;
    if (!data || capacity < pairs) {
        capacity = std::max<std::uint32_t>(pairs, 16);
        data.reset(pcre2_match_data_create(capacity, nullptr));
    }
    return data.get();
}

std::string pcre2_error_text(int code) {
    std::array<PCRE2_UCHAR, 256> buffer{};
    // A negative length means the code is unknown or the message was cut off; the numeric form is
    // used then.
    const int length = pcre2_get_error_message(code, buffer.data(), buffer.size());
    if (length < 0) {
        return "error " + std::to_string(code);
    }
    return std::string(reinterpret_cast<const char*>(buffer.data()),
                       static_cast<std::size_t>(length));
}

}  // namespace

// The first pass's output is discarded. It validates the source and collects names and counts, so
// that the second pass can resolve references to groups that appear later. Example: "\k<x>(?<x>a)"
// gives (?:\g{1})(a).
Result<TranslatedRegexp> translate_regexp(std::string_view source,
                                          CaseSensitivity case_sensitivity) {
    const bool ignore_case = case_sensitivity == CaseSensitivity::insensitive;
    Translator first(source, ignore_case, true);
    if (!first.run()) {
        return make_error("invalid regular expression: " + first.error());
    }
    Translator second(source, ignore_case, false);
    second.take_groups(first);
    if (!second.run()) {
        return make_error("invalid regular expression: " + second.error());
    }
    TranslatedRegexp result;
    result.capture_offsets = second.capture_offsets();
    result.pcre2_pattern = second.take_output();
    return result;
}

void Regexp::CodeFree::operator()(pcre2_real_code_8* code) const {
    pcre2_code_free(code);
}
void Regexp::MatchContextFree::operator()(pcre2_real_match_context_8* context) const {
    pcre2_match_context_free(context);
}

Regexp::Regexp(Regexp&&) noexcept = default;
Regexp& Regexp::operator=(Regexp&&) noexcept = default;
Regexp::~Regexp() = default;

Result<Regexp> Regexp::compile(std::string_view source, CaseSensitivity case_sensitivity) {
    auto translated = translate_regexp(source, case_sensitivity);
    if (!translated) {
        return std::unexpected(translated.error());
    }
    // Backreferences to groups that did not take part match the empty string, as in ECMAScript.
    // UTF mode matches by code point, as the "v" flag does. PCRE2_UCP stays off: the translation
    // spells out \d, \w and \b, which ECMAScript keeps ASCII-only, and \s, whose set is neither
    // PCRE2's ASCII nor its Unicode one (caseless matching above U+007F uses Unicode case folding
    // in UTF mode either way).
    std::uint32_t options = PCRE2_UTF | PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C;
    if (case_sensitivity == CaseSensitivity::insensitive) {
        options |= PCRE2_CASELESS;
    }
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    Regexp regexp;
    regexp.code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated->pcre2_pattern.data()),
                                     translated->pcre2_pattern.size(), options, &error_code,
                                     &error_offset, nullptr));
    if (!regexp.code_) {
        return make_error("invalid regular expression: " + pcre2_error_text(error_code));
    }
    // The interpreter is the fallback when the JIT is missing or refuses the pattern.
    (void)pcre2_jit_compile(regexp.code_.get(), PCRE2_JIT_COMPLETE);
    regexp.match_context_.reset(pcre2_match_context_create(nullptr));
    if (!regexp.match_context_) {
        return make_error("out of memory compiling a regular expression");
    }
    pcre2_set_match_limit(regexp.match_context_.get(), MATCH_LIMIT);
    pcre2_set_depth_limit(regexp.match_context_.get(), DEPTH_LIMIT);
    pcre2_set_heap_limit(regexp.match_context_.get(), HEAP_LIMIT_KIB);
    pcre2_jit_stack_assign(regexp.match_context_.get(), thread_jit_stack, nullptr);
    pcre2_set_callout(regexp.match_context_.get(), reject_empty_iteration, nullptr);
    std::uint32_t capture_count = 0;
    // Equals the translator's capture count, since every PCRE2 capture comes from one ECMAScript
    // group.
    pcre2_pattern_info(regexp.code_.get(), PCRE2_INFO_CAPTURECOUNT, &capture_count);
    regexp.capture_count_ = capture_count;
    regexp.capture_offsets_ = std::move(translated->capture_offsets);
    return regexp;
}

// Returns pcre2_match's code: negative for no match or an error, otherwise one more than the
// highest-numbered capture that was set. Captures are views into subject and remain valid only
// while it lives.
int Regexp::run(std::string_view subject, bool want_captures, Captures* captures) const {
    pcre2_match_data* data = thread_match_data(static_cast<std::uint32_t>(capture_count_) + 1);
    if (data == nullptr) {
        return PCRE2_ERROR_NOMEMORY;
    }
    auto match = [&](std::uint32_t options) {
        return pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()),
                           subject.size(), 0, options, data, match_context_.get());
    };
    int rc = match(0);
    // Only a JIT stack overflow is retried. No-match, match-limit and other errors return as they
    // are.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
        // The interpreter keeps its backtracking state on the heap, under the heap limit.
        rc = match(PCRE2_NO_JIT);
    }
    if (rc < 0 || !want_captures) {
        return rc;
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    // Every group starts unset; groups numbered rc or higher were not set by the match and stay
    // nullopt.
    captures->assign(capture_count_, std::nullopt);
    for (std::size_t i = 1; i <= capture_count_ && static_cast<int>(i) < rc; ++i) {
        const PCRE2_SIZE start = ovector[2 * i];
        const PCRE2_SIZE end = ovector[2 * i + 1];
        if (start != PCRE2_UNSET) {
            (*captures)[i - 1] = subject.substr(start, end - start);
        }
    }
    return rc;
}

// Returns nullopt both for no match and for a match that hit a limit, so callers cannot tell the
// two apart.
std::optional<Regexp::Captures> Regexp::exec(std::string_view subject) const {
    Captures captures;
    if (run(subject, true, &captures) < 0) {
        return std::nullopt;
    }
    return captures;
}

// Skips capture extraction. Any negative code, including a hit limit, counts as no match.
bool Regexp::test(std::string_view subject) const {
    return run(subject, false, nullptr) >= 0;
}

}  // namespace window_shell::url_pattern_internal
