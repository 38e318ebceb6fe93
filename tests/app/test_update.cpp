// The update check against a real HTTP server on 127.0.0.1 (http_test_server.h):
// the reply decides the message, "Go to website to download?" hands the fixed
// download page to the shell, and without an address nobody is asked.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Kelvane.System.h"
#include "Kelvane.UpdateCheck.h"
#include "app_test_support.h"
#include "http_test_server.h"

namespace kelvane_test {
namespace {

// The running version as the server would publish it: major "." and the
// minor with two digits, from the program's version numbers.
std::string Published(int Major, int Minor) {
    // Two ints of at most 11 characters, the dot and the terminator need 24 bytes, so 32 is
    // enough. The padding turns 2 and 5 into "2.05".
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d", Major, Minor);
    return text;
}

std::string RunningVersion() {
    const auto v = kelvane::ReadVersionNumbers();
    return Published(v[0], v[1]);
}

// Shifts only the major number: with 2.05 running, a step of 1 gives 3.05 and a step of -1 gives
// 1.05.
std::string OtherVersion(int Step) {
    const auto v = kelvane::ReadVersionNumbers();
    return Published(v[0] + Step, v[1]);
}

const char* DownloadPage = "https://example.org/download";

class UpdateCheck : public AppTest {
protected:
    // Points the check at the given test server; settings not assigned here keep their defaults.
    kelvane::TUpdateSettings Settings(const HttpTestServer& Server, long TotalMs = 20000) {
        kelvane::TUpdateSettings s;
        s.Server = Server.Address();
        s.DownloadPage = DownloadPage;
        s.TotalTimeoutMs = TotalMs;
        return s;
    }
    // Flattens the recorded prompts to "Kind:Text", so that one comparison covers their number,
    // order and wording. Icons and buttons are not included and need their own checks.
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& r : prompts_.Records) t.push_back(r.Kind + ":" + r.Text);
        return t;
    }
};

struct TReplyCase {
    const char* Name;
    HttpTestServer::Mode Mode;
    int Status;
    std::string Body;
    const char* Message;
};

// Availability means a version that differs from the running one, so an older version on the
// server is reported as well. What follows the comma does not affect the result, and white space
// or quotes around the version are ignored. The 404 and 500 rows carry a readable version in the
// body, which shows that the status alone is enough to make the result undetermined.
TEST_F(UpdateCheck, ReplyDecidesTheMessage) {
    const std::string v = RunningVersion();
    const std::vector<TReplyCase> cases = {
        {"same version", HttpTestServer::Mode::Reply, 200, v, kelvane::UpdateNotAvailable},
        {"newer with date", HttpTestServer::Mode::Reply, 200, OtherVersion(1) + ",2023-05-01",
         kelvane::UpdateAvailable},
        {"older with date", HttpTestServer::Mode::Reply, 200, OtherVersion(-1) + ",2022-01-10",
         kelvane::UpdateAvailable},
        {"same with date", HttpTestServer::Mode::Reply, 200, v + ",2023-05-01", kelvane::UpdateNotAvailable},
        {"same and a line break", HttpTestServer::Mode::Reply, 200, v + "\n", kelvane::UpdateNotAvailable},
        {"same and CR LF", HttpTestServer::Mode::Reply, 200, "  " + v + "\r\n", kelvane::UpdateNotAvailable},
        {"quoted", HttpTestServer::Mode::Reply, 200, "\"" + v + "\",2023-05-01", kelvane::UpdateNotAvailable},
        {"white space only", HttpTestServer::Mode::Reply, 200, " \t\r\n ", kelvane::UpdateUndetermined},
        {"empty", HttpTestServer::Mode::Reply, 200, "", kelvane::UpdateUndetermined},
        {"not found", HttpTestServer::Mode::Reply, 404, v, kelvane::UpdateUndetermined},
        {"server error", HttpTestServer::Mode::Reply, 500, OtherVersion(1), kelvane::UpdateUndetermined},
        {"ten megabytes", HttpTestServer::Mode::Reply, 200, std::string(10 << 20, '9'),
         kelvane::UpdateUndetermined},
        {"no answer", HttpTestServer::Mode::Silent, 200, "", kelvane::UpdateUndetermined},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // All rows share one prompt record, so it is emptied before each. The script answers OK to
        // the result and No to the download question; rows without that question leave the second
        // answer over, and the next assign replaces it.
        prompts_.Records.clear();
        prompts_.Script.assign({kelvane::TModalResult::mrOK, kelvane::TModalResult::mrNo});
        // A new server for each row starts its connection count at zero.
        HttpTestServer server(c.Mode, c.Status, c.Body);
        ASSERT_NE(server.Port(), 0);
        // The silent server is given up by the total timeout, shortened here.
        kelvane::CheckForUpdates(kelvane::UpdateProductKey, v,
                                 Settings(server, c.Mode == HttpTestServer::Mode::Silent ? 300 : 20000));
        // Exactly one connection, also after an error status or a timeout, so a failed check is
        // not repeated.
        EXPECT_EQ(server.Accepted(), 1);
        const auto lines = server.RequestLines();
        // Has to be an ASSERT, because the next line reads the first element.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "GET /versions/kelvane2.txt HTTP/1.1");
        ASSERT_FALSE(prompts_.Records.empty());
        EXPECT_EQ(prompts_.Records[0].Kind, "MessageBox");
        EXPECT_EQ(prompts_.Records[0].Text, c.Message);
        EXPECT_EQ(prompts_.Records[0].Icon, kelvane::TMsgDlgType::mtInformation);
        EXPECT_EQ(prompts_.Records[0].Buttons, kelvane::TMsgDlgButtons::mbOK);
        // Wrapping the message in std::string compares the text rather than two pointers.
        if (std::string(c.Message) == kelvane::UpdateAvailable) {
            // Answered No: nothing is opened.
            EXPECT_EQ(Texts(), (std::vector<std::string>{"MessageBox:Update is available",
                                                         "MessageBox:Go to website to download?"}));
            EXPECT_EQ(prompts_.Records[1].Buttons, kelvane::TMsgDlgButtons::mbYesNo);
        } else {
            // With no update, or an undetermined result, the download question must not follow.
            EXPECT_EQ(prompts_.Records.size(), 1u);
        }
    }
}

