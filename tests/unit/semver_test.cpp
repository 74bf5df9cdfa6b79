#include "window_shell/semver.hpp"

#include <gtest/gtest.h>

#include <compare>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace window_shell {
namespace {

struct Vector {
    bool valid;
    std::string text;
};

// Lines are "VALID<TAB>text" or "INVALID<TAB>text"; '#' starts a comment line.
std::vector<Vector> read_vectors() {
    std::ifstream in(std::string(DOVREL_CONFORMANCE_DIR) + "/semver-org-vectors.txt");
    std::vector<Vector> vectors;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const auto tab = line.find('\t');
        if (tab == std::string::npos) {
            ADD_FAILURE() << "malformed vector line: " << line;
            continue;
        }
        const std::string kind = line.substr(0, tab);
        if (kind != "VALID" && kind != "INVALID") {
            ADD_FAILURE() << "unknown vector kind: " << line;
            continue;
        }
        vectors.push_back({kind == "VALID", line.substr(tab + 1)});
    }
    return vectors;
}

TEST(SemanticVersion, SemverOrgVectors) {
    const std::vector<Vector> vectors = read_vectors();
    int valid = 0;
    int invalid = 0;
    for (const Vector& v : vectors) {
        const auto parsed = SemanticVersion::parse(v.text);
        if (v.valid) {
            ++valid;
            ASSERT_TRUE(parsed.has_value()) << v.text << ": " << parsed.error().message;
            EXPECT_EQ(parsed->to_string(), v.text);
        } else {
            ++invalid;
            ASSERT_FALSE(parsed.has_value()) << v.text << " parsed as " << parsed->to_string();
            EXPECT_NE(parsed.error().message.find('"' + v.text + '"'), std::string::npos)
                << parsed.error().message;
        }
    }
    // The whole file was read, not a prefix of it.
    EXPECT_EQ(valid, 31);
    EXPECT_EQ(invalid, 39);
}

TEST(SemanticVersion, Parts) {
    const auto v = SemanticVersion::parse("1.20.300-rc.1.x-y+build.007");
    ASSERT_TRUE(v.has_value()) << v.error().message;
    EXPECT_EQ(v->major(), "1");
    EXPECT_EQ(v->minor(), "20");
    EXPECT_EQ(v->patch(), "300");
    EXPECT_EQ(v->pre_release(), (std::vector<std::string>{"rc", "1", "x-y"}));
    EXPECT_EQ(v->build(), (std::vector<std::string>{"build", "007"}));

    const auto plain = SemanticVersion::parse("1.0.0");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->major(), "1");
    EXPECT_EQ(plain->minor(), "0");
    EXPECT_EQ(plain->patch(), "0");
    EXPECT_TRUE(plain->pre_release().empty());
    EXPECT_TRUE(plain->build().empty());
    EXPECT_EQ(plain->to_string(), "1.0.0");
}

TEST(SemanticVersion, ErrorsSayWhatIsWrong) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "empty"},
        {"1.2", "expected three numbers major.minor.patch, found 2"},
        {"1.2.3.4", "found 4"},
        {"01.1.1", "major version \"01\" has a leading zero"},
        {"1.x.1", "minor version \"x\" is not a decimal number"},
        {"1.1.", "patch version is empty"},
        {"1.2.3-0123", "numeric pre-release identifier \"0123\" has a leading zero"},
        {"1.0.0-alpha_beta", "pre-release identifier \"alpha_beta\" holds a character other"},
        {"1.0.0-alpha..1", "pre-release identifier 2 is empty"},
        {"1.0.0-", "pre-release after '-' is empty"},
        {"1.0.0+", "build metadata after '+' is empty"},
        {"1.1.2+.123", "build metadata identifier 1 is empty"},
        {"9.8.7+meta+meta", "second '+'"},
        {"1.0.0+a_b", "build metadata identifier \"a_b\""},
        // The first problem from the left is the one named.
        {"1.2-rc.01", "found 2"},
        {"01.2.3-rc.01+x_y", "major version \"01\""},
        {"1.2.3-rc.01+x_y", "\"01\" has a leading zero"},
    };
    for (const auto& [text, expected] : cases) {
        const auto parsed = SemanticVersion::parse(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_NE(parsed.error().message.find(expected), std::string::npos)
            << text << ": " << parsed.error().message;
    }
}

SemanticVersion version(const char* text) {
    auto parsed = SemanticVersion::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(SemanticVersion{});
}

// Each chain is in strictly ascending precedence.
TEST(SemanticVersion, PrecedenceChains) {
    const std::vector<std::vector<const char*>> chains = {
        {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
         "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"},
        {"1.0.0", "2.0.0", "2.1.0", "2.1.1"},
        {"1.9.0", "1.10.0", "1.11.0"},
        // Numeric identifiers compare as numbers whatever their length, below alphanumerics.
        {"1.0.0-2", "1.0.0-10", "1.0.0-99999999999999999999", "1.0.0-100000000000000000000",
         "1.0.0-0A", "1.0.0-A", "1.0.0-a"},
        {"99999999999999999999.0.0", "100000000000000000000.0.0", "100000000000000000000.0.1-rc",
         "100000000000000000000.0.1"},
        // Alphanumeric identifiers compare in ASCII order, hyphen included.
        {"1.0.0--", "1.0.0-0-", "1.0.0-Z", "1.0.0-a", "1.0.0-a.0", "1.0.0-a-", "1.0.0-aa"},
    };
    for (const auto& chain : chains) {
        for (std::size_t i = 0; i < chain.size(); ++i) {
            const SemanticVersion a = version(chain[i]);
            EXPECT_EQ(a.compare_precedence(a), std::strong_ordering::equal) << chain[i];
            for (std::size_t j = i + 1; j < chain.size(); ++j) {
                const SemanticVersion b = version(chain[j]);
                EXPECT_EQ(a.compare_precedence(b), std::strong_ordering::less)
                    << chain[i] << " < " << chain[j];
                EXPECT_EQ(b.compare_precedence(a), std::strong_ordering::greater)
                    << chain[j] << " > " << chain[i];
            }
        }
    }
}

TEST(SemanticVersion, BuildMetadataIgnoredByPrecedenceNotByEquality) {
    const SemanticVersion a = version("1.0.0-rc.1+build.1");
    const SemanticVersion b = version("1.0.0-rc.1+build.2");
    const SemanticVersion c = version("1.0.0-rc.1");
    EXPECT_EQ(a.compare_precedence(b), std::strong_ordering::equal);
    EXPECT_EQ(a.compare_precedence(c), std::strong_ordering::equal);
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a, version("1.0.0-rc.1+build.1"));
}

}  // namespace
}  // namespace window_shell
