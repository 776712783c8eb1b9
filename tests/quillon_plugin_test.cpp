// libquillon.so driven through its exports against engine-sim: request URLs, failures and
// give-up, the link rule, the entry points, resuming, and proxy authentication.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <memory>

#include "tests/sim_fixture.h"

namespace {

using namespace testsupport;
using enginesim::Engine;
using enginesim::Fault;
using enginesim::FaultKind;
using V = std::vector<std::string>;

const std::string kFirst = "http://search.quillon.example/search?cat=web&cs=utf-8&l=any&q=";
std::string Next(const std::string& q, int offset) {
    return "http://search.quillon.example/search?q=" + q +
           "&c=web&cs=utf-8&o=" + std::to_string(offset) + "&l=any";
}

class Quillon : public SimFixture {
  protected:
    PluginHarness& Plugin() {
        static PluginHarness plugin(QUILLON_LIB, "Quillon");
        plugin.bridge.ClearLines();
        plugin.bridge.ResetStartFailure();
        plugin.bridge.OnLine = nullptr;
        return plugin;
    }
};

TEST_F(Quillon, PagesOfAKeywordAndTheirRequests) {
    enginesim::Scenario scenario;
    scenario.Setup("red shoes", Engine::Quillon).results = 35;
    scenario.Setup("caf\xC3\xA9", Engine::Quillon).results = 4;
    sim_.SetScenario(scenario);
    Keywords({"red shoes", "caf\xC3\xA9"});
    auto& plugin = Plugin();
    ASSERT_TRUE(plugin.Run());

    EXPECT_EQ(RequestedUrls(),
              (V{kFirst + "red+shoes", Next("red+shoes", 10), Next("red+shoes", 20),
                 Next("red+shoes", 30), kFirst + "caf%C3%A9"}));
    for (const auto& r : sim_.Requests()) {
        EXPECT_EQ(r.userAgent, "Mozilla/3.0 (compatible;)");
        EXPECT_EQ(r.acceptLanguage, "en-us");
        EXPECT_EQ(r.proxyAuthorization, "");
        EXPECT_EQ(r.clientPort, sim_.Requests()[0].clientPort);  // one kept-alive connection
    }
    EXPECT_EQ(plugin.Log(),
              (V{"Start Quillon search for keyword \"red shoes\"",
                 "10 pos. on Quillon for \"red shoes\"", "20 pos. on Quillon for \"red shoes\"",
                 "30 pos. on Quillon for \"red shoes\"", "35 pos. on Quillon for \"red shoes\"",
                 "Start Quillon search for keyword \"caf\xC3\xA9\"",
                 "4 pos. on Quillon for \"caf\xC3\xA9\"", "Finished search on Quillon"}));
    EXPECT_EQ(ReadLines("Quillon-0.urls"), Expected("red shoes", Engine::Quillon, scenario, true));
    EXPECT_EQ(ReadLines("Quillon-1.urls"),
              Expected("caf\xC3\xA9", Engine::Quillon, scenario, true));
    EXPECT_EQ(ReadFile("Quillon.start"), kFirst + "red+shoes\r\n" + kFirst + "caf%C3%A9\r\n");
    EXPECT_EQ(ReadLines("Quillon.set"), (V{"2", "4", "1", Next("caf%C3%A9", 10)}));
}

TEST_F(Quillon, FailedPagesAreAskedAgain) {
    enginesim::Scenario scenario;
    scenario.Setup("kw", Engine::Quillon).results = 25;
    scenario.Setup("kw", Engine::Quillon).faults = {MakeFault(FaultKind::Status, 1, 1),
                                                    MakeFault(FaultKind::CloseMidBody, 2, 2)};
    sim_.SetScenario(scenario);
    Keywords({"kw"});
    auto& plugin = Plugin();
    ASSERT_TRUE(plugin.Run());
    EXPECT_EQ(RequestedUrls(), (V{kFirst + "kw", kFirst + "kw", Next("kw", 10), Next("kw", 10),
                                  Next("kw", 10), Next("kw", 20)}));
    EXPECT_EQ(
        plugin.Log(),
        (V{"Start Quillon search for keyword \"kw\"", "Can't connect to Quillon. Trying again",
           "Start Quillon search for keyword \"kw\"", "10 pos. on Quillon for \"kw\"",
           "Can't connect to Quillon. Trying again", "Can't connect to Quillon. Trying again",
           "20 pos. on Quillon for \"kw\"", "25 pos. on Quillon for \"kw\"",
           "Finished search on Quillon"}));
    EXPECT_EQ(ReadLines("Quillon.start"), V{kFirst + "kw"});  // one entry for the keyword
    EXPECT_EQ(ReadLines("Quillon-0.urls"), Expected("kw", Engine::Quillon, scenario, true));
}

TEST_F(Quillon, FiveFailuresThenSuccessKeepTheKeyword) {
    enginesim::Scenario scenario;
    scenario.Setup("kw", Engine::Quillon).results = 5;
    scenario.Setup("kw", Engine::Quillon).faults = {MakeFault(FaultKind::Status, 1, 5)};
    sim_.SetScenario(scenario);
    Keywords({"kw"});
    auto& plugin = Plugin();
    ASSERT_TRUE(plugin.Run());
    const V log = plugin.Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Can't connect to Quillon. Trying again"), 5);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Can't connect to Quillon. Page skipped"), 0);
    EXPECT_EQ(ReadLines("Quillon-0.urls").size(), 5u);
}

TEST_F(Quillon, SixFailuresOverSeveralPagesGiveTheKeywordUp) {
    enginesim::Scenario scenario;
    scenario.Setup("kw", Engine::Quillon).results = 40;
    scenario.Setup("kw", Engine::Quillon).faults = {MakeFault(FaultKind::Status, 1, 3),
                                                    MakeFault(FaultKind::Status, 2, 3)};
    scenario.Setup("next", Engine::Quillon).results = 3;
    sim_.SetScenario(scenario);
    Keywords({"kw", "next"});
    auto& plugin = Plugin();
    ASSERT_TRUE(plugin.Run());
    V expectedLinks = Expected("kw", Engine::Quillon, scenario, true);
    expectedLinks.resize(10);
    expectedLinks.push_back("2#Error found#");
    EXPECT_EQ(ReadLines("Quillon-0.urls"), expectedLinks);
    const V log = plugin.Log();
    EXPECT_EQ(V(log.end() - 5, log.end()),
              (V{"Can't connect to Quillon. Trying again", "Can't connect to Quillon. Page skipped",
                 "Start Quillon search for keyword \"next\"", "3 pos. on Quillon for \"next\"",
                 "Finished search on Quillon"}));
    EXPECT_EQ(std::count(log.begin(), log.end(), "Can't connect to Quillon. Trying again"), 6);
    EXPECT_EQ(ReadLines("Quillon-1.urls").size(), 3u);
}

TEST_F(Quillon, GiveUpEndsTheKeywordWhateverMaxResults) {
    // Every request fails. Beyond 10000 positions the limit rule cannot end a given-up keyword;
    // the give-up ends it all the same, and the run goes on to the next keyword and ends.
    enginesim::Scenario scenario;
    scenario.Setup("kw", Engine::Quillon).faults = {MakeFault(FaultKind::Status, 0, 0)};
    scenario.Setup("next", Engine::Quillon).results = 3;
    sim_.SetScenario(scenario);
    Keywords({"kw", "next"});
    auto& plugin = Plugin();
    ASSERT_TRUE(plugin.Run(0, INT_MAX));
    const V urls = RequestedUrls();
    ASSERT_EQ(urls.size(), 7u);  // six tries of page 1, then the next keyword
    EXPECT_EQ(urls[6], kFirst + "next");
    EXPECT_EQ(ReadLines("Quillon-0.urls"), V{"1#Error found#"});
    EXPECT_EQ(ReadLines("Quillon-1.urls").size(), 3u);
    EXPECT_EQ(plugin.Log().back(), "Finished search on Quillon");
}

TEST_F(Quillon, LinkRuleOnServedPages) {
    enginesim::Scenario scenario;
    auto& setup = scenario.Setup("kw", Engine::Quillon);
    setup.results = 10;
    setup.sites = {{1, "http://www.one.example/a/"},
                   {2, "http://www.two.example/b//"},
                   {3, "www.three.example/?u=http://x"},
                   {4, "HTTP://www.four.example/"}};
    Fault empty = MakeFault(FaultKind::EmptyLink, 1, 0);
    empty.result = 5;
    Fault lineBreak = MakeFault(FaultKind::LineBreakLink, 1, 0);
    lineBreak.result = 6;
    Fault truncated = MakeFault(FaultKind::Truncate, 1, 0);
    truncated.result = 9;
    setup.faults = {empty, lineBreak, truncated};
    scenario.Setup("none", Engine::Quillon).results = 0;
    sim_.SetScenario(scenario);
    Keywords({"kw", "none"});
    auto& plugin = Plugin();
    ASSERT_TRUE(plugin.Run());
    const V links = ReadLines("Quillon-0.urls");
    ASSERT_EQ(links.size(), 8u);  // the cut-off ninth link is dropped, the run goes on
    EXPECT_EQ(V(links.begin(), links.begin() + 5),
              (V{"www.one.example/a", "www.two.example/b/", "www.three.example/?u=http://x",
                 "HTTP://www.four.example", ""}));
    EXPECT_EQ(links[5].find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(plugin.Log()[1], "8 pos. on Quillon for \"kw\"");
    // A successful page without any result: the unchanged count, then the next keyword.
    EXPECT_TRUE(ReadLines("Quillon-1.urls").empty());
    EXPECT_EQ(plugin.Log()[3], "0 pos. on Quillon for \"none\"");
    EXPECT_EQ(plugin.Log().back(), "Finished search on Quillon");
}

TEST_F(Quillon, EveryPageTakesOneMillisecondPerLink) {
    enginesim::Scenario scenario;
    scenario.Setup("kw", Engine::Quillon).results = 35;
    scenario.Setup("two", Engine::Quillon).results = 20;
    sim_.SetScenario(scenario);
    Keywords({"kw", "two"});
    auto& plugin = Plugin();
    // Each line as the main thread receives it: a page's progress line comes after its pauses,
    // so it is at least one millisecond per link of the page after the line before it.
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> lines;
    plugin.bridge.OnLine = [&](const std::string& line) {
        lines.emplace_back(std::chrono::steady_clock::now(), line);
    };
    ASSERT_TRUE(plugin.Run());
    const std::vector<int> linksPerPage = {10, 10, 10, 5, 10, 10, 0};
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

TEST_F(Quillon, AFullPageIsRecordedDuringItsPausesAndOnlyOnce) {
    enginesim::Scenario scenario;
    scenario.Setup("kw", Engine::Quillon).results = 35;   // pages of 10, 10, 10, 5
    scenario.Setup("two", Engine::Quillon).results = 20;  // 10, 10, then an empty page
    sim_.SetScenario(scenario);
    Keywords({"kw", "two"});
    auto& plugin = Plugin();
    std::vector<LineAndFiles> seen;
    WatchJobFiles(plugin, "Quillon", seen);
    ASSERT_TRUE(plugin.Run());
    ASSERT_EQ(seen.size(), 10u);
    ExpectPagesRecordedDuringTheirPauses(seen, RequestedUrls());
    EXPECT_EQ(seen[4].results, Expected("kw", Engine::Quillon, scenario, true));
}

TEST_F(Quillon, ProxyBasicAuthentication) {
    enginesim::Scenario scenario;
    scenario.proxyAuth = enginesim::ProxyAuth{"alice", "pa:ss word"};
    scenario.Setup("kw", Engine::Quillon).results = 3;
    sim_.SetScenario(scenario);
    Keywords({"kw"});
    UseProxy("alice", "pa:ss word");
    auto& plugin = Plugin();
    ASSERT_TRUE(plugin.Run());
    EXPECT_EQ(ReadLines("Quillon-0.urls").size(), 3u);
    EXPECT_EQ(sim_.Requests().at(0).proxyAuthorization, "Basic YWxpY2U6cGE6c3Mgd29yZA==");

    // Without credentials every page is refused with 407 and the keyword is given up.
    sim_.ClearRequests();
    UseProxy();
    ASSERT_TRUE(plugin.Run());
    EXPECT_EQ(sim_.Requests().size(), 6u);
    for (const auto& r : sim_.Requests())
        EXPECT_EQ(r.status, 407);
    EXPECT_EQ(ReadLines("Quillon-0.urls"), V{"1#Error found#"});
    for (const auto& line : plugin.Log())
        EXPECT_EQ(line.find("pa:ss"), std::string::npos);
}

// --- The entry points. ---

TEST_F(Quillon, ExportsExactlyFourFunctions) {
    for (const auto& [lib, prefix] :
         {std::pair{QUILLON_LIB, "_Quillon"}, {VERRIN_LIB, "_Verrin"}}) {
        const std::string cmd = std::string("nm -D --defined-only ") + lib;
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
        ASSERT_NE(pipe, nullptr);
        V names;
        char line[512];
        while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
            std::string s(line);
            names.push_back(s.substr(s.rfind(' ') + 1, s.size() - s.rfind(' ') - 2));
        }
        std::sort(names.begin(), names.end());
        const std::string p = prefix;
        EXPECT_EQ(names,
                  (V{p + "ClearMemory", p + "IsFinished", p + "StartSearch", p + "StopSearch"}))
            << lib;
    }
}

TEST_F(Quillon, EntryPointsWithoutAJob) {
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

TEST_F(Quillon, StartWhileRunningIsRefusedAndClearWaits) {
    enginesim::Scenario scenario;
    scenario.Setup("kw", Engine::Quillon).results = 30;
    Fault slow = MakeFault(FaultKind::Delay, 0, 0);
    slow.ms = 100;
    scenario.Setup("kw", Engine::Quillon).faults = {slow};
    sim_.SetScenario(scenario);
    Keywords({"kw"});
    auto& plugin = Plugin();
    plugin.Start();
    EXPECT_EQ(plugin.isFinished(), 0);
    plugin.Start();
    EXPECT_NE(plugin.bridge.StartFailure().find("exists already"), std::string::npos);
    // Clear on a running job waits for the run to end by itself, servicing its status lines.
    plugin.clear();
    EXPECT_EQ(plugin.bridge.Lines().front(), "Finished search on Quillon");
    EXPECT_EQ(ReadLines("Quillon-0.urls").size(), 30u);
    EXPECT_EQ(plugin.isFinished(), 1);
}

TEST_F(Quillon, StopRightAfterStart) {
    Keywords({"a", "b"});
    auto& plugin = Plugin();
    plugin.Start();
    plugin.stop();
    ASSERT_TRUE(plugin.WaitFinished());
    plugin.clear();
    EXPECT_LE(sim_.Requests().size(), 1u);
    EXPECT_EQ(plugin.bridge.Lines().front(), "Finished search on Quillon");
}

TEST_F(Quillon, StopMidRunThenResumeToTheEnd) {
    enginesim::Scenario scenario;
    scenario.Setup("alpha", Engine::Quillon).results = 35;
    scenario.Setup("beta", Engine::Quillon).results = 12;
    sim_.SetScenario(scenario);
    Keywords({"alpha", "beta"});
    auto& plugin = Plugin();
    plugin.bridge.OnLine = [&](const std::string& line) {
        if (line == "20 pos. on Quillon for \"alpha\"") plugin.stop();
    };
    ASSERT_TRUE(plugin.Run());
    EXPECT_EQ(plugin.bridge.Lines()[0], "Finished search on Quillon");
    EXPECT_EQ(ReadLines("Quillon.set"), (V{"3", "20", "0", Next("alpha", 20)}));

    plugin.bridge.OnLine = nullptr;
    plugin.bridge.ClearLines();
    sim_.ClearRequests();
    ASSERT_TRUE(plugin.Run(1));
    EXPECT_EQ(RequestedUrls(),
              (V{Next("alpha", 20), Next("alpha", 30), kFirst + "beta", Next("beta", 10)}));
    EXPECT_EQ(plugin.Log().front(), "30 pos. on Quillon for \"alpha\"");  // no start line
    EXPECT_EQ(ReadLines("Quillon-0.urls"), Expected("alpha", Engine::Quillon, scenario, true));
    EXPECT_EQ(ReadLines("Quillon-1.urls"), Expected("beta", Engine::Quillon, scenario, true));

    // Resuming a run that has ended asks one more page of the last keyword, then ends.
    plugin.bridge.ClearLines();
    sim_.ClearRequests();
    ASSERT_TRUE(plugin.Run(1));
    EXPECT_EQ(RequestedUrls(), V{Next("beta", 20)});
    EXPECT_EQ(plugin.Log(), (V{"12 pos. on Quillon for \"beta\"", "Finished search on Quillon"}));
    EXPECT_EQ(ReadLines("Quillon-1.urls").size(), 12u);
}

}  // namespace
