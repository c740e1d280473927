// The page: served at "/" (also as the plug-in asks for it, "/?plugin=1") with
// the right content types, never cached HTML, and only from the page's folder.
#include "ServiceProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace calyra::service::test;
namespace fs = std::filesystem;

TEST(Page, BuiltInPageStandsInUntilThePageIsBuilt) {
  ServiceWithLibrary s;
  auto client = s.service.client();
  for (const char* path : {"/", "/?plugin=1", "/index.html"}) {
    auto res = client.Get(path);
    ASSERT_EQ(res->status, 200) << path;
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-cache");
    // Its code is in files of its own, so the page's policy holds for it.
    EXPECT_NE(res->get_header_value("Content-Security-Policy").find("script-src 'self'"),
              std::string::npos);
    EXPECT_EQ(res->body.find("<script>"), std::string::npos);
    EXPECT_EQ(res->body.find("<style>"), std::string::npos);
  }
  auto script = client.Get("/calyra-builtin.js");
  ASSERT_EQ(script->status, 200);
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_NE(script->body.find("/api/tracks"), std::string::npos);
  EXPECT_EQ(client.Get("/calyra-builtin.css")->get_header_value("Content-Type"),
            "text/css; charset=utf-8");
  EXPECT_EQ(client.Get("/app.js")->status, 404);
}

TEST(Page, EveryAnswerCarriesNosniffAndTheFittingPolicy) {
  ServiceWithLibrary s;
  const std::string id = idOfTitle(fetchIndex(s.service), "Embedded Cover");
  const struct {
    std::string path;
    int status;
    bool page;
  } cases[] = {
      {"/", 200, true},
      {"/calyra-builtin.js", 200, false},
      {"/api/health", 200, false},
      {s.service.signedIn("/api/tracks"), 200, false},
      {"/api/tracks", 401, false},
      {s.service.signedIn("/api/cover?id=" + id), 200, false},
      {s.service.signedIn("/api/track-raw?id=" + id), 200, false},
      {s.service.signedIn("/api/track-raw?id=0000000000000000"), 404, false},
      {"/api/nothing", 404, false},
      {"/api/tracks?q=%FF", 400, false},
  };
  auto client = s.service.client();
  for (const auto& c : cases) {
    auto res = client.Get(c.path);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path;
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff") << c.path;
    const std::string policy = res->get_header_value("Content-Security-Policy");
    if (c.page) {
      EXPECT_NE(policy.find("default-src 'self'"), std::string::npos) << c.path;
      EXPECT_EQ(policy.find("unsafe"), std::string::npos) << c.path;
    } else {
      EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << c.path;
      EXPECT_NE(policy.find("sandbox"), std::string::npos) << c.path;
    }
  }
}

TEST(Page, BuiltFilesAreServedWithTheirTypesAndNothingBeyondThem) {
  ScratchDir scratch;
  const fs::path web = scratch.path / "web";
  const struct {
    const char* path;
    const char* type;
    const char* cache;
  } files[] = {
      {"/index.html", "text/html; charset=utf-8", "no-cache"},
      {"/app.js", "text/javascript; charset=utf-8", "no-cache"},
      {"/assets/index-3f2a1b.js", "text/javascript; charset=utf-8", "public, max-age=31536000, immutable"},
      {"/assets/style-99aa.css", "text/css; charset=utf-8", "public, max-age=31536000, immutable"},
      {"/logo.svg", "image/svg+xml", "no-cache"},
      {"/icon.png", "image/png", "no-cache"},
      {"/photo.jpg", "image/jpeg", "no-cache"},
      {"/data.json", "application/json", "no-cache"},
      {"/dsp.wasm", "application/wasm", "no-cache"},
      {"/click.mp3", "audio/mpeg", "no-cache"},
  };
  for (const auto& f : files)
    writeFile(web / fs::path(f.path).relative_path(), std::string("content of ") + f.path);
  writeFile(scratch.path / "secret.txt", "not for you");
  writeFile(web / ".env", "not for you");

  ServiceProcess service(scratch.path);
  service.start({"--web", web.string()});
  auto client = service.client();
  for (const auto& f : files) {
    auto res = client.Get(f.path);
    ASSERT_EQ(res->status, 200) << f.path;
    EXPECT_EQ(res->body, std::string("content of ") + f.path);
    EXPECT_EQ(res->get_header_value("Content-Type"), f.type) << f.path;
    EXPECT_EQ(res->get_header_value("Cache-Control"), f.cache) << f.path;
  }
  // The plug-in's address and client-side routes get the page.
  EXPECT_EQ(client.Get("/?plugin=1")->body, "content of /index.html");
  EXPECT_EQ(client.Get("/library")->body, "content of /index.html");

  for (const char* path : {"/../secret.txt", "/%2e%2e/secret.txt", "/.env", "/missing.js",
                           "/assets/../../secret.txt"}) {
    auto res = client.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status / 100, 4) << path;
    EXPECT_EQ(res->body.find("not for you"), std::string::npos) << path;
  }

  // A rebuilt page shows up without a restart.
  writeFile(web / "assets" / "later-1234.js", "rebuilt");
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_EQ(client.Get("/assets/later-1234.js")->body, "rebuilt");
}
