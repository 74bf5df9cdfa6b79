// Page-command channel benchmark (a program, run under a display; see channel_bench.sh).
//
// One web view with the channel attached loads a page that makes 10,000 sequential calls of a
// trivial shell command, as many sequential posts to a bare script message handler with reply in
// the page world (the web view's own round trip, with no channel logic), and as many through a
// bare isolated-world hop (page event, post from that world, reply event: the floor the channel's
// design stands on), in alternating blocks.
// Time is taken here, natively: the gap between two consecutive arrivals at the native side is one
// whole round trip page -> native -> page. Then 10,000 calls at once (all must settle; the main
// loop must not stall), and a 16 MiB argument as raw bytes and as JSON.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "channel_bench_page.hpp"
#include "gtk/bridge.hpp"
#include "window_shell/application.hpp"
#include "window_shell/channel.hpp"

namespace {

using window_shell::make_error;
using window_shell::Result;

// Gives ChannelEnvironment an Application to hold: no web view is found for any label, shutdown
// and cleanup do nothing, and the config directory, menus, menu items and tray icon each fail with
// the error "none".
class BenchApplication final : public window_shell::Application {
  public:
    std::shared_ptr<window_shell::WebView> get_webview(std::string_view) override {
        return nullptr;
    }
    bool is_webview_window(const window_shell::Window&) const override { return false; }
    void request_shutdown(int) override {}
    void cleanup_before_exit() override {}
    Result<std::filesystem::path> application_config_directory() const override {
        return make_error("none");
    }
    // Returns a reference to the member icon_, which stays empty, so the reference is valid for as
    // long as this object lives.
    const std::optional<window_shell::Image>& standard_window_icon() const override {
        return icon_;
    }
    Result<std::shared_ptr<window_shell::MenuItem>> create_menu_item(
        std::string, std::string, bool, std::optional<std::string>) override {
        return make_error("none");
    }
    Result<std::shared_ptr<window_shell::Menu>> create_menu(
        std::vector<std::shared_ptr<window_shell::MenuItem>>) override {
        return make_error("none");
    }
    window_shell::TrayIconDescription new_tray_icon_description() override { return {}; }
    Result<std::shared_ptr<window_shell::TrayIcon>> build_tray_icon(
        window_shell::TrayIconDescription) override {
        return make_error("none");
    }

  private:
    std::optional<window_shell::Image> icon_;
};

// Web content that holds nothing; the bench page reaches the view directly through
// webkit_web_view_load_html in main, so no lookup here ever finds content.
class NoContent final : public window_shell::WebContent {
  public:
    void prepare(window_shell::Application&) override {}
    std::optional<std::vector<std::uint8_t>> find_content(std::string_view) const override {
        return std::nullopt;
    }
    std::vector<std::pair<std::string, std::span<const std::uint8_t>>> list_content()
        const override {
        return {};
    }
    std::vector<std::string> list_security_hashes(std::string_view) const override { return {}; }
};

// Which block the page is in. Ping arrivals count only in channel, raw-handler arrivals only in
// raw or hop, and main-loop gaps are watched only in burst and big.
enum class Phase { idle, raw, channel, hop, burst, big };

// State shared by every callback; all of them run on the GTK main loop, so no locking is used.
struct Bench {
    Phase phase = Phase::idle;
    // Monotonic timestamps in microseconds of the current block's arrivals; start_phase and
    // close_phase both clear it.
    std::vector<gint64> arrivals;
    // Round trips in milliseconds, and the time of whole blocks of calls.
    std::vector<double> raw_gaps, channel_gaps, hop_gaps;
    double raw_total_ms = 0, channel_total_ms = 0, hop_total_ms = 0;
    std::size_t raw_calls = 0, channel_calls = 0, hop_calls = 0;
    gint64 phase_start = 0;
    gint64 last_tick = 0;
    // Longest interval in microseconds between two on_tick calls during burst or big; more than
    // 100000 (100 ms) fails the burst.
    gint64 max_gap = 0;
    bool failed = false;
    // Process exit code: 0 on success and 1 on failure, both set at "done" or "failed", and 2 on
    // timeout.
    int exit_status = 1;
};

Bench bench;
// Takes the values by copy, so sorting leaves the caller's gaps untouched. The index rounds down:
// for 9999 gaps, 0.5 gives 0.5 × 9998 = 4999 and 0.99 gives floor(9897.02) = 9897.
double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

// Turns a block's n arrivals into n − 1 round trips in milliseconds and adds them to that kind's
// totals; blocks of one kind alternate with the others, so gaps, time and calls pile up over
// several blocks. Fewer than two arrivals give no round trip, so the run is marked failed.
void close_phase(std::vector<double>& gaps, double& total_ms, std::size_t& calls) {
    if (bench.arrivals.size() < 2) {
        bench.failed = true;
        return;
    }
    // The page makes its calls one after another, so the gap between two neighbouring arrivals
    // spans one whole trip page -> native -> page.
    for (std::size_t i = 1; i < bench.arrivals.size(); ++i) {
        gaps.push_back(static_cast<double>(bench.arrivals[i] - bench.arrivals[i - 1]) / 1000.0);
    }
    // Block time from start_phase to the end mark; dividing the summed time by the summed calls
    // gives the mean that is printed later.
    total_ms += static_cast<double>(g_get_monotonic_time() - bench.phase_start) / 1000.0;
    calls += bench.arrivals.size();
    bench.arrivals.clear();
}

// Answers the bench page's commands and returns true for those it answers; any other name returns
// false without touching the invocation.
class BenchCommands final : public window_shell::PageCommandCallback {
  public:
    bool call(window_shell::Invocation& invocation) override {
        const std::string& name = invocation.command();
        // A ping is timestamped only during a channel block, so pings sent at other times never
        // enter the gaps.
        if (name == "ping") {
            if (bench.phase == Phase::channel) {
                bench.arrivals.push_back(g_get_monotonic_time());
            }
            invocation.resolve(nullptr);
            return true;
        }
        if (name == "warm") {
            invocation.resolve(nullptr);
            return true;
        }
        // Answers with the argument's size: the byte count of a raw-bytes body, or else the length
        // of the string argument "data", rejecting with that lookup's error message when it fails.
        // A 16 MiB argument must answer 16777216, which on_report checks.
        if (name == "size") {
            const auto& body = invocation.body();
            if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&body)) {
                invocation.resolve(bytes->size());
            } else {
                auto data = invocation.string_argument("data");
                if (data) {
                    invocation.resolve(data->size());
                } else {
                    invocation.reject(data.error().message);
                }
            }
            return true;
        }
        return false;
    }
};

