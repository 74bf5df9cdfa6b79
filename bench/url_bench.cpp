// Parsing cost of a typical dashboard address and of 1 MiB inputs (which must stay linear).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "window_shell/url.hpp"

namespace {

using window_shell::parse_url;

void parse_dashboard_address(benchmark::State& state) {
    for (auto _ : state) {
        auto url = parse_url("https://dash.dovrel.com/projects/42/builds?tab=log#line-120");
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK(parse_dashboard_address);

void parse_relative_to_dashboard(benchmark::State& state) {
    const auto base = parse_url("https://dash.dovrel.com/projects/42/builds?tab=log#line-120");
    for (auto _ : state) {
        // The base is used without a check. "../43/builds" drops "builds" and "42" from the base
        // path /projects/42/builds, which gives /projects/43/builds with the new query.
        auto url = parse_url("../43/builds?tab=summary", &*base);
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK(parse_relative_to_dashboard);

void parse_international_host(benchmark::State& state) {
    for (auto _ : state) {
        auto url = parse_url(
            "https://b\xC3\xBC"
            "cher.dovrel.com/x");
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK(parse_international_host);

constexpr std::size_t MIB = std::size_t{1} << 20;

// Repeats unit until the text reaches 1 MiB, then cuts it to exactly MIB bytes, so the last unit
// may be cut short.
std::string mib_of(std::string prefix, std::string_view unit) {
    while (prefix.size() < MIB)
        prefix += unit;
    prefix.resize(MIB);
    return prefix;
}

// A failed parse marks the run as an error; the bytes processed are iterations × input size, so
// throughput is reported.
void parse_mib(benchmark::State& state, const std::string& input) {
    for (auto _ : state) {
        auto url = parse_url(input);
        if (!url)
            state.SkipWithError(url.error().message.c_str());
        benchmark::DoNotOptimize(url);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}

void parse_mib_path(benchmark::State& state) {
    parse_mib(state, mib_of("https://dash.dovrel.com", "/builds"));
}
BENCHMARK(parse_mib_path)->Unit(benchmark::kMillisecond);

void parse_mib_dot_segments(benchmark::State& state) {
    // Dot segments in mixed encodings, "%2e%2E" and ".", repeated over a whole mebibyte of path.
    parse_mib(state, mib_of("https://dash.dovrel.com", "/a/%2e%2E/./b/.."));
}
BENCHMARK(parse_mib_dot_segments)->Unit(benchmark::kMillisecond);

void parse_mib_query(benchmark::State& state) {
    parse_mib(state, mib_of("https://dash.dovrel.com/?", "tab=log&line=120 "));
}
BENCHMARK(parse_mib_query)->Unit(benchmark::kMillisecond);

void parse_mib_credentials(benchmark::State& state) {
    // Every '@' restarts the credentials; the host comes after the last one.
    std::string input = mib_of("https://", "u:p@");
    input += "dash.dovrel.com/";
    parse_mib(state, input);
}
BENCHMARK(parse_mib_credentials)->Unit(benchmark::kMillisecond);

void parse_mib_host(benchmark::State& state) {
    parse_mib(state, mib_of("https://", "dash.") + ".com/");
}
BENCHMARK(parse_mib_host)->Unit(benchmark::kMillisecond);

void parse_mib_opaque_path(benchmark::State& state) {
    // A data URL, whose text after the scheme forms an opaque path.
    parse_mib(state, mib_of("data:text/plain,", "dovrel "));
}
BENCHMARK(parse_mib_opaque_path)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
