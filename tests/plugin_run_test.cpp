// Both plug-in libraries driven through their exports against engine-sim, in the scenarios where
// the two engines behave alike: the pages and files of a run, failed pages and the give-up, the
// link mends, the limit, the pauses, proxy authentication, compression and connections, the
// entry points, stop and resume. What one engine alone does is in its own file.
#include <gtest/gtest.h>
#include <httplib.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <set>

#include "tests/engine_fixture.h"

namespace {

using namespace testsupport;
using enginesim::Engine;
using enginesim::Fault;
using enginesim::FaultKind;

// The engine is the parameter.
class PluginRun : public EngineFixture, public ::testing::WithParamInterface<EngineCase> {
  protected:
    PluginRun() : EngineFixture(GetParam()) {}
};

TEST_P(PluginRun, PagesOfAKeywordAndTheirFiles) {
    Setup("red shoes").results = PagesAndFive(3);
    Setup("caf\xC3\xA9").results = 4;
    SetScenario();
    Keywords({"red shoes", "caf\xC3\xA9"});
    auto& plugin = Plugin();
    ASSERT_TRUE(plugin.Run());

    EXPECT_EQ(RequestedUrls(),
              (V{PageUrl("red+shoes", 1), PageUrl("red+shoes", 2), PageUrl("red+shoes", 3),
                 PageUrl("red+shoes", 4), E().FirstPage("caf%C3%A9")}));
    for (const auto& r : sim_.Requests()) {
        EXPECT_EQ(r.userAgent, "Mozilla/3.0 (compatible;)");
        EXPECT_EQ(r.acceptLanguage, "en-us");
        EXPECT_EQ(r.proxyAuthorization, "");
        EXPECT_EQ(r.clientPort, sim_.Requests()[0].clientPort);  // one kept-alive connection
    }
    const int p = E().perPage;
    EXPECT_EQ(plugin.Log(), (V{StartLine("red shoes"), Pos(p, "red shoes"), Pos(2 * p, "red shoes"),
                               Pos(3 * p, "red shoes"), Pos(3 * p + 5, "red shoes"),
                               StartLine("caf\xC3\xA9"), Pos(4, "caf\xC3\xA9"), Finished()}));
    EXPECT_EQ(Links(0), Expected("red shoes"));
    EXPECT_EQ(Links(1), Expected("caf\xC3\xA9"));
    EXPECT_EQ(ReadFile(Name() + ".start"),
              E().FirstPage("red+shoes") + "\r\n" + E().FirstPage("caf%C3%A9") + "\r\n");
    // The page after the last one: where a resumed run would go on.
    const std::string afterCafe = E().pageUrl("caf%C3%A9", 2, 4);
    EXPECT_EQ(Progress(), (V{"2", "4", "1", afterCafe}));
}

TEST_P(PluginRun, FailedPagesAreAskedAgain) {
    Setup("kw").results = PagesAndFive(2);
    Setup("kw").faults = {MakeFault(FaultKind::Status, 1, 1),
                          MakeFault(FaultKind::CloseMidBody, 2, 2)};
    SetScenario();
    Keywords({"kw"});
    auto& plugin = Plugin();
    ASSERT_TRUE(plugin.Run());
    // A failed page is asked again, never taken for the keyword's last one.
    EXPECT_EQ(RequestedUrls(), (V{PageUrl("kw", 1), PageUrl("kw", 1), PageUrl("kw", 2),
                                  PageUrl("kw", 2), PageUrl("kw", 2), PageUrl("kw", 3)}));
    const int p = E().perPage;
    EXPECT_EQ(plugin.Log(),
              (V{StartLine("kw"), TryingAgain(), StartLine("kw"), Pos(p, "kw"), TryingAgain(),
                 TryingAgain(), Pos(2 * p, "kw"), Pos(2 * p + 5, "kw"), Finished()}));
    EXPECT_EQ(ReadLines(Name() + ".start"), V{E().FirstPage("kw")});  // one entry for the keyword
    EXPECT_EQ(Links(0), Expected("kw"));
}

TEST_P(PluginRun, FiveFailuresThenSuccessKeepTheKeyword) {
    Setup("kw").results = 5;
    Setup("kw").faults = {MakeFault(FaultKind::Status, 1, 5)};
    SetScenario();
    Keywords({"kw"});
    auto& plugin = Plugin();
    ASSERT_TRUE(plugin.Run());
    const V log = plugin.Log();
    EXPECT_EQ(Count(log, TryingAgain()), 5);
    EXPECT_EQ(Count(log, PageSkipped()), 0);
    EXPECT_EQ(Links(0).size(), 5u);
}

TEST_P(PluginRun, SixFailuresOverSeveralPagesGiveTheKeywordUp) {
    Setup("kw").results = PagesAndFive(3);
    Fault silent = MakeFault(FaultKind::NoAnswer, 2, 3);
    silent.ms = 10;
    Setup("kw").faults = {MakeFault(FaultKind::Status, 1, 3), silent};
    Setup("next").results = 3;
    SetScenario();
    Keywords({"kw", "next"});
    auto& plugin = Plugin();
    ASSERT_TRUE(plugin.Run());
    V expectedLinks = Expected("kw");
    expectedLinks.resize(E().perPage);
    expectedLinks.push_back("2#Error found#");
    EXPECT_EQ(Links(0), expectedLinks);
    const V log = plugin.Log();
    EXPECT_EQ(V(log.end() - 5, log.end()),
              (V{TryingAgain(), PageSkipped(), StartLine("next"), Pos(3, "next"), Finished()}));
    EXPECT_EQ(Count(log, TryingAgain()), 6);
    EXPECT_EQ(Links(1).size(), 3u);
}

TEST_P(PluginRun, GiveUpEndsTheKeywordWhateverMaxResults) {
    // Every request fails. Beyond 10000 positions the limit rule cannot end a given-up keyword;
    // the give-up ends it all the same, and the run goes on to the next keyword and ends.
    Setup("kw").faults = {MakeFault(FaultKind::Status, 0, 0)};
    Setup("next").results = 3;
    SetScenario();
    Keywords({"kw", "next"});
    auto& plugin = Plugin();
    ASSERT_TRUE(plugin.Run(0, INT_MAX));
    const V urls = RequestedUrls();
    ASSERT_EQ(urls.size(), 7u);  // six tries of page 1, then the next keyword
    EXPECT_EQ(urls[6], E().FirstPage("next"));
    EXPECT_EQ(Links(0), V{"1#Error found#"});
    EXPECT_EQ(Links(1).size(), 3u);
    EXPECT_EQ(plugin.Log().back(), Finished());
}

TEST_P(PluginRun, LinksAreMendedOrDroppedOnServedPages) {
    auto& setup = Setup("kw");
    setup.results = E().perPage;
    Fault empty = MakeFault(FaultKind::EmptyLink, 1, 0);
    empty.result = 2;
    Fault lineBreak = MakeFault(FaultKind::LineBreakLink, 1, 0);
    lineBreak.result = 3;
    Fault truncated = MakeFault(FaultKind::Truncate, 1, 0);
    truncated.result = E().perPage - 1;
    setup.faults = {empty, lineBreak, truncated};
    Setup("none").results = 0;
    SetScenario();
    Keywords({"kw", "none"});
    auto& plugin = Plugin();
    ASSERT_TRUE(plugin.Run());
    // The cut-off link and those after it are dropped, and the run goes on.
    const V links = Links(0);
    ASSERT_EQ(links.size(), static_cast<size_t>(E().perPage - 2));
    EXPECT_EQ(links[1], "");
    EXPECT_EQ(links[2].find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(plugin.Log()[1], Pos(E().perPage - 2, "kw"));
    // A successful page without any result: the unchanged count, then the next keyword.
    EXPECT_TRUE(Links(1).empty());
    EXPECT_EQ(plugin.Log()[3], Pos(0, "none"));
    EXPECT_EQ(plugin.Log().back(), Finished());
}

TEST_P(PluginRun, TheLimitEndsAKeywordAfterThePageThatReachesIt) {
    Setup("kw").results = 100;
    SetScenario();
    Keywords({"kw"});
    auto& plugin = Plugin();
    ASSERT_TRUE(plugin.Run(0, 2 * E().perPage - 5));
    EXPECT_EQ(RequestedUrls().size(), 2u);
    EXPECT_EQ(Links(0).size(), static_cast<size_t>(2 * E().perPage));
}

TEST_P(PluginRun, EveryPageTakesOneMillisecondPerLink) {
    Setup("kw").results = PagesAndFive(3);
    Setup("two").results = 2 * E().perPage;
    SetScenario();
    Keywords({"kw", "two"});
    auto& plugin = Plugin();
    // Each line as the main thread receives it: a page's progress line comes after its pauses,
    // so it is at least one millisecond per link of the page after the line before it.
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> lines;
    plugin.bridge.OnLine = [&](const std::string& line) {
        lines.emplace_back(std::chrono::steady_clock::now(), line);
    };
    ASSERT_TRUE(plugin.Run());
    const int p = E().perPage;
    const std::vector<int> linksPerPage = {p, p, p, 5, p, p, 0};
    size_t page = 0;
    int previousCount = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i].second;
        if (line.rfind("Start ", 0) == 0) previousCount = 0;
        const size_t tag = line.find(" pos. on ");
        if (tag == std::string::npos) continue;
        const int count = std::stoi(line.substr(0, tag));
        ASSERT_LT(page, linksPerPage.size());
        EXPECT_EQ(count - previousCount, linksPerPage[page]) << line;
        EXPECT_GE(lines[i].first - lines[i - 1].first,
                  std::chrono::milliseconds(linksPerPage[page]))
            << line;
        previousCount = count;
        ++page;
    }
    EXPECT_EQ(page, linksPerPage.size());
}

