// Cost of one access decision with the built-in authority.

#include <benchmark/benchmark.h>

#include <string_view>

#include <dovrel/build_settings.hpp>
#include <window_shell/access.hpp>
#include <window_shell/url.hpp>

#include "config/context.hpp"

namespace {

// The program's own authority, as the built-in configuration makes it.
const window_shell::AccessAuthority& authority() {
    static const window_shell::ApplicationContext context =
        dovrel::config::create_application_context({});
    return context.access_authority;
}

window_shell::CallerOrigin remote(std::string_view url) {
    return window_shell::RemoteCaller{*window_shell::parse_url(url)};
}

void decide(benchmark::State& state, const window_shell::CallerOrigin& origin,
            std::string_view command) {
    const window_shell::AccessRequest request{command, "main", "main", origin};
    for (auto _ : state) {
        auto decision = window_shell::decide_access(authority(), request);
        benchmark::DoNotOptimize(decision);
    }
}

// Both remote grants test the URL and count.
void BM_AdmittedDashboardNotify(benchmark::State& state) {
    decide(state, remote("https://dash.dovrel.com/jobs?id=7#log"), "plugin:notification|notify");
}

// Both remote grants test the URL and fail; the refusal text is built.
void BM_RefusedOtherSiteNotify(benchmark::State& state) {
    decide(state, remote("https://example.com/"), "plugin:notification|notify");
}

// A local-only key: the grant's origin kind differs, so no URL is tested.
void BM_RefusedDashboardWindowTitle(benchmark::State& state) {
    decide(state, remote("https://dash.dovrel.com/"), "plugin:window|title");
}

void BM_RefusedUnknownKey(benchmark::State& state) {
    decide(state, remote("https://dash.dovrel.com/"), "plugin:window|start_dragging");
}

void BM_AdmittedLocalWindowTitle(benchmark::State& state) {
    decide(state, window_shell::LocalCaller{}, "plugin:window|title");
}

void BM_NotDecidedShellCommand(benchmark::State& state) {
    decide(state, remote("https://dash.dovrel.com/"), "set_app_icon");
}

BENCHMARK(BM_AdmittedDashboardNotify);
BENCHMARK(BM_RefusedOtherSiteNotify);
BENCHMARK(BM_RefusedDashboardWindowTitle);
BENCHMARK(BM_RefusedUnknownKey);
BENCHMARK(BM_AdmittedLocalWindowTitle);
BENCHMARK(BM_NotDecidedShellCommand);

}  // namespace

BENCHMARK_MAIN();
