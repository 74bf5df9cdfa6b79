#include "config/context.hpp"

#include <string>
#include <utility>

#include <dovrel/build_settings.hpp>
#include <dovrel/icons.hpp>

#include "config/access_table.hpp"
#include "config/catalogue.hpp"
#include "config/identity.hpp"

namespace dovrel::config {

namespace {
constexpr std::uint32_t WINDOW_ICON_SIZE = 32;
}

window_shell::ApplicationContext create_application_context(
    window_shell::WebContentTable web_content) {
    window_shell::AppConfiguration configuration;
    configuration.product_name = std::string(PRODUCT_NAME);
    configuration.version = std::string(VERSION);
    configuration.identifier = std::string(APPLICATION_IDENTIFIER);

    configuration.windows.reserve(1);
    configuration.windows.push_back(main_window_definition(DASHBOARD_URL));
    // Security settings and the application switches keep the window shell's defaults.

    configuration.build_settings = build_settings(DASHBOARD_URL);
    configuration.bundle_settings = bundle_settings();

    auto content = window_shell::make_embedded_web_content(std::move(web_content));
    auto package = package_information(VERSION);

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