TEST_P(PluginRun, AFullPageIsRecordedDuringItsPausesAndOnlyOnce) {
    Setup("kw").results = PagesAndFive(3);   // three full pages, then one of 5
    Setup("two").results = 2 * E().perPage;  // two full pages, then one without results
    SetScenario();
    Keywords({"kw", "two"});
    auto& plugin = Plugin();
    std::vector<LineAndFiles> seen;
    WatchJobFiles(plugin, Name(), seen);
    ASSERT_TRUE(plugin.Run());
    ASSERT_EQ(seen.size(), 10u);
    ExpectPagesRecordedDuringTheirPauses(seen, RequestedUrls());
    EXPECT_EQ(seen[4].results, Expected("kw"));
}

TEST_P(PluginRun, ProxyBasicAuthentication) {
    scenario_.proxyAuth = enginesim::ProxyAuth{"alice", "pa:ss word"};
    Setup("kw").results = 3;
    SetScenario();
    Keywords({"kw"});
    UseProxy("alice", "pa:ss word");
    auto& plugin = Plugin();
    ASSERT_TRUE(plugin.Run());
    EXPECT_EQ(Links(0).size(), 3u);
    EXPECT_EQ(sim_.Requests().at(0).proxyAuthorization, "Basic YWxpY2U6cGE6c3Mgd29yZA==");

    // Without credentials every page is refused with 407 and the keyword is given up.
    sim_.ClearRequests();
    UseProxy();
    ASSERT_TRUE(plugin.Run());
    EXPECT_EQ(sim_.Requests().size(), 6u);
    for (const auto& r : sim_.Requests())
        EXPECT_EQ(r.status, 407);
    EXPECT_EQ(Links(0), V{"1#Error found#"});
    for (const auto& line : plugin.Log())
        EXPECT_EQ(line.find("pa:ss"), std::string::npos);
}

