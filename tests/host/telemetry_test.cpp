// Crash reporting below the network: endpoint parsing, envelopes, what the service's answers do to stored
// reports, scrubbing, the system facts and the web-address check of open_url.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../engine/test_util.h"
#include "platform/url_opener.h"
#include "telemetry/dsn.h"
#include "telemetry/envelope.h"
#include "telemetry/outbox.h"
#include "telemetry/scrub.h"
#include "telemetry/system_info.h"
#include "telemetry/telemetry.h"
#include "telemetry/transport.h"

namespace kelvara::host::telemetry {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

void write_file(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

TEST(Dsn, ParsesTheEnvelopeAddressAndRefusesTheRest) {
    struct Case {
        const char* dsn;
        const char* url;  // null: refused
        const char* key;
    };
    const Case cases[] = {
        {"https://abc123@o1.ingest.example.io/42", "https://o1.ingest.example.io/api/42/envelope/", "abc123"},
        {"http://key:secret@127.0.0.1:9000/sentry/7", "http://127.0.0.1:9000/sentry/api/7/envelope/", "key"},
        {"http://key@[::1]:9000/7", "http://[::1]:9000/api/7/envelope/", "key"},
        {"https://abc@host/42/", "https://host/api/42/envelope/", "abc"},
        {"https://host/42", nullptr, nullptr},    // no key
        {"https://abc@host", nullptr, nullptr},   // no project
        {"ftp://abc@host/42", nullptr, nullptr},  // not HTTP
        {"not a dsn", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dsn);
        const auto dsn = parse_dsn(c.dsn);
        if (c.url == nullptr) {
            EXPECT_FALSE(dsn);
            continue;
        }
        ASSERT_TRUE(dsn);
        EXPECT_EQ(dsn->envelope_url, c.url);
        EXPECT_EQ(dsn->public_key, c.key);
    }
    EXPECT_EQ(endpoint_origin("http://k@127.0.0.1:9000/sentry/7"), "http://127.0.0.1:9000");
    EXPECT_EQ(endpoint_origin("https://abc@o1.ingest.example.io/42"), "https://o1.ingest.example.io");
    EXPECT_EQ(endpoint_origin(""), "");
    EXPECT_EQ(auth_header(*parse_dsn("https://k1@h/1"), "kelvara.native/1"),
              "Sentry sentry_version=7, sentry_client=kelvara.native/1, sentry_key=k1");
}

TEST(Transport, AnswersDecideWhatHappensToTheEnvelope) {
    using K = SendResult::Kind;
    struct Case {
        long status;
        const char* retry_after;
        const char* limits;
        K kind;
        long wait;
    };
    const Case cases[] = {
        {200, "", "", K::Sent, 0},
        {202, "", "", K::Sent, 0},
        {400, "", "", K::Rejected, 0},
        {413, "", "", K::Rejected, 0},
        {429, "30", "", K::RateLimited, 30},
        {429, "", "", K::RateLimited, 60},
        {429, "5", "120:error;transaction:organization, 10:session:project", K::RateLimited, 120},
        {429, "5", "300::organization", K::RateLimited, 300},  // no categories: everything
        {429, "7", "99:transaction:org", K::RateLimited, 7},   // not about events
        {500, "", "", K::RetryLater, 0},
        {503, "10", "", K::RetryLater, 0},
        {0, "", "", K::RetryLater, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.limits);
        const auto r = classify_response(c.status, c.retry_after, c.limits);
        EXPECT_EQ(r.kind, c.kind);
        if (c.kind == K::RateLimited) {
            EXPECT_EQ(r.retry_after.count(), c.wait);
        }
    }
}

TEST(Envelope, ReadsItemsWithAndWithoutLengthAndWritesLengths) {
    const std::string stored =
        "{\"event_id\":\"0123456789abcdef0123456789abcdef\"}\n"
        "{\"type\":\"event\"}\n{\"message\":\"a\"}\n"
        "{\"type\":\"attachment\",\"length\":7}\nab\ncd\n\n";
    auto env = parse_envelope(stored);
    ASSERT_TRUE(env);
    ASSERT_EQ(env->items.size(), 2u);
    EXPECT_EQ(env->items[0].payload, "{\"message\":\"a\"}");
    EXPECT_EQ(env->items[1].payload, "ab\ncd\n\n");
    const std::string text = serialize_envelope(*env);
    EXPECT_NE(text.find("{\"type\":\"event\",\"length\":15}\n{\"message\":\"a\"}\n"), std::string::npos);
    auto again = parse_envelope(text);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->items[1].payload, env->items[1].payload);

    EXPECT_FALSE(parse_envelope(""));
    EXPECT_FALSE(parse_envelope("{\"event_id\":\"x\"}\n{\"type\":\"event\",\"length\":500}\nshort\n"));  // torn
    EXPECT_FALSE(parse_envelope("{\"event_id\":\"x\"}\n{\"no_type\":1}\n{}\n"));
}

TEST(Envelope, PreparedForSendingIsScrubbedAndStamped) {
    const std::string stored =
        "{\"event_id\":\"0123456789abcdef0123456789abcdef\"}\n{\"type\":\"event\"}\n"
        "{\"exception\":{\"values\":[{\"type\":\"std::filesystem::filesystem_error\",\"value\":\"cannot open "
        "[/home/bob/Secret Plans/x.txt]\",\"stacktrace\":{\"frames\":[{\"package\":\"/home/bob/bin/kelvara\"}]}}]},"
        "\"debug_meta\":{\"images\":[{\"code_file\":\"/usr/lib/x86_64-linux-gnu/libgtk-3.so.0\"}]}}\n";
    const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(1780000000123));
    const auto body = prepare_for_sending(stored, Identity{"/home/bob", "bob"}, now);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->find("/home/bob"), std::string::npos);
    EXPECT_EQ(body->find("Secret"), std::string::npos);
    auto env = parse_envelope(*body);
    ASSERT_TRUE(env);
    EXPECT_EQ(env->header["sent_at"], "2026-05-28T20:26:40.123Z");
    const Json event = Json::parse(env->items[0].payload);
    EXPECT_EQ(event["exception"]["values"][0]["value"], "cannot open [<path>]");
    EXPECT_EQ(event["exception"]["values"][0]["stacktrace"]["frames"][0]["package"], "kelvara");
    EXPECT_EQ(event["debug_meta"]["images"][0]["code_file"], "libgtk-3.so.0");
}

