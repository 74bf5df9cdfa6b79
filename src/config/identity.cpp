/*
 * Fills the window, build, bundle and package parts of the configuration from the identity
 * constants. Each step that parses text goes through expect_success, so an unparsable address or
 * version is fatal instead of leaving a default in place.
 */
#include "config/identity.hpp"

#include <string>
#include <utility>

#include <window_shell/error.hpp>
#include <window_shell/semver.hpp>
#include <window_shell/url.hpp>

namespace dovrel::config {

using window_shell::expect_success;

window_shell::WindowDefinition main_window_definition(std::string_view start_address) {
    window_shell::WindowDefinition window;
    // The start address must parse as a URL; width and height are the 1200 by 800 constants as
    // doubles.
    window.url = expect_success(window_shell::parse_url(start_address));
    window.title = std::string(PRODUCT_NAME);
    window.width = MAIN_WINDOW_WIDTH;
    window.height = MAIN_WINDOW_HEIGHT;
    return window;
}

window_shell::BuildSettings build_settings(std::string_view development_address) {
    window_shell::BuildSettings settings;
    settings.development_address = expect_success(window_shell::parse_url(development_address));
    settings.front_end_folder = window_shell::FrontEndFolder{std::string(FRONT_END_FOLDER)};
    return settings;
}

window_shell::BundleSettings bundle_settings() {
    window_shell::BundleSettings settings;
    settings.packaging_active = true;
    // Five slots for the five icon paths listed below, so the vector never grows.
    settings.icon_files.reserve(5);
    for (const char* file : {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                             "icons/icon.icns", "icons/icon.ico"}) {
        settings.icon_files.emplace_back(file);
    }
    // The WebView2 install mode stays at its default: the download bootstrapper, silent.
    return settings;
}

window_shell::PackageInformation package_information(std::string_view version) {
    // The positional members must follow PackageInformation's declared order: name, parsed
    // version, authors, description, package name.
    return window_shell::PackageInformation{
        std::string(PRODUCT_NAME), expect_success(window_shell::SemanticVersion::parse(version)),
        std::string(AUTHORS),      std::string(DESCRIPTION),
        std::string(PACKAGE_NAME),
    };
}

}  // namespace dovrel::config