TEST_P(PluginRun, CompressedAndPlainPagesGiveTheSameRun) {
    Setup("red shoes").results = PagesAndFive(2);
    SetScenario();
    // What goes over the wire: compressed for a client that accepts it, unless switched off.
    const auto fetchRaw = [&] {
        httplib::Client client("127.0.0.1", port_);
        client.set_decompress(false);
        return client.Get(E().FirstPage("red+shoes"), {{"Accept-Encoding", "br, gzip"}});
    };
    auto raw = fetchRaw();
    ASSERT_TRUE(raw);
    EXPECT_NE(raw->get_header_value("Content-Encoding"), "");
    EXPECT_EQ(raw->body.find("</html>"), std::string::npos);
    sim_.SetCompression(false);
    raw = fetchRaw();
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->get_header_value("Content-Encoding"), "");
    EXPECT_NE(raw->body.find("</html>"), std::string::npos);

    // The plug-in reads either alike.
    Keywords({"red shoes"});
    auto& plugin = Plugin();
    V logs[2];
    for (const bool compress : {true, false}) {
        sim_.SetCompression(compress);
        plugin.bridge.ClearLines();
        ASSERT_TRUE(plugin.Run());
        EXPECT_EQ(Links(0), Expected("red shoes"));
        logs[compress ? 0 : 1] = plugin.Log();
    }
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_EQ(logs[0].back(), Finished());
}