TEST(Scrub, TextsLoseTheUsersPathsAndName) {
    std::ifstream in(KELVARA_SCRUB_CASES);
    ASSERT_TRUE(in) << KELVARA_SCRUB_CASES;
    const Json cases = Json::parse(in)["cases"];
    ASSERT_GT(cases.size(), 5u);
    for (const auto& c : cases) {
        const Identity who{c["home"], c["user"]};
        EXPECT_EQ(scrub_text(c["text"].get<std::string>(), who), c["expected"].get<std::string>());
    }
}

TEST(Scrub, EveryStringOfTheEventIsCovered) {
    Json event = {{"message", "opened /home/carol/diary.txt"},
                  {"breadcrumbs", Json::array({{{"message", "carol clicked"}, {"data", {{"arg", "~/x"}}}}})},
                  {"tags", {{"folder", "/home/carol"}}},
                  {"contexts", {{"os", {{"name", "Debian GNU/Linux 12 (bookworm)"}}}}}};
    scrub_event(event, Identity{"/home/carol", "carol"});
    EXPECT_EQ(event["message"], "opened <path>");
    EXPECT_EQ(event["breadcrumbs"][0]["message"], "<user> clicked");
    EXPECT_EQ(event["breadcrumbs"][0]["data"]["arg"], "<path>");
    EXPECT_EQ(event["tags"]["folder"], "<path>");
    EXPECT_EQ(event["contexts"]["os"]["name"], "Debian GNU/Linux 12 (bookworm)");
}

// ---- the report folder and the service's answers ---------------------------------------------------