// Serves both rawBench (page world) and hopBench (isolated world); the current phase decides which
// block an arrival belongs to, and outside raw and hop it only answers.
gboolean on_raw(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                gpointer) {
    if (bench.phase == Phase::raw || bench.phase == Phase::hop) {
        bench.arrivals.push_back(g_get_monotonic_time());
    }
    // Every call gets the string "ok" as its reply value; the local reference is dropped once it
    // has been handed to the reply.
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "ok");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

// Also resets last_tick, so the time before the block never counts toward max_gap.
void start_phase(Phase phase) {
    bench.phase = phase;
    bench.arrivals.clear();
    bench.phase_start = g_get_monotonic_time();
    bench.max_gap = 0;
    bench.last_tick = g_get_monotonic_time();
}

// The page posts its progress marks as JSON text. The parse runs with exceptions off, and
// elapsed_ms is taken against the current block's start before any branch restarts it.
void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    gchar* text = jsc_value_to_string(value);
    const auto mark = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
    const std::string phase = mark.value("phase", "");
    const double elapsed_ms =
        static_cast<double>(g_get_monotonic_time() - bench.phase_start) / 1000.0;
    if (phase == "hop-start") {
        start_phase(Phase::hop);
    } else if (phase == "hop-end") {
        close_phase(bench.hop_gaps, bench.hop_total_ms, bench.hop_calls);
        bench.phase = Phase::idle;
    } else if (phase == "raw-start") {
        start_phase(Phase::raw);
    } else if (phase == "raw-end") {
        close_phase(bench.raw_gaps, bench.raw_total_ms, bench.raw_calls);
        bench.phase = Phase::idle;
    } else if (phase == "channel-start") {
        start_phase(Phase::channel);
    } else if (phase == "channel-end") {
        close_phase(bench.channel_gaps, bench.channel_total_ms, bench.channel_calls);
        bench.phase = Phase::idle;
    } else if (phase == "burst-start") {
        start_phase(Phase::burst);
    } else if (phase == "burst-end") {
        // The burst passes only if all 10000 calls settled and were fulfilled and the main loop
        // never went more than 100 ms between ticks.
        const int settled = mark.value("settled", 0);
        const int fulfilled = mark.value("fulfilled", 0);
        std::printf(
            "burst: 10000 calls at once: %d settled, %d fulfilled, %.1f ms in all, "
            "longest main-loop gap %.1f ms\n",
            settled, fulfilled, elapsed_ms, static_cast<double>(bench.max_gap) / 1000.0);
        if (settled != 10000 || fulfilled != 10000 || bench.max_gap > 100000) {
            bench.failed = true;
        }
        bench.phase = Phase::idle;
    } else if (phase == "big-start") {
        start_phase(Phase::big);
    } else if (phase == "big-bytes" || phase == "big-json") {
        std::printf(
            "%s: 16 MiB argument answered with %s after %.1f ms, longest main-loop gap "
            "%.1f ms\n",
            phase.c_str(), mark["answer"].dump().c_str(), elapsed_ms,
            static_cast<double>(bench.max_gap) / 1000.0);
        if (mark["answer"] != nlohmann::json(16 * 1024 * 1024)) {
            bench.failed = true;
        }
        start_phase(Phase::big);
    } else if (phase == "done" || phase == "failed") {
        if (phase == "failed") {
            std::printf("page failed: %s\n", mark.value("error", "").c_str());
            bench.failed = true;
        }
        // The summary needs both raw and channel gaps; each ratio compares medians of round trips,
        // and the mean ratio compares block time per call.
        if (!bench.raw_gaps.empty() && !bench.channel_gaps.empty()) {
            const double raw_median = percentile(bench.raw_gaps, 0.5);
            const double channel_median = percentile(bench.channel_gaps, 0.5);
            std::printf(
                "raw script message (%zu calls): median %.3f ms, p99 %.3f ms, mean %.3f ms\n",
                bench.raw_calls, raw_median, percentile(bench.raw_gaps, 0.99),
                bench.raw_total_ms / static_cast<double>(bench.raw_calls));
            std::printf("channel (%zu calls): median %.3f ms, p99 %.3f ms, mean %.3f ms\n",
                        bench.channel_calls, channel_median, percentile(bench.channel_gaps, 0.99),
                        bench.channel_total_ms / static_cast<double>(bench.channel_calls));
            std::printf(
                "isolated-world hop alone (%zu calls): median %.3f ms, p99 %.3f ms, mean "
                "%.3f ms\n",
                bench.hop_calls, percentile(bench.hop_gaps, 0.5), percentile(bench.hop_gaps, 0.99),
                bench.hop_total_ms / static_cast<double>(bench.hop_calls));
            std::printf("channel / raw: median %.2f, mean %.2f (goal 1.30)\n",
                        channel_median / raw_median,
                        (bench.channel_total_ms / static_cast<double>(bench.channel_calls)) /
                            (bench.raw_total_ms / static_cast<double>(bench.raw_calls)));
            std::printf("hop alone / raw: median %.2f; channel / hop alone: median %.2f\n",
                        percentile(bench.hop_gaps, 0.5) / raw_median,
                        channel_median / percentile(bench.hop_gaps, 0.5));
        }
        bench.exit_status = bench.failed ? 1 : 0;
        gtk_main_quit();
    }
}

