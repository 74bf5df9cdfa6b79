#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "window_shell/access.hpp"
#include "window_shell/config.hpp"
#include "window_shell/image.hpp"
#include "window_shell/semver.hpp"
#include "window_shell/web_content.hpp"

namespace window_shell {

// The identity as the window shell's application-information commands answer it.
struct PackageInformation {
    std::string product_name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// Everything the window shell needs from the program that is fixed when the program is built.
// Built once, handed to build_application, and never changed afterwards.
struct ApplicationContext {
    AppConfiguration configuration;
    PackageInformation package_information;
    std::optional<std::filesystem::path> configuration_folder;
    std::optional<std::vector<std::uint8_t>> application_icon;
    std::optional<Image> standard_window_icon;
    std::optional<Image> tray_image;
    AccessAuthority access_authority;
    std::unique_ptr<WebContent> web_content;
    std::optional<std::vector<std::string>> page_scripts;
};

}  // namespace window_shell
