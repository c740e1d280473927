// Sign-in: the shared access token guards every library endpoint, is kept in
// private files, reaches the plug-in's token file once, and never the log.
#include "ServiceProcess.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace calyra::service::test;
namespace fs = std::filesystem;

namespace {

unsigned modeOf(const fs::path& file) {
  struct stat st {};
  ::stat(file.c_str(), &st);
  return st.st_mode & 0777;
}

} // namespace

TEST(Auth, EveryLibraryEndpointNeedsTheToken) {
  ServiceWithLibrary s;
  const std::string id = idOfTitle(fetchIndex(s.service), "Embedded Cover");
  const std::string paths[] = {
      "/api/tracks",
      "/api/tracks?q=paris",
      "/api/track-raw?title=Plain%20Song&artist=Plain%20Artist",
      "/api/track-file?title=Plain%20Song&artist=Plain%20Artist",
      "/api/track?id=" + id,
      "/api/cover?id=" + id,
  };
  std::string wrong = s.service.token();
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  auto client = s.service.client();
  for (const auto& path : paths) {
    const auto sep = path.find('?') == std::string::npos ? "?" : "&";
    EXPECT_EQ(client.Get(path)->status, 401) << path;
    EXPECT_EQ(client.Get(path + sep + "token=" + wrong)->status, 401) << path;
    EXPECT_EQ(client.Get(path + sep + "token=")->status, 401) << path;
    EXPECT_EQ(client.Get(s.service.signedIn(path))->status, 200) << path;
    EXPECT_EQ(client.Get(path, {{"Authorization", "Bearer " + s.service.token()}})->status, 200)
        << path;
  }
  EXPECT_EQ(client.Post("/api/rescan")->status, 401);
  EXPECT_EQ(client.Post(s.service.signedIn("/api/rescan"))->status, 200);
  // Not guarded: the page itself and liveness.
  EXPECT_EQ(client.Get("/")->status, 200);
  EXPECT_EQ(client.Get("/api/health")->status, 200);
}

TEST(Auth, LoginHandsOutTheTokenForTheRightCodeOnly) {
  ServiceWithLibrary s;
  auto client = s.service.client();
  const std::string code = s.service.token();

  auto ok = client.Post("/api/login", nlohmann::json{{"code", code}}.dump(), "application/json");
  ASSERT_EQ(ok->status, 200);
  EXPECT_EQ(nlohmann::json::parse(ok->body)["token"], code);
  EXPECT_EQ(client.Post("/api/login", "code=" + code, "application/x-www-form-urlencoded")->status,
            200);

  for (const std::string& body :
       {nlohmann::json{{"code", code.substr(1)}}.dump(), std::string("{\"code\":42}"),
        std::string("not json"), std::string()}) {
    auto refused = client.Post("/api/login", body, "application/json");
    EXPECT_EQ(refused->status, 401) << body;
    EXPECT_EQ(refused->body.find(code), std::string::npos);
  }
  // A code in the address is refused, right or wrong, with or without a body.
  for (const std::string& query :
       {"?code=" + code, "?Code=" + code, "?token=" + code, std::string("?x=1")}) {
    for (const std::string& body : {std::string(), nlohmann::json{{"code", code}}.dump()}) {
      auto refused = client.Post("/api/login" + query, body, "application/json");
      EXPECT_EQ(refused->status, 400) << query << " " << body;
      EXPECT_EQ(refused->body.find(code), std::string::npos);
    }
  }
  EXPECT_EQ(client.Post("/api/logout")->status, 200);
}

TEST(Auth, TokenFilesArePrivateAndThePluginIsSignedInOnce) {
  ServiceWithLibrary s;
  const std::string token = s.service.token();
  EXPECT_EQ(token.size(), 64u); // 256 bits as hex
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(modeOf(s.service.tokenFile()), 0600u);
  EXPECT_EQ(readFile(s.service.pluginTokenFile()), token);
  EXPECT_EQ(modeOf(s.service.pluginTokenFile()), 0600u);

  // A restart keeps the token, tightens a loosened token file, and leaves a
  // plug-in token file that is already there alone.
  s.service.stop();
  ::chmod(s.service.tokenFile().c_str(), 0644);
  writeFile(s.service.pluginTokenFile(), "the-users-own-sign-in");
  s.service.start();
  EXPECT_EQ(s.service.token(), token);
  EXPECT_EQ(modeOf(s.service.tokenFile()), 0600u);
  EXPECT_EQ(readFile(s.service.pluginTokenFile()), "the-users-own-sign-in");

  // Every start says where the code is, the sign-in form too; the code
  // itself is not printed when the output is no terminal.
  const std::string log = s.service.log();
  const std::string where = "Access code for signing in from a browser: in " +
                            s.service.tokenFile().string() + "\n";
  const auto first = log.find(where);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find(where, first + 1), std::string::npos) << "not on the second start:\n" << log;
  EXPECT_EQ(log.find(token), std::string::npos);
  auto health = nlohmann::json::parse(s.service.client().Get("/api/health")->body);
  EXPECT_EQ(health["accessCodeFile"], s.service.tokenFile().string());
}

TEST(Auth, NoTokenEverReachesTheLog) {
  ServiceWithLibrary s;
  auto client = s.service.client();
  const std::string token = s.service.token();
  const std::string wrong = "f00dfeedf00dfeedf00dfeedf00dfeedf00dfeedf00dfeedf00dfeedf00dfeed";
  client.Get("/api/tracks?token=" + token);
  client.Get("/api/tracks?%74oken=" + token);
  client.Get("/api/tracks?q=x&token=" + wrong + "&token=" + token);
  client.Get("/api/tracks", {{"Authorization", "Bearer " + token}});
  client.Get("/api/track-raw?title=Nope&token=" + token);
  client.Get("/api/tracks?token=" + token + "&pad=" + std::string(20000, 'x')); // refused, 414
  client.Get("/api/tracks?Token=" + token);
  client.Get("/api/tracks?TOKEN=" + wrong);
  client.Get("/api/tracks?%2574oken=" + token); // encoded twice
  client.Post("/api/login", nlohmann::json{{"code", token}}.dump(), "application/json");
  client.Post("/api/login", nlohmann::json{{"code", wrong}}.dump(), "application/json");
  client.Post("/api/login?code=" + token, "", "application/json");
  client.Post("/api/login?CODE=" + wrong + "&x=1", "", "application/json");
  client.Post("/api/login?%63ode=" + token, "", "application/json");
  s.service.stop();

  const std::string log = s.service.log();
  EXPECT_EQ(log.find(token), std::string::npos) << log;
  EXPECT_EQ(log.find(wrong), std::string::npos) << log;
  EXPECT_NE(log.find("/api/tracks?token=REDACTED 200"), std::string::npos) << log;
  EXPECT_NE(log.find("/api/login?code=REDACTED 400"), std::string::npos) << log;
}

TEST(Auth, ListeningBeyondLoopbackWarnsAndStillNeedsTheToken) {
  ServiceWithLibrary s({"--listen", "0.0.0.0:0"});
  EXPECT_NE(s.service.log().find("Warning: listening on 0.0.0.0"), std::string::npos);
  auto client = s.service.client();
  EXPECT_EQ(client.Get("/api/tracks")->status, 401);
  EXPECT_EQ(client.Get(s.service.signedIn("/api/tracks"))->status, 200);
}
