// Proxy programs from Debian beside squid and dante, each on loopback with a small
// configuration of its own, checked through tessival-cli: imported typed ("http://...",
// "socks5://...") and bare ("127.0.0.1:PORT", the check finds the type), open and, where the
// program can ask for a password, without one, with a wrong one and with the right one.
//
// How they behave (seen with curl and with raw bytes):
// - tinyproxy answers nothing until it has a whole request line: a SOCKS5 greeting, a SOCKS4
//   request or a partial line gets silence until its own timeout. With BasicAuth it answers a
//   request without credentials with 407 but one with wrong credentials with 401.
// - privoxy and apache's mod_proxy also stay silent to a SOCKS greeting and to a partial line;
//   apache answers 407 to missing and to wrong credentials alike. privoxy has no proxy login.
// - microsocks speaks SOCKS5 only: anything else (an HTTP request, a SOCKS4 request, a lone
//   0x05) gets 05 FF and the connection closed. With a user, a greeting that offers only "no
//   authentication" gets 05 FF; a wrong password gets a non-zero status (01 02) and a close.
#include "core/AppState.h"
#include "core/CheckResource.h"
#include "core/SettingsFile.h"
#include "export/ExportSelection.h"
#include "store/EntryFacts.h"
#include "store/OpenStore.h"
#include "store/TypeMarks.h"
#include "support/CliRunner.h"
#include "support/ProxyText.h"
#include "support/RunProgram.h"
#include "support/net/ApacheProxyServer.h"
#include "support/net/LoopbackServers.h"
#include "support/net/MicrosocksServer.h"
#include "support/net/PrivoxyServer.h"
#include "support/net/TinyproxyServer.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

namespace tessival::test::net {
namespace {

constexpr char kVerifyString[] = "tessival-real-programs-3b8e";
const ProxyLogin kLogin{"carol", "r1ght-pw"};

struct Programs {
    TestPki pki;
    NginxServer web{
        std::vector<WebPage>{{"/verify.html", std::string("<b>") + kVerifyString + "</b>"}}, &pki};
    TinyproxyServer tinyproxy;
    TinyproxyServer tinyproxyGuarded{kLogin};
    PrivoxyServer privoxy;
    ApacheProxyServer apache;
    ApacheProxyServer apacheGuarded{kLogin};
    MicrosocksServer microsocks;
    MicrosocksServer microsocksGuarded{kLogin};
};

// One proxy as the list holds it and what a check must say of it.
struct Row {
    std::string name;
    std::uint16_t port;
    std::string scheme; // of the typed line
    ProxyLogin login;   // the one the entry carries
    std::string type;   // the type the check keeps
    ProxyStatus status;
    std::string reason;   // part of the check's reason; empty: Working
    std::string curlSees; // curl through the typed line: its HTTP status, or "exit N"
};

std::vector<Row> Table(const Programs& p)
{
    using S = ProxyStatus;
    const ProxyLogin wrong{kLogin.user, "not-" + kLogin.password};
    std::vector<Row> rows = {
        {"tinyproxy", p.tinyproxy.Port(), "http", ProxyLogin{}, "HTTP", S::Working, "", "200"},
        {"privoxy", p.privoxy.Port(), "http", ProxyLogin{}, "HTTP", S::Working, "", "200"},
        {"apache", p.apache.Port(), "http", ProxyLogin{}, "HTTP", S::Working, "", "200"},
        {"microsocks", p.microsocks.Port(), "socks5", ProxyLogin{}, "SOCKS5", S::Working, "",
         "200"},
    };
    struct Guarded {
        std::string name;
        std::uint16_t port;
        std::string scheme;
        std::string type;
        std::string curlWithout; // what curl gets without credentials
        std::string curlWrong;   // and with wrong ones
    };
    // curl's exit 97: the SOCKS handshake failed.
    for (const Guarded& g :
         {Guarded{"tinyproxy", p.tinyproxyGuarded.Port(), "http", "HTTP", "407", "401"},
          Guarded{"apache", p.apacheGuarded.Port(), "http", "HTTP", "407", "407"},
          Guarded{"microsocks", p.microsocksGuarded.Port(), "socks5", "SOCKS5", "exit 97",
                  "exit 97"}}) {
        rows.push_back({g.name + " guarded, no password", g.port, g.scheme, ProxyLogin{}, g.type,
                        S::NeedPassword, "needs a password", g.curlWithout});
        rows.push_back({g.name + " guarded, wrong password", g.port, g.scheme, wrong, g.type,
                        S::NeedPassword, "password refused", g.curlWrong});
        rows.push_back({g.name + " guarded, right password", g.port, g.scheme, kLogin, g.type,
                        S::Working, "", "200"});
    }
    return rows;
}

// "127.0.0.1:PORT", after "user:password@" when the row has a login.
std::string BareLine(const Row& row)
{
    const std::string login =
        row.login.user.empty() ? "" : row.login.user + ":" + row.login.password + "@";
    return login + "127.0.0.1:" + std::to_string(row.port);
}

std::string TypedLine(const Row& row)
{
    return row.scheme + "://" + BareLine(row);
}

class RealProxyPrograms : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        try {
            programs = std::make_unique<Programs>();
        } catch (const std::exception& error) {
            startError = error.what();
        }
    }
    static void TearDownTestSuite() { programs.reset(); }
    void SetUp() override { ASSERT_EQ(startError, ""); }

