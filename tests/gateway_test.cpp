// The gateway's parts without a server: proxies.lst and proxy.def, the rules that tell a block
// from a page, the length of suspensions and their state file, the turns and slots of the pool,
// the statistics and the times in cause lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "host/gateway/engine_rules.h"
#include "host/gateway/event_log.h"
#include "host/gateway/proxy_list.h"
#include "host/gateway/suspensions.h"
#include "host/gateway/upstream_pool.h"
#include "host/gateway/upstream_stats.h"
#include "tests/test_support.h"

namespace {

using namespace rankcheck::gateway;
using namespace std::chrono_literals;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::WriteFile;

std::string ListError(const std::string& text) {
    try {
        ParseProxyList(text, "proxies.lst");
    } catch (const ProxyListError& e) {
        return e.what();
    }
    return "";
}

TEST(ProxyList, ReadsEveryKindWithCommentsBlankLinesAndEncodedPasswords) {
    const ProxyList list = ParseProxyList(
        "# office line first\r\n"
        "direct\r\n"
        "\r\n"
        "   http://alice:s3cr%40t@10.0.0.5:3128  \r\n"
        "https://proxy.example:443/\n"
        "  # a paid pool\n"
        "socks5://10.0.0.7:1080\n"
        "socks5h://bob:p@ss:word@[2001:db8::1]:1080\n"
        "http://carol:x@10.0.0.5:3128\n",
        "proxies.lst");
    ASSERT_EQ(list.upstreams.size(), 6u);
    EXPECT_TRUE(list.holdsPasswords);
    const auto& u = list.upstreams;
    EXPECT_EQ(u[0].kind, UpstreamKind::Direct);
    EXPECT_EQ(u[0].label, "direct");
    EXPECT_EQ(u[1].kind, UpstreamKind::Http);
    EXPECT_EQ(u[1].user, "alice");
    EXPECT_EQ(u[1].password, "s3cr@t");
    EXPECT_EQ(u[1].ProxyUrl(), "http://10.0.0.5:3128");
    EXPECT_EQ(u[1].label, "10.0.0.5:3128");
    EXPECT_EQ(u[2].ProxyUrl(), "https://proxy.example:443");
    EXPECT_EQ(u[3].kind, UpstreamKind::Socks5);
    EXPECT_EQ(u[4].password, "p@ss:word");  // the last "@" ends the credentials
    EXPECT_EQ(u[4].label, "[2001:db8::1]:1080");
    EXPECT_EQ(u[4].ProxyUrl(), "socks5h://[2001:db8::1]:1080");
    EXPECT_EQ(u[5].label, "10.0.0.5:3128#2");  // a second account at the same proxy

    EXPECT_FALSE(ParseProxyList("direct\nsocks5://h:1\n", "p").holdsPasswords);
}

TEST(ProxyList, ErrorsNameFileAndLineAndNeverRepeatThePassword) {
    const struct {
        std::string line;
        std::string error;
    } cases[] = {
        {"ftp://u:hunter2@h:21", "unknown scheme \"ftp\""},
        {"http://u:hunter2@host", "no port"},
        {"http://u:hunter2@host:99999", "the port is not a number from 1 to 65535"},
        {"http://u:hunter2@host:31x", "the port is not a number"},
        {"http://u:hunter2host:31", "the host name holds"},  // "@" forgotten
        {"http://u:hunter2", "the port is not a number"},
        {"http://u:hunter2@host:3128/path", "without a path"},
        {"http://:hunter2@host:3128", "a password without a user name"},
        {"http://u:hunter2%zz@host:3128", "password holds a \"%\""},
        {"10.0.0.5:3128", "expected \"direct\" or a proxy URL"},
        {"http://u:hunter2@:3128", "no host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string error = ListError("direct\n# comment\n" + c.line + "\n");
        EXPECT_EQ(error.rfind("proxies.lst line 3: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
    }
    EXPECT_EQ(ListError("http://a:1\nhttp://A:1\n"), "proxies.lst line 2: repeats line 1");
    EXPECT_EQ(ListError("# nothing\n\n"),
              "proxies.lst names no upstream (write \"direct\" or a proxy URL)");
    ScratchDir dir;
    try {
        LoadProxyList("missing.lst");
        ADD_FAILURE() << "no error for a missing file";
    } catch (const ProxyListError& e) {
        EXPECT_STREQ(e.what(), "cannot read missing.lst");
    }
}

TEST(ProxyList, AFileWithPasswordsMustBeItsOwnersAlone) {
    ScratchDir dir;
    WriteFile("proxies.lst", "http://alice:s3cret@10.0.0.5:3128\n");
    ::chmod("proxies.lst", 0644);
    const ProxyList list = LoadProxyList("proxies.lst");
    EXPECT_EQ(OwnerOnlyWarning("proxies.lst", list.holdsPasswords),
              "proxies.lst holds passwords and others may read it (mode 644); make it yours "
              "alone: chmod 600 proxies.lst");
    EXPECT_EQ(OwnerOnlyWarning("proxies.lst", false), std::nullopt);
    ::chmod("proxies.lst", 0600);
    EXPECT_EQ(OwnerOnlyWarning("proxies.lst", true), std::nullopt);
}

TEST(ProxyList, ProxyDefNamesOneUpstreamAndTheGatewaysOwn) {
    jobfiles::ProxySettings user;
    EXPECT_EQ(UpstreamFromProxySettings(user).label, "direct");
    user.useProxy = true;
    user.host = "10.0.0.5";
    user.port = 3128;
    user.credentials = true;
    user.user = "alice";
    user.password = "s3cret";
    const Upstream u = UpstreamFromProxySettings(user);
    EXPECT_EQ(u.ProxyUrl(), "http://10.0.0.5:3128");
    EXPECT_EQ(u.password, "s3cret");
    EXPECT_EQ(u.label, "10.0.0.5:3128");
    user.credentials = false;  // lines 5 and 6 are not read then
    EXPECT_EQ(UpstreamFromProxySettings(user).user, "");
    EXPECT_EQ(GatewayProxySettings("127.0.0.1", 40123).Lines().Lines(),
              (std::vector<std::string>{"1", "0", "127.0.0.1", "40123"}));
}

TEST(BlockRules, TellBlocksFromPages) {
    const std::vector<EngineRules> engines = DefaultEngineRules();
    const EngineRules* quillon = RulesForHost(engines, "Search.Quillon.example:80");
    const EngineRules* verrin = RulesForHost(engines, "search.verrin.example");
    ASSERT_NE(quillon, nullptr);
    ASSERT_NE(verrin, nullptr);
    EXPECT_EQ(RulesForHost(engines, "elsewhere.example"), nullptr);
    const struct {
        const EngineRules* rules;
        long status;
        std::string location, body;
        BlockKind kind;
        std::string what;
    } cases[] = {
        {quillon, 200, "", "<span class=\"resURL\">", BlockKind::None, ""},
        {quillon, 403, "", "", BlockKind::Status, "HTTP 403 (forbidden)"},
        {nullptr, 429, "", "", BlockKind::Status, "HTTP 429 (too many requests)"},
        {verrin, 503, "", "", BlockKind::Status, "HTTP 503 (service unavailable)"},
        {quillon, 404, "", "", BlockKind::None, ""},
        {quillon, 500, "", "", BlockKind::None, ""},
        {quillon, 200, "", "x<form id=\"captcha-form\" action", BlockKind::Pattern, "captcha page"},
        {verrin, 200, "", "<div id=\"verrin-consent\">", BlockKind::Pattern, "consent wall"},
        {verrin, 200, "", "<form id=\"captcha-form\"", BlockKind::None, ""},  // Quillon's
        {nullptr, 200, "", "<form id=\"captcha-form\"", BlockKind::None, ""},
        {quillon, 302, "/search?q=x&o=10", "", BlockKind::None, ""},
        {quillon, 302, "http://SEARCH.quillon.example:80/search?q=x", "", BlockKind::None, ""},
        {verrin, 301, "results.aspx?q=x", "", BlockKind::None, ""},
        {verrin, 301, "consent.aspx?q=x", "", BlockKind::Redirect,
         "redirect to http://search.verrin.example/consent.aspx"},
        {verrin, 302, "/results.aspx?q=x&first=16", "", BlockKind::None, ""},
        {quillon, 302, "http://consent.quillon.example/?continue=/search", "", BlockKind::Redirect,
         "redirect to http://consent.quillon.example/"},
        {quillon, 302, "/sorry/index?continue=/search", "", BlockKind::Redirect,
         "redirect to http://search.quillon.example/sorry/index"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.location + c.body);
        const Verdict v = Classify(c.rules, c.status, c.location, c.body);
        EXPECT_EQ(v.kind, c.kind);
        EXPECT_EQ(v.what, c.what);
    }
}

TEST(Suspensions, LastAsTheBlockSaysAndDoubleForRepeatsUpToADay) {
    const BlockPolicy policy;
    const SystemTime now = std::chrono::system_clock::now();
    const Suspension none;
    EXPECT_EQ(Suspend(policy, 429, std::nullopt, none, now).until, now + 10min);
    EXPECT_EQ(Suspend(policy, 429, 90s, none, now).until, now + 90s);
    EXPECT_EQ(Suspend(policy, 503, std::nullopt, none, now).until, now + 10min);
    EXPECT_EQ(Suspend(policy, 403, 90s, none, now).until, now + 1h);  // no Retry-After for 403
    EXPECT_EQ(Suspend(policy, 200, std::nullopt, none, now).until, now + 1h);

    Suspension s = Suspend(policy, 200, std::nullopt, none, now);
    EXPECT_EQ(s.strikes, 1);
    SystemTime t = now;
    std::vector<std::chrono::hours> lengths;
    for (int i = 0; i < 7; ++i) {
        t = s.until + 1h;  // blocked again an hour after the last suspension ended
        s = Suspend(policy, 403, std::nullopt, s, t);
        lengths.push_back(std::chrono::duration_cast<std::chrono::hours>(s.until - t));
    }
    EXPECT_EQ(lengths, (std::vector<std::chrono::hours>{2h, 4h, 8h, 16h, 24h, 24h, 24h}));
    EXPECT_EQ(s.strikes, 8);
    // A day after the suspension ended, the slate is clean.
    EXPECT_EQ(Suspend(policy, 403, std::nullopt, s, s.until + 24h).strikes, 1);
    // Settable, and a Retry-After beyond the longest is still obeyed.
    const BlockPolicy quick{100ms, 200ms, 500ms};
    EXPECT_EQ(Suspend(quick, 429, std::nullopt, none, now).until, now + 100ms);
    EXPECT_EQ(Suspend(quick, 429, 3s, none, now).until, now + 3s);
}

TEST(Suspensions, RetryAfterInSecondsOrAsADate) {
    const SystemTime now = std::chrono::system_clock::from_time_t(1765198800);  // 2025-12-08 13:00
    EXPECT_EQ(ParseRetryAfter("120", now), 120s);
    EXPECT_EQ(ParseRetryAfter(" 0 ", now), 0s);
    EXPECT_EQ(ParseRetryAfter("Mon, 08 Dec 2025 13:05:00 GMT", now), 300s);
    EXPECT_EQ(ParseRetryAfter("Mon, 08 Dec 2025 12:00:00 GMT", now), 0s);
    EXPECT_EQ(ParseRetryAfter("soon", now), std::nullopt);
    EXPECT_EQ(ParseRetryAfter("", now), std::nullopt);
}

TEST(Suspensions, TheStateFileKeepsThemWholeAndSaysWhenItIsDamaged) {
    ScratchDir dir;
    EXPECT_TRUE(LoadSuspensions("state.json").empty());
    const SystemTime until = std::chrono::system_clock::from_time_t(1765202700) + 250ms;
    SaveSuspensions("state.json",
                    {{"10.0.0.5:3128", {until, 2, "captcha page from Verrin"}},
                     {"direct", {until + 1h, 1, "HTTP 403 (forbidden) from Quillon"}}});
    const auto back = LoadSuspensions("state.json");
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back.at("10.0.0.5:3128").until, until + 750ms);  // rounded up to the second
    EXPECT_EQ(back.at("10.0.0.5:3128").strikes, 2);
    EXPECT_EQ(back.at("direct").cause, "HTTP 403 (forbidden) from Quillon");
    EXPECT_NE(ReadFile("state.json").find("\"until\": \"2025-12-08T14:05:01Z\""),
              std::string::npos);
    EXPECT_EQ(testsupport::DirectoryEntries(), (std::vector<std::string>{"state.json"}));

    for (const std::string damaged :
         {"{", "[]", "{\"version\": 2, \"upstreams\": {}}",
          "{\"version\": 1, \"upstreams\": {\"a:1\": {\"until\": 5}}}"}) {
        WriteFile("state.json", damaged);
        try {
            LoadSuspensions("state.json");
            ADD_FAILURE() << "no error for " << damaged;
        } catch (const StateFileError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("the gateway's state file state.json ", 0), 0u)
                << e.what();
        }
    }
    std::filesystem::create_directory("ro");
    std::filesystem::permissions(
        "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    if (::geteuid() != 0) {
        EXPECT_THROW(SaveSuspensions("ro/state.json", {}), StateFileError);
    }
}

// The pool's turns and slots, without waiting: the slots are times the caller waits for.
TEST(UpstreamPool, TurnsSkipSuspendedUpstreamsAndSlotsKeepThePace) {
    UpstreamPool pool({"a:1", "b:2", "c:3"}, 1000s, 0.5);
    const SystemTime now = std::chrono::system_clock::now();
    std::vector<size_t> order;
    std::vector<UpstreamPool::SteadyTime> slots;
    for (int i = 0; i < 6; ++i) {
        const auto turn = pool.Take(now);
        ASSERT_TRUE(turn);
        order.push_back(turn->upstream);
        slots.push_back(turn->at);
    }
    // All ready: in order. Then the one whose pace lets it go first, each once.
    EXPECT_EQ(std::vector<size_t>(order.begin(), order.begin() + 3),
              (std::vector<size_t>{0, 1, 2}));
    EXPECT_TRUE(std::is_permutation(order.begin() + 3, order.end(), order.begin()));
    EXPECT_TRUE(std::is_sorted(slots.begin(), slots.end()));
    for (int i = 3; i < 6; ++i) {
        EXPECT_GE(slots[i] - slots[order[i]], 1000s);  // the pace
        EXPECT_LE(slots[i] - slots[order[i]], 1500s);  // and up to half of it again
    }
    // A request that went out late (a slow connection to its proxy) keeps the pace from there.
    pool.Sent(order[5], slots[5] + 5000s);
    std::optional<UpstreamPool::Turn> late;
    for (int i = 0; i < 20 && (!late || late->upstream != order[5]); ++i)
        late = pool.Take(now);
    ASSERT_EQ(late->upstream, order[5]);
    EXPECT_GE(late->at - slots[5], 6000s);

    // Without a pace: round-robin, skipping suspended upstreams.
    UpstreamPool plain({"a:1", "b:2", "c:3"}, 0s, 0.5);
    plain.Block(1, 429, 60s, "HTTP 429 from Quillon", BlockPolicy{}, now);
    for (const size_t expected : {0u, 2u, 0u, 2u})
        EXPECT_EQ(plain.Take(now)->upstream, expected);
    EXPECT_FALSE(plain.AllSuspendedUntil(now));
    plain.Block(0, 403, std::nullopt, "x", BlockPolicy{}, now);
    plain.Block(2, 403, std::nullopt, "x", BlockPolicy{}, now);
    EXPECT_FALSE(plain.Take(now));
    EXPECT_EQ(plain.AllSuspendedUntil(now), now + 60s);
    EXPECT_EQ(plain.Take(now + 61s)->upstream, 1u);
    // A second block from a request already under way leaves the suspension as it is.
    EXPECT_EQ(plain.Block(0, 403, std::nullopt, "y", BlockPolicy{}, now + 1s).strikes, 1);

    UpstreamPool restored({"c:3", "a:1"}, 0s, 0.5);
    restored.Restore(plain.Suspensions());
    EXPECT_TRUE(restored.Suspended(0, now));
    EXPECT_EQ(restored.Suspensions().at("a:1").cause, "x");
}

// A client that comes after an upstream's slot uses up the random extra first; the upstream that
// has waited longest goes first.
TEST(UpstreamPool, LatenessUsesUpTheExtraAndTheLongestWaitingGoesFirst) {
    const SystemTime now = std::chrono::system_clock::now();
    UpstreamPool one({"a:1"}, 1000s, 0.5);
    auto slot = one.Take(now, UpstreamPool::SteadyTime{} + 1s)->at;
    for (int i = 0; i < 10; ++i) {
        // Late by 200 to 700 s (the slot is 1000 to 1500 s after the last), then on time.
        const auto next = one.Take(now, slot + 1700s)->at;
        const auto following = one.Take(now, next)->at;
        EXPECT_GE(following - next, 1000s);  // the pace always holds
        // The slot after the late one follows the late one's slot: at most two paces and two
        // extras of 500 s after `slot`, however late the request was within them.
        EXPECT_LE(following - slot, 3000s);
        slot = following;
    }
    // Late by 700 s or more, beyond any extra: the pace from that request, and the gap after
    // the next makes up for up to one largest extra (500 s) of it.
    for (int i = 0; i < 10; ++i) {
        const auto late = one.Take(now, slot + 2200s)->at;
        const auto next = one.Take(now, late)->at;  // then on time
        const auto third = one.Take(now, next)->at;
        EXPECT_GE(next - late, 1000s);
        EXPECT_GE(third - next, 1000s);
        EXPECT_LE(third - slot, 4500s);  // made up: without it 4200 s to 4700 s
        slot = third;
    }
    // Later still: the pace from the request, not more.
    const auto late = one.Take(now, slot + 5000s)->at;
    EXPECT_EQ(one.Take(now, late)->at, late + 1000s);

    UpstreamPool two({"a:1", "b:2"}, 10s, 0.5);
    const UpstreamPool::SteadyTime t0{};
    EXPECT_EQ(two.Take(now, t0 + 1s)->upstream, 0u);
    EXPECT_EQ(two.Take(now, t0 + 1s)->upstream, 1u);
    two.Sent(0, t0 + 30s);  // a's request went out late: its slot moves to 40 s
    // Both ready long after: b, whose slot came first, although a is next in order; then a.
    EXPECT_EQ(two.Take(now, t0 + 100s)->upstream, 1u);
    EXPECT_EQ(two.Take(now, t0 + 100s)->upstream, 0u);
}

TEST(UpstreamStats, CountPerUpstreamEngineAndClientWithTheMedianTime) {
    StatsBook book({"a:1", "direct"}, {"Quillon", "Verrin"});
    book.Record(0, "Quillon", "bakery", Outcome::Page, 10);
    book.Record(0, "Quillon", "bakery", Outcome::Page, 30);
    book.Record(0, "Quillon", "florist", Outcome::Block, 20);
    book.Record(0, "Verrin", "bakery", Outcome::Failure, 5);
    book.Record(0, "elsewhere.example", "", Outcome::Page, 1);
    const auto all = book.Rows();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].upstream, "a:1");
    EXPECT_EQ(all[0].requests, 5);
    EXPECT_EQ(all[0].pages, 3);
    EXPECT_EQ(all[0].blocks, 1);
    EXPECT_EQ(all[0].failures, 1);
    EXPECT_EQ(all[0].medianMs, 10);
    EXPECT_EQ(all[1].requests, 0);
    EXPECT_EQ(all[1].medianMs, 0);
    const auto quillon = book.Rows("Quillon");
    EXPECT_EQ(quillon[0].requests, 3);
    EXPECT_EQ(quillon[0].medianMs, 20);
    EXPECT_EQ(book.Rows("Quillon", "bakery")[0].requests, 2);
    EXPECT_EQ(book.Rows("", "bakery")[0].failures, 1);
    EXPECT_EQ(book.Rows("Quillon", "florist")[0].blocks, 1);
    EXPECT_EQ(book.Rows("Verrin")[0].medianMs, 5);
    book.Record(1, "Verrin", "", Outcome::Page, 4);
    book.Record(1, "Verrin", "", Outcome::Page, 6);
    EXPECT_EQ(book.Rows("Verrin")[1].medianMs, 5);  // the middle of an even count
}

TEST(EventLog, NumbersEventsAndTellsTimesAsTheLinesShowThem) {
    EventLog log(2);
    EXPECT_EQ(log.Last(), 0u);
    EXPECT_FALSE(log.WaitBeyond(0, 0ms));
    for (const char* cause : {"one", "two", "three"}) {
        Event e;
        e.cause = cause;
        log.Add(e);
    }
    EXPECT_TRUE(log.WaitBeyond(2, 0ms));
    const auto newer = log.Since(1);
    ASSERT_EQ(newer.size(), 2u);
    EXPECT_EQ(newer[0].sequence, 2u);
    EXPECT_EQ(newer[1].cause, "three");
    EXPECT_EQ(log.Since(0).size(), 2u);  // the oldest is gone

    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    const SystemTime noon = std::chrono::system_clock::from_time_t(1765195200);  // 12:00 UTC
    EXPECT_EQ(ClockText(noon + 2h + 5min, noon), "14:05");
    EXPECT_EQ(ClockText(noon + 2h + 4min + 1s, noon), "14:05");  // never early
    EXPECT_EQ(ClockText(noon + 13h, noon), "2025-12-09 01:00");
    ::unsetenv("TZ");
    ::tzset();
}

}  // namespace