TEST_P(PluginRun, WithoutKeepAliveEveryPageComesOverItsOwnConnection) {
    Setup("red shoes").results = PagesAndFive(2);
    SetScenario();
    Keywords({"red shoes"});
    auto& plugin = Plugin();
    ASSERT_TRUE(plugin.Run());
    const V keptAlive = plugin.Log();
    const auto ports = [&] {
        std::set<int> p;
        for (const auto& r : sim_.Requests())
            p.insert(r.clientPort);
        return p;
    };
    EXPECT_EQ(ports().size(), 1u);

    sim_.ClearRequests();
    sim_.SetKeepAlive(false);
    port_ = sim_.Start();
    UseProxy();
    plugin.bridge.ClearLines();
    ASSERT_TRUE(plugin.Run());
    EXPECT_EQ(sim_.Requests().size(), 3u);
    EXPECT_EQ(ports().size(), 3u);
    EXPECT_EQ(plugin.Log(), keptAlive);
    EXPECT_EQ(Links(0), Expected("red shoes"));
}

// --- The entry points. ---

TEST_P(PluginRun, ExportsExactlyFourFunctions) {
    const std::string cmd = std::string("nm -D --defined-only ") + E().lib;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
    ASSERT_NE(pipe, nullptr);
    V names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::string s(line);
        names.push_back(s.substr(s.rfind(' ') + 1, s.size() - s.rfind(' ') - 2));
    }
    std::sort(names.begin(), names.end());
    const std::string p = std::string("_").append(E().name);
    EXPECT_EQ(names, (V{p + "ClearMemory", p + "IsFinished", p + "StartSearch", p + "StopSearch"}));
}

TEST_P(PluginRun, EntryPointsWithoutAJob) {
    auto& plugin = Plugin();
    plugin.clear();
    plugin.clear();
    plugin.stop();
    EXPECT_EQ(plugin.isFinished(), 1);
    // Start failures leave no job: a missing keyword file, a NULL target, a wrong version.
    Keywords({"kw"});
    std::filesystem::remove("keywords.lst");
    plugin.Start();
    EXPECT_TRUE(plugin.bridge.StartFailed());
    EXPECT_EQ(plugin.bridge.StartFailure(),
              "cannot open \"keywords.lst\": No such file or directory");
    EXPECT_EQ(plugin.isFinished(), 1);
    plugin.clear();
    plugin.start(0, 100, 0, 0, nullptr);
    EXPECT_EQ(plugin.isFinished(), 1);
    HostListControl wrong = *plugin.bridge.Control();
    wrong.version = 99;
    plugin.bridge.ResetStartFailure();
    Keywords({"kw"});
    plugin.start(0, 100, 0, 0, &wrong);
    EXPECT_NE(plugin.bridge.StartFailure().find("version"), std::string::npos);
    EXPECT_EQ(plugin.isFinished(), 1);
    EXPECT_TRUE(sim_.Requests().empty());
    EXPECT_TRUE(plugin.bridge.Lines().empty());
}

TEST_P(PluginRun, StartWhileRunningIsRefusedAndClearWaits) {
    Setup("kw").results = 30;
    Fault slow = MakeFault(FaultKind::Delay, 0, 0);
    slow.ms = 100;
    Setup("kw").faults = {slow};
    SetScenario();
    Keywords({"kw"});
    auto& plugin = Plugin();
    plugin.Start();
    EXPECT_EQ(plugin.isFinished(), 0);
    plugin.Start();
    EXPECT_NE(plugin.bridge.StartFailure().find("exists already"), std::string::npos);
    // Clear on a running job waits for the run to end by itself, servicing its status lines.
    plugin.clear();
    EXPECT_EQ(plugin.bridge.Lines().front(), Finished());
    EXPECT_EQ(Links(0).size(), 30u);
    EXPECT_EQ(plugin.isFinished(), 1);
}