    // Imports one line per row, checks them all in one run and compares each entry's verdict.
    static void CheckTable(const std::function<std::string(const Row&)>& line);

    static inline std::string startError;
    static inline std::unique_ptr<Programs> programs;
};

void RealProxyPrograms::CheckTable(const std::function<std::string(const Row&)>& line)
{
    const std::vector<Row> rows = Table(*programs);
    const NginxServer& web = programs->web;
    TempDir home;
    AppState state;
    state.checkResources = {{web.HttpUrl("/verify.html"), kVerifyString, 1},
                            {web.HttpsUrl("/verify.html"), kVerifyString, 1},
                            {"ftp://127.0.0.1:1/", "", 1}};
    state.doc.SetCheckOptions(
        CheckOptions{.connectTimeoutMs = 2000, .checkTimeoutMs = 4000, .threads = 20},
        DeriveActiveCheckSet(state.checkResources));
    ASSERT_TRUE(SaveSettings(home / kSettingsFileName, state));

    std::ofstream(home / "proxies.txt") << [&] {
        std::ostringstream text;
        for (const Row& row : rows)
            text << line(row) << '\n';
        return text.str();
    }();
    const CliResult imported = RunCli(home.Path(), {"import", (home / "proxies.txt").string()});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    const CliResult run =
        RunCli(home.Path(), {"check", "--ca-bundle", programs->pki.CaFile().string()});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    const auto saved = SavedState(home.Path());
    std::string note;
    const auto store = OpenStore(home.Path(), note);
    ASSERT_TRUE(store) << note;
    const auto facts = ReadAllEntryFacts(*store);
    // A proxy that asked for a password has shown its type as well: no row keeps the mark.
    const TypeMarkSnapshot marks = TypeMarkSnapshot::Read(home.Path(), note);
    // One line per row, "TYPE status: reason", so a failure reads as what the check said.
    const auto verdict = [](const std::string& type, ProxyStatus status, const std::string& reason,
                            bool typeUnknown) {
        return std::string(typeUnknown ? "(type unknown) " : "") + type + " " +
               std::string(NameOfStatus(status)) + (reason.empty() ? "" : ": " + reason);
    };
    for (const Row& row : rows) {
        std::vector<ProxyServer> found;
        ProxyServer entry;
        for (std::size_t i = 0; saved->doc.Store().GetAt(i, entry); ++i) {
            if (entry.port == row.port && entry.user == row.login.user &&
                entry.password == row.login.password)
                found.push_back(entry);
        }
        if (found.size() != 1) {
            ADD_FAILURE() << row.name << " as " << line(row) << ": " << found.size() << " entries";
            continue;
        }
        const auto fact = facts.find(store->EntryKey(found[0]));
        const std::string reason = fact == facts.end() ? "(no facts)" : fact->second.reason;
        const bool typeUnknown = marks.Marked(found[0]);
        const bool asExpected =
            !typeUnknown && found[0].type == row.type && found[0].status == row.status &&
            (row.reason.empty() ? reason.empty() : reason.find(row.reason) != std::string::npos);
        EXPECT_TRUE(asExpected) << row.name << " as " << line(row) << "\n  expected: "
                                << verdict(row.type, row.status, row.reason, false)
                                << "\n       got: "
                                << verdict(found[0].type, found[0].status, reason, typeUnknown);
    }
}

// The programs answer an independent client as the table's expectations assume.
TEST_F(RealProxyPrograms, CurlSeesWhatTheTableAssumes)
{
    const std::string page = programs->web.HttpUrl("/verify.html");
    for (const Row& row : Table(*programs)) {
        SCOPED_TRACE(row.name);
        const ProgramResult curl = RunProgram({"curl", "-sS", "--max-time", "10", "-x",
                                               TypedLine(row), "-w", "\n%{http_code}", page});
        const std::string status = curl.out.substr(curl.out.rfind('\n') + 1);
        EXPECT_EQ(curl.exitCode == 0 ? status : "exit " + std::to_string(curl.exitCode),
                  row.curlSees)
            << curl.err;
        EXPECT_EQ(curl.out.find(kVerifyString) != std::string::npos, row.curlSees == "200");
    }
}

TEST_F(RealProxyPrograms, TypedEntriesGetTheirVerdict)
{
    CheckTable(TypedLine);
}

TEST_F(RealProxyPrograms, BareEntriesFindTheirTypeAndVerdict)
{
    CheckTable(BareLine);
}

} // namespace
} // namespace tessival::test::net