class OutboxTest : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path dir = tmp.path() / "reports";
    std::atomic<bool> cancel{false};
    Outbox::Clock::time_point t0 = Outbox::Clock::time_point(std::chrono::seconds(1'800'000'000));

    // Written in order, each one second older than the next.
    void store(int count) {
        for (int i = 0; i < count; ++i) {
            const auto p = dir / ("e" + std::to_string(i) + ".envelope");
            write_file(p, "{\"event_id\":\"e" + std::to_string(i) +
                              "\"}\n{\"type\":\"event\"}\n{\"n\":" + std::to_string(i) + "}\n");
            fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(100 - i));
        }
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& p : Outbox(dir, 100).pending()) out.push_back(p.stem().string());
        return out;
    }
    // Answers with the given statuses in turn and records which envelopes it saw.
    std::vector<int> run(Outbox& box, std::vector<SendResult> answers, Outbox::Clock::time_point now) {
        std::vector<int> seen;
        std::size_t next = 0;
        box.send_pending(
            [&](std::string_view body) {
                auto env = parse_envelope(body);
                seen.push_back(Json::parse(env->items.at(0).payload)["n"].get<int>());
                return next < answers.size() ? answers[next++] : SendResult{SendResult::Kind::Sent};
            },
            Identity{}, now, cancel);
        return seen;
    }
};

TEST_F(OutboxTest, SentAndRefusedEnvelopesGoNetworkFailuresAndServerErrorsStay) {
    using K = SendResult::Kind;
    store(4);
    Outbox box(dir, 10);
    EXPECT_EQ(run(box, {{K::Sent}, {K::Rejected}, {K::RetryLater}}, t0), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(names(), (std::vector<std::string>{"e2", "e3"}));  // the rest waits for the next start
    EXPECT_EQ(run(box, {}, t0), (std::vector<int>{2, 3}));
    EXPECT_TRUE(names().empty());
}

TEST_F(OutboxTest, RateLimitKeepsEverythingUntilRetryAfterHasPassedEvenAcrossStarts) {
    using K = SendResult::Kind;
    store(2);
    {
        Outbox box(dir, 10);
        EXPECT_EQ(run(box, {{K::RateLimited, std::chrono::seconds(30)}}, t0), (std::vector<int>{0}));
    }
    EXPECT_EQ(names().size(), 2u);
    Outbox next_start(dir, 10);
    EXPECT_TRUE(run(next_start, {}, t0 + std::chrono::seconds(29)).empty());
    EXPECT_EQ(run(next_start, {}, t0 + std::chrono::seconds(30)), (std::vector<int>{0, 1}));
    EXPECT_TRUE(names().empty());
}

TEST_F(OutboxTest, KeepsOnlyTheNewestAndDropsTornAndForeignFiles) {
    store(5);
    write_file(dir / "abc.tmp", "{\"event_id\":");           // a crash that died while writing
    write_file(dir / "junk.envelope", "not an envelope\n");  // newest
    Outbox box(dir, 4);
    box.prune();
    EXPECT_FALSE(fs::exists(dir / "abc.tmp"));
    EXPECT_EQ(names(), (std::vector<std::string>{"e2", "e3", "e4", "junk"}));
    EXPECT_EQ(run(box, {}, t0), (std::vector<int>{2, 3, 4}));
    EXPECT_TRUE(names().empty());
}

// Well-formed JSON in the wrong shape: dropped like any other damaged report, never thrown at the sender.
TEST_F(OutboxTest, OddlyShapedReportsAreDroppedAndTheRestStillGoes) {
    const std::string head = "{\"event_id\":\"x\"}\n";
    const std::vector<std::string> odd = {
        head + "{\"type\":1}\n{}\n",
        head + "{\"type\":\"event\"}\n{\"exception\":{\"values\":[{\"stacktrace\":\"x\"}]}}\n",
        head + "{\"type\":\"event\"}\n{\"exception\":{\"values\":[{\"stacktrace\":[1]}]}}\n",
        head + "{\"type\":\"event\"}\n{\"exception\":{\"values\":{\"a\":{\"stacktrace\":2}}}}\n",
        head + "{\"type\":\"event\"}\n{\"a\":" + std::string(300000, '[') + std::string(300000, ']') + "}\n",
        // Headers are written out again when sent: nested that deep they would overflow the stack as well.
        "{\"a\":" + std::string(300000, '[') + std::string(300000, ']') + "}\n{\"type\":\"event\"}\n{}\n",
        head + "{\"type\":\"x\",\"a\":" + std::string(300000, '[') + std::string(300000, ']') + "}\n{}\n",
    };
    for (const auto& stored : odd) EXPECT_FALSE(prepare_for_sending(stored, Identity{}, t0)) << stored;
    store(1);
    for (std::size_t i = 0; i < odd.size(); ++i) {
        const auto p = dir / ("odd" + std::to_string(i) + ".envelope");
        write_file(p, odd[i]);
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(200));  // before e0
    }
    Outbox box(dir, 10);
    EXPECT_EQ(run(box, {}, t0), (std::vector<int>{0}));
    EXPECT_TRUE(names().empty());
}