TEST_F(UpdateCheck, YesOpensTheFixedDownloadPage) {
    // The reply names an address; only the configured page is opened.
    HttpTestServer server(HttpTestServer::Mode::Reply, 200, OtherVersion(1) + ",https://elsewhere.example/x");
    // The second answer is Yes, which adds the ShellOpen record after the two boxes.
    prompts_.Script.assign({kelvane::TModalResult::mrOK, kelvane::TModalResult::mrYes});
    kelvane::CheckForUpdates(kelvane::UpdateProductKey, RunningVersion(), Settings(server));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"MessageBox:Update is available",
                                                 "MessageBox:Go to website to download?",
                                                 std::string("ShellOpen:") + DownloadPage}));
}

TEST_F(UpdateCheck, WaitHookWrapsOnlyTheRequest) {
    HttpTestServer server(HttpTestServer::Mode::Reply, 200, RunningVersion());
    std::vector<std::string> events;
    // The hook notes the server's connection count and the number of boxes at each call. The
    // expected trace puts the call with true before the connection and the call with false after
    // it, yet before the result box, so a wait cursor would be gone by the time the user has to
    // answer.
    kelvane::CheckForUpdates(kelvane::UpdateProductKey, RunningVersion(), Settings(server), [&](bool busy) {
        events.push_back(busy ? "wait" : "done");
        events.push_back("accepted " + std::to_string(server.Accepted()) + ", boxes " +
                         std::to_string(prompts_.Records.size()));
    });
    EXPECT_EQ(events, (std::vector<std::string>{"wait", "accepted 0, boxes 0", "done", "accepted 1, boxes 0"}));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"MessageBox:No updates available"}));
}

TEST_F(UpdateCheck, NoAddressAsksNobody) {
    // The server runs although its address is cleared below, so that a request sent regardless
    // would show in its count.
    HttpTestServer server(HttpTestServer::Mode::Reply, 200, RunningVersion());
    auto s = Settings(server);
    s.Server.clear();
    kelvane::CheckForUpdates(kelvane::UpdateProductKey, RunningVersion(), s);
    EXPECT_EQ(server.Accepted(), 0);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"MessageBox:Could not determine availability of updates"}));
}

// Plain HTTP is accepted for the numeric loopback address the other tests use, but not for the
// name localhost. An ftp or file address, or one without a scheme, is refused too. Refusal shows
// as an empty UpdateAddress, and the user sees the undetermined message.
TEST_F(UpdateCheck, PlainHttpOnlyToThisMachine) {
    HttpTestServer server(HttpTestServer::Mode::Reply, 200, RunningVersion());
    const std::string port = std::to_string(server.Port());
    for (const std::string& address : {"http://localhost:" + port, "ftp://127.0.0.1:" + port,
                                       "127.0.0.1:" + port, std::string("file:///etc/passwd")}) {
        SCOPED_TRACE(address);
        prompts_.Records.clear();
        auto s = Settings(server);
        s.Server = address;
        EXPECT_EQ(kelvane::UpdateAddress(kelvane::UpdateProductKey, s), "");
        kelvane::CheckForUpdates(kelvane::UpdateProductKey, RunningVersion(), s);
        EXPECT_EQ(Texts(), (std::vector<std::string>{"MessageBox:Could not determine availability of updates"}));
    }
    // Three of the addresses carry this server's real port, so a connection made in spite of the
    // refusal would be counted here.
    EXPECT_EQ(server.Accepted(), 0);
    // An https address on another host is accepted, and its trailing slash is not doubled when the
    // path is added.
    EXPECT_EQ(kelvane::UpdateAddress("kelvane2", {"https://updates.example.org/", "", 1, 1, 1}),
              "https://updates.example.org/versions/kelvane2.txt");
}

// Passes no settings, so the server and download page come from the two environment variables.
// They must be set before the call, and are removed afterwards so that later tests in the same
// process do not inherit them.
TEST_F(UpdateCheck, ProgramCheckUsesTheEnvironmentAndItsOwnVersion) {
    HttpTestServer server(HttpTestServer::Mode::Reply, 200, RunningVersion() + ",2023-05-01");
    ::setenv(kelvane::UpdateServerVariable, server.Address().c_str(), 1);
    ::setenv(kelvane::UpdateDownloadVariable, DownloadPage, 1);
    // What Help > "Check for updates" calls: the published form of the
    // running version is the program's short version.
    kelvane::CheckForUpdates(kelvane::UpdateProductKey, kelvane::GetShortVersion());
    ::unsetenv(kelvane::UpdateServerVariable);
    ::unsetenv(kelvane::UpdateDownloadVariable);
    EXPECT_EQ(server.RequestLines(), (std::vector<std::string>{"GET /versions/kelvane2.txt HTTP/1.1"}));
    // This message also proves that GetShortVersion and RunningVersion format the version alike;
    // any difference would be reported as an available update.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"MessageBox:No updates available"}));
}

}  // namespace
}  // namespace kelvane_test