// Runs every 5 ms. An interval much longer than 5 ms means the main loop was busy, and last_tick
// is updated every time so that each interval spans only two neighbouring ticks.
gboolean on_tick(gpointer) {
    const gint64 now = g_get_monotonic_time();
    if (bench.phase == Phase::burst || bench.phase == Phase::big) {
        bench.max_gap = std::max(bench.max_gap, now - bench.last_tick);
    }
    bench.last_tick = now;
    return G_SOURCE_CONTINUE;
}

// Stops a run that hangs after 300 seconds with exit status 2; returning G_SOURCE_REMOVE makes it
// fire only once.
gboolean on_timeout(gpointer) {
    std::printf("benchmark did not finish in time\n");
    bench.exit_status = 2;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);

    BenchApplication app;
    NoContent content;
    // An authority built from two empty inputs, passed to the channel environment.
    const auto authority = window_shell::build_access_authority({}, {});
    BenchCommands commands;
    window_shell::gtk::ChannelEnvironment environment{app, authority, content, &commands, {}, {}};

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // The bridge is attached before the page loads, so the channel is in place from the first
    // document; it is held until after gtk_main.
    auto bridge = window_shell::gtk::attach_page_bridge(view, "main", "main", environment);

    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    // rawBench is registered with no world, that is, in the page's own world, which gives the web
    // view's bare round trip with reply.
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "rawBench",
                                                                           nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::rawBench", G_CALLBACK(on_raw),
                     nullptr);
    // The same hop through an isolated world that the channel takes, with nothing else.
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "hopBench",
                                                                           "bench-world");
    g_signal_connect(manager, "script-message-with-reply-received::hopBench", G_CALLBACK(on_raw),
                     nullptr);
    const std::string hop(reinterpret_cast<const char*>(bench_page::CHANNEL_BENCH_HOP.data()),
                          bench_page::CHANNEL_BENCH_HOP.size());
    WebKitUserScript* hop_script = webkit_user_script_new_for_world(
        hop.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, "bench-world", nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, hop_script);
    webkit_user_script_unref(hop_script);
    // Progress marks need no reply, so this handler is registered without one.
    webkit_user_content_manager_register_script_message_handler(manager, "benchReport");
    g_signal_connect(manager, "script-message-received::benchReport", G_CALLBACK(on_report),
                     nullptr);

    // The 5 ms tick drives max_gap; it is added before the page loads so it covers every burst and
    // big block.
    g_timeout_add(5, on_tick, nullptr);
    g_timeout_add_seconds(300, on_timeout, nullptr);
    gtk_widget_show_all(window);

    const std::string page(reinterpret_cast<const char*>(bench_page::CHANNEL_BENCH_PAGE.data()),
                           bench_page::CHANNEL_BENCH_PAGE.size());
    // The page gets an https base URL with a host under the reserved ".invalid" name.
    webkit_web_view_load_html(view, page.c_str(), "https://bench.invalid/");
    gtk_main();

    // The bridge is released before the window and its web view are destroyed.
    bridge.reset();
    gtk_widget_destroy(window);
    return bench.exit_status;
}
