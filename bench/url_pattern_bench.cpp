// Matching page URLs against the window shell's two built-in remote-content patterns.

#include <benchmark/benchmark.h>

#include <string>

#include "window_shell/url.hpp"
#include "window_shell/url_pattern.hpp"

namespace {

using window_shell::compile_remote_url_pattern;
using window_shell::parse_url;

// The two built-in patterns: one exact host, and one wildcard label under dovrel.com, each with
// any path.
constexpr const char* DASHBOARD = "https://dash.dovrel.com/*";
constexpr const char* MAKER_DOMAIN = "https://*.dovrel.com/*";

// Both patterns are compiled once, outside the timed loop; each iteration tests the same URL
// against both, and a failed compile skips the benchmark.
void test_both(benchmark::State& state, const window_shell::Url& url) {
    const auto dashboard = compile_remote_url_pattern(DASHBOARD);
    const auto maker_domain = compile_remote_url_pattern(MAKER_DOMAIN);
    if (!dashboard || !maker_domain) {
        state.SkipWithError("the built-in patterns do not compile");
        return;
    }
    for (auto _ : state) {
        const bool dashboard_match = dashboard->test(url);
        const bool maker_match = maker_domain->test(url);
        benchmark::DoNotOptimize(dashboard_match);
        benchmark::DoNotOptimize(maker_match);
    }
}

void BM_DashboardUrlAgainstBothPatterns(benchmark::State& state) {
    const auto url =
        parse_url("https://dash.dovrel.com/app/inbox?folder=primary&page=2#message-42");
    test_both(state, *url);
}
BENCHMARK(BM_DashboardUrlAgainstBothPatterns);

void BM_ForeignUrlAgainstBothPatterns(benchmark::State& state) {
    // The host ends in "dovrel.com" but not in ".dovrel.com".
    const auto url = parse_url("https://evildovrel.com/app/inbox?folder=primary#message-42");
    test_both(state, *url);
}
BENCHMARK(BM_ForeignUrlAgainstBothPatterns);

// A page controls its own URL: a mebibyte of path, query and fragment must cost no more than a
// scan of it.
void BM_MebibyteUrlAgainstBothPatterns(benchmark::State& state) {
    // A path of at least 1 MiB made of "segment/", followed by a 4096-byte query and a 4096-byte
    // fragment.
    std::string text = "https://dash.dovrel.com/";
    while (text.size() < (1U << 20U)) {
        text += "segment/";
    }
    text += "?q=" + std::string(4096, 'x') + "#" + std::string(4096, 'y');
    const auto url = parse_url(text);
    if (!url) {
        state.SkipWithError("the URL does not parse");
        return;
    }
    test_both(state, *url);
    // Throughput is counted over the parsed URL's href, which may differ in length from the text
    // it was parsed from.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(url->href().size()));
}
BENCHMARK(BM_MebibyteUrlAgainstBothPatterns)->Unit(benchmark::kMicrosecond);

// exec() cannot take test()'s shortcuts: the regular expressions run over the whole URL.
void BM_MebibyteUrlExecDashboard(benchmark::State& state) {
    std::string text = "https://dash.dovrel.com/";
    while (text.size() < (1U << 20U)) {
        text += "segment/";
    }
    const auto url = parse_url(text);
    const auto dashboard = compile_remote_url_pattern(DASHBOARD);
    if (!url || !dashboard) {
        state.SkipWithError("setup failed");
        return;
    }
    for (auto _ : state) {
        auto result = dashboard->exec(*url);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_MebibyteUrlExecDashboard)->Unit(benchmark::kMicrosecond);

void BM_MebibyteHostAgainstMakerDomain(benchmark::State& state) {
    std::string host;
    while (host.size() < (1U << 20U)) {
        // Labels of 16 bytes ("abcdefghijklmno.") repeated past 1 MiB, so the host ends in
        // dovrel.com after about 65536 labels.
        host += "abcdefghijklmno.";
    }
    const auto url = parse_url("https://" + host + "dovrel.com/");
    if (!url) {
        state.SkipWithError("the URL does not parse");
        return;
    }
    test_both(state, *url);
}
BENCHMARK(BM_MebibyteHostAgainstMakerDomain)->Unit(benchmark::kMicrosecond);

// Paid once per remote grant when the access table is built.
void BM_CompileRemotePattern(benchmark::State& state) {
    // Compiles only the wildcard pattern.
    for (auto _ : state) {
        auto pattern = compile_remote_url_pattern(MAKER_DOMAIN);
        benchmark::DoNotOptimize(pattern);
    }
}
BENCHMARK(BM_CompileRemotePattern)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