TEST_P(PluginRun, StopRightAfterStart) {
    Keywords({"a", "b"});
    auto& plugin = Plugin();
    plugin.Start();
    plugin.stop();
    ASSERT_TRUE(plugin.WaitFinished());
    plugin.clear();
    EXPECT_LE(sim_.Requests().size(), 1u);
    EXPECT_EQ(plugin.bridge.Lines().front(), Finished());
}

TEST_P(PluginRun, StopMidRunThenResumeToTheEnd) {
    const int p = E().perPage;
    Setup("alpha").results = PagesAndFive(3);
    Setup("beta").results = p + 2;
    SetScenario();
    Keywords({"alpha", "beta"});
    auto& plugin = Plugin();
    plugin.bridge.OnLine = [&](const std::string& line) {
        if (line == Pos(2 * p, "alpha")) plugin.stop();
    };
    ASSERT_TRUE(plugin.Run());
    EXPECT_EQ(plugin.bridge.Lines()[0], Finished());
    EXPECT_EQ(Progress(), (V{"3", std::to_string(2 * p), "0", PageUrl("alpha", 3)}));

    plugin.bridge.OnLine = nullptr;
    plugin.bridge.ClearLines();
    sim_.ClearRequests();
    ASSERT_TRUE(plugin.Run(1));
    EXPECT_EQ(RequestedUrls(), (V{PageUrl("alpha", 3), PageUrl("alpha", 4), PageUrl("beta", 1),
                                  PageUrl("beta", 2)}));
    EXPECT_EQ(plugin.Log().front(), Pos(3 * p, "alpha"));  // no start line
    EXPECT_EQ(Links(0), Expected("alpha"));
    EXPECT_EQ(Links(1), Expected("beta"));

    // Resuming a run that has ended asks one more page of the last keyword, then ends.
    plugin.bridge.ClearLines();
    sim_.ClearRequests();
    ASSERT_TRUE(plugin.Run(1));
    EXPECT_EQ(RequestedUrls(), V{PageUrl("beta", 3)});
    EXPECT_EQ(plugin.Log(), (V{Pos(p + 2, "beta"), Finished()}));
    EXPECT_EQ(Links(1).size(), static_cast<size_t>(p + 2));
}

INSTANTIATE_TEST_SUITE_P(BothEngines, PluginRun, ::testing::Values(kQuillon, kVerrin),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimFixture, BothLibrariesSideBySideInOneFolder) {
    enginesim::Scenario scenario;
    scenario.Setup("kw", Engine::Quillon).results = 45;
    scenario.Setup("kw", Engine::Verrin).results = 50;
    sim_.SetScenario(scenario);
    Keywords({"kw"});
    PluginHarness quillon(QUILLON_LIB, "Quillon");
    PluginHarness verrin(VERRIN_LIB, "Verrin");
    quillon.Start();
    verrin.Start();
    // One host, two runs at once: its main thread services both.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((!quillon.isFinished() || !verrin.isFinished()) &&
           std::chrono::steady_clock::now() < deadline) {
        quillon.bridge.Pump(1);
        verrin.bridge.Pump(1);
    }
    ASSERT_TRUE(quillon.isFinished() && verrin.isFinished());
    quillon.clear();
    verrin.clear();
    EXPECT_EQ(quillon.bridge.Lines().front(), "Finished search on Quillon");
    EXPECT_EQ(verrin.bridge.Lines().front(), "Finished search on Verrin");
    EXPECT_EQ(ReadLines("Quillon-0.urls"), Expected("kw", Engine::Quillon, scenario, true));
    EXPECT_EQ(ReadLines("Verrin-0.urls"), Expected("kw", Engine::Verrin, scenario, false));
    EXPECT_EQ(ReadLines("Quillon.set")[1], "45");
    EXPECT_EQ(ReadLines("Verrin.set")[1], "50");
}

}  // namespace
