#pragma once

#include <compare>
#include <string>
#include <string_view>
#include <vector>

#include "window_shell/error.hpp"

namespace window_shell {

// A version by Semantic Versioning 2.0.0. Numeric identifiers may be of any length, so they are
// kept as their decimal digits.
class SemanticVersion {
  public:
    static Result<SemanticVersion> parse(std::string_view text);

    const std::string& major() const { return major_; }
    const std::string& minor() const { return minor_; }
    const std::string& patch() const { return patch_; }
    const std::vector<std::string>& pre_release() const { return pre_release_; }
    const std::vector<std::string>& build() const { return build_; }

    std::string to_string() const;

    // Equality compares every part, build metadata included.
    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
    // Precedence: build metadata is ignored.
    std::strong_ordering compare_precedence(const SemanticVersion& other) const;

  private:
    std::string major_, minor_, patch_;
    std::vector<std::string> pre_release_;
    std::vector<std::string> build_;
};

}  // namespace window_shell
