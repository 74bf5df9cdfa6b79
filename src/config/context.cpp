/*
 * Assembles the application context from built-in constants. It builds a configuration with one
 * main window, the package information, the embedded web content, the window icon and an access
 * authority. The permission catalogue and the command access table both come from the same module
 * list. Each built-in value is parsed through expect_success, so a constant that does not parse
 * ends the context creation thread rather than producing a partial context.
 */
#include "config/context.hpp"

#include <string>
#include <utility>
#include <vector>

#include <dovrel/build_settings.hpp>
#include <dovrel/icons.hpp>

#include "config/access_table.hpp"
#include "config/catalogue.hpp"
#include "config/identity.hpp"

namespace dovrel::config {

namespace {
// Used as both width and height, so the borrowed icon pixels are read as a 32 by 32 image.
constexpr std::uint32_t WINDOW_ICON_SIZE = 32;
}

window_shell::ApplicationContext create_application_context(
    window_shell::WebContentTable web_content) {
    std::string product_name(PRODUCT_NAME);
    std::string version(VERSION);
    std::string identifier(APPLICATION_IDENTIFIER);

    std::vector<window_shell::WindowDefinition> windows;
    windows.reserve(1);
    // The main window opens DASHBOARD_URL, and the development address in build_settings is the
    // same constant.
    windows.push_back(main_window_definition(DASHBOARD_URL));

    // Designated initializers must follow the members' declaration order, so a reordered or
    // inserted member has to be placed to match.
    window_shell::AppConfiguration configuration{
        .schema_reference = std::nullopt,
        .product_name = std::move(product_name),
        .executable_name = std::nullopt,
        .version = std::move(version),
        .identifier = std::move(identifier),
        .windows = std::move(windows),
        .security = window_shell::SecuritySettings{},
        .declared_tray = std::nullopt,
        .private_window_api = false,
        .global_page_object = false,
        .linux_application_id = false,
        .build_settings = build_settings(DASHBOARD_URL),
        .bundle_settings = bundle_settings(),
        .plugin_settings = {},
    };

    auto content = window_shell::make_embedded_web_content(std::move(web_content));
    auto package = package_information(VERSION);

    // Both come from the modules list, so every command key granted in the table has matching
    // allow- permissions in the catalogue.
    auto catalogue = build_permission_catalogue();
    auto table = build_command_access_table(DASHBOARD_URL_PATTERN, MAKER_DOMAIN_URL_PATTERN);

    return window_shell::ApplicationContext{
        .configuration = std::move(configuration),
        .package_information = std::move(package),
        .configuration_folder = std::filesystem::path(CONFIGURATION_FOLDER),
        .application_icon = std::nullopt,
        // The pixels stay in the program's read-only data.
        .standard_window_icon = window_shell::Image::borrowed(dovrel::icons::WINDOW_ICON_RGBA,
                                                              WINDOW_ICON_SIZE, WINDOW_ICON_SIZE),
        .tray_image = std::nullopt,
        .access_authority =
            window_shell::build_access_authority(std::move(catalogue), std::move(table)),
        .web_content = std::move(content),
        .page_scripts = std::nullopt,
    };
}

}  // namespace dovrel::config