// A report far beyond what the service takes goes unread, so that reading it cannot hold up the exit.
TEST_F(OutboxTest, AnOversizedReportIsDroppedUnsent) {
    store(1);
    const auto big = dir / "big.envelope";
    write_file(big, "{\"event_id\":\"big\"}\n{\"type\":\"event\"}\n{\"n\":9,\"message\":\"" +
                        std::string(kMaxEnvelopeBytes, 'x') + "\"}\n");
    fs::last_write_time(big, fs::file_time_type::clock::now() - std::chrono::seconds(200));  // before e0
    Outbox box(dir, 10);
    EXPECT_EQ(run(box, {}, t0), (std::vector<int>{0}));
    EXPECT_TRUE(names().empty());
}

TEST(ClientStart, EmptyOrInvalidEndpointMeansNoReporting) {
    TempDir tmp;
    for (const char* dsn : {"", "nonsense", "ftp://k@h/1"}) {
        Options o;
        o.dsn = dsn;
        o.database = tmp.path() / "db";
        EXPECT_EQ(Client::start(o), nullptr) << dsn;
    }
}

// ---- system facts ----------------------------------------------------------------------------------

TEST(SystemTelemetry, ReadsOsReleaseDmiAndUnameWithSeparateFallbacks) {
    TempDir tmp;
    struct Case {
        const char* name;
        const char* os_release;    // null: no file
        const char* product_name;  // null: no file
        const char* os;
        const char* model;
    };
    const Case cases[] = {
        {"pretty", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "ThinkPad X1 Carbon Gen 11\n", "Debian GNU/Linux 12 (bookworm)", "ThinkPad X1 Carbon Gen 11"},
        {"name and version", "# comment\nNAME='Fedora Linux'\nVERSION_ID=40\n", "  Standard PC  \n", "Fedora Linux 40",
         "Standard PC"},
        {"escaped", "PRETTY_NAME=\"Say \\\"hi\\\" OS\"\n", "", "Say \"hi\" OS", ""},
        {"nothing known", "ID=debian\n", nullptr, "", "PC"},
        {"no files", nullptr, nullptr, "Linux Unknown", "PC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = tmp.path() / c.name;
        fs::create_directories(dir);
        SystemSources src;
        src.os_release = dir / "os-release";
        src.os_release_fallback = dir / "usr-lib-os-release";
        src.product_name = dir / "product_name";
        src.machine = "aarch64";
        if (c.os_release) write_file(src.os_release, c.os_release);
        if (c.product_name) write_file(src.product_name, c.product_name);
        const auto info = get_system_telemetry(src);
        EXPECT_EQ(info.os_version, c.os);
        EXPECT_EQ(info.device_model, c.model);
        EXPECT_EQ(info.device_arch, "aarch64");
    }
    // The fallback file of os-release(5).
    SystemSources src;
    src.os_release = tmp.path() / "missing";
    src.os_release_fallback = tmp.path() / "fallback";
    write_file(src.os_release_fallback, "PRETTY_NAME=Arch Linux\n");
    EXPECT_EQ(get_system_telemetry(src).os_version, "Arch Linux");
    EXPECT_FALSE(get_system_telemetry(src).device_arch.empty());
    EXPECT_EQ(get_system_telemetry(src).to_json().dump().substr(0, 15), "{\"os_version\":\"");
}

TEST(OpenUrl, OnlyWebAddressesReachTheBrowser) {
    struct Case {
        const char* url;
        bool opened;
    };
    const Case cases[] = {
        {"https://kelvara.app/privacy", true},
        {"http://example.com", true},
        {"HTTPS://Example.com/a?b=c#d", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.com", false},
        {"ssh://host", false},
        {"kelvara://app/index.html", false},
        {"https://", false},
        {"/home/user/file.html", false},
        {"", false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> launched;
        const bool asked = open_url(c.url, [&](const std::string& u) {
            launched.push_back(u);
            return true;
        });
        EXPECT_EQ(asked, c.opened) << c.url;
        EXPECT_EQ(launched.size(), c.opened ? 1u : 0u) << c.url;
    }
}

}  // namespace
}  // namespace kelvara::host::telemetry
