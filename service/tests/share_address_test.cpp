// Which share links and addresses the service reads.
#include "share_address.hpp"

#include <gtest/gtest.h>

#include "share_extractor.hpp"

namespace quorv::service {
namespace {

// Two hosts map to "kimi", and check_share_link gathers both into platform_hosts.
const nlohmann::json kPlatforms = nlohmann::json::array({
    {{"host", "chat.deepseek.com"}, {"platform", "deepseek"}, {"name", "DeepSeek"}},
    {{"host", "www.kimi.com"}, {"platform", "kimi"}, {"name", "Kimi"}},
    {{"host", "kimi.moonshot.cn"}, {"platform", "kimi"}, {"name", "Kimi"}},
});

TEST(PublicAddress, OnlyGlobalAddressesArePublic) {
  const struct {
    const char* address;
    bool is_public;
  } cases[] = {
      {"8.8.8.8", true},
      {"1.1.1.1", true},
      {"127.0.0.1", false},
      {"127.8.9.10", false},
      {"10.1.2.3", false},
      {"172.16.0.1", false},
      {"172.31.255.255", false},
      {"172.32.0.1", true},
      {"192.168.1.1", false},
      {"169.254.169.254", false},
      {"100.64.0.1", false},
      {"0.0.0.0", false},
      {"224.0.0.1", false},
      {"255.255.255.255", false},
      {"198.18.0.1", false},
      {"::1", false},
      {"::", false},
      {"fe80::1", false},
      {"fc00::1", false},
      {"fd12:3456::1", false},
      {"ff02::1", false},
      {"::ffff:127.0.0.1", false},
      {"::ffff:8.8.8.8", true},
      {"64:ff9b::a00:1", false},
      {"2002:7f00:1::", false},
      {"2002:c0a8:101::1", false},
      {"2002:a9fe:a9fe::", false},
      {"2002:808:808::1", true},
      {"2001:0:808:808::80ff:fffe", false},
      {"2001:0:808:808::f7f7:f7f7", true},
      {"2001:db8::1", false},
      {"2606:4700:4700::1111", true},
      {"not an address", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_public_address_text(c.address), c.is_public) << c.address;
}

TEST(ShareLinkCheck, OnlyExactPlatformHostsOverHttps) {
  const SharePolicy strict;
  // Surrounding spaces are trimmed and the host is matched without regard to case; the path and
  // query may be anything. platform_hosts lists every host of the matched platform.
  const auto ok = check_share_link("  https://WWW.Kimi.com/share/abc?x=1 ", kPlatforms, strict);
  ASSERT_TRUE(ok.link) << ok.refusal;
  EXPECT_EQ(ok.link->platform, "kimi");
  EXPECT_EQ(ok.link->name, "Kimi");
  EXPECT_EQ(ok.link->host, "www.kimi.com");
  EXPECT_EQ(ok.link->platform_hosts, (std::set<std::string>{"www.kimi.com", "kimi.moonshot.cn"}));

  // An http scheme, a port, user info, a subdomain, an unlisted host or another scheme gives the
  // "unsupported" refusal. Only a link with no scheme, or an empty one, gives the "format"
  // refusal.
  const struct {
    const char* url;
    const char* refusal;
  } refused[] = {
      {"http://chat.deepseek.com/a/chat/s/1", "暂不支持该链接，请复制支持平台的分享链接"},
      {"https://chat.deepseek.com:8443/s/1", "暂不支持该链接，请复制支持平台的分享链接"},
      {"https://user:pw@chat.deepseek.com/s/1", "暂不支持该链接，请复制支持平台的分享链接"},
      {"https://evil.chat.deepseek.com/s/1", "暂不支持该链接，请复制支持平台的分享链接"},
      {"https://example.com/s/1", "暂不支持该链接，请复制支持平台的分享链接"},
      {"ftp://chat.deepseek.com/s/1", "暂不支持该链接，请复制支持平台的分享链接"},
      {"chat.deepseek.com/s/1", "链接格式不正确，请复制完整的分享链接"},
      {"", "链接格式不正确，请复制完整的分享链接"},
  };
  for (const auto& c : refused) {
    const auto check = check_share_link(c.url, kPlatforms, strict);
    EXPECT_FALSE(check.link) << c.url;
    EXPECT_EQ(check.refusal, c.refusal) << c.url;
  }
  // Tests may read fixtures over plain http on other ports.
  SharePolicy tests;
  // allow_private also relaxes the scheme and port rules: plain http on port 8080 passes.
  tests.allow_private = true;
  EXPECT_TRUE(check_share_link("http://chat.deepseek.com:8080/s/1", kPlatforms, tests).link);
}

TEST(ShareHostAddresses, PrivateTargetsAreRefusedUnlessAllowed) {
  SharePolicy strict;
  // Pins fix a host's address, so the check judges the pinned address. An empty string means
  // allowed, and a private address gets the refusal.
  strict.pinned = {{"chat.deepseek.com", "127.0.0.1"}, {"www.kimi.com", "8.8.8.8"}};
  EXPECT_EQ(check_host_addresses("chat.deepseek.com", strict), "该链接指向的地址不允许访问");
  EXPECT_EQ(check_host_addresses("www.kimi.com", strict), "");
  // localhost, literal IPv4 addresses and a bracketed IPv6 literal are all refused under the
  // strict policy.
  for (const char* host : {"localhost", "127.0.0.1", "10.0.0.7", "169.254.169.254", "[::1]"}) {
    EXPECT_EQ(check_host_addresses(host, strict), "该链接指向的地址不允许访问") << host;
  }
  // The copy keeps the pins, so only allow_private differs between the two policies.
  SharePolicy tests = strict;
  tests.allow_private = true;
  EXPECT_EQ(check_host_addresses("chat.deepseek.com", tests), "");
  EXPECT_EQ(check_host_addresses("localhost", tests), "");
}

TEST(SharePins, ReadHostEqualsAddress) {
  // Host names are lowercased and the address is everything after "=". An empty host, an empty
  // address or a missing "=" makes the whole list fail.
  const auto pins = parse_pins({"A.Example=127.0.0.1", "b=::1"});
  ASSERT_TRUE(pins);
  EXPECT_EQ(pins->at("a.example"), "127.0.0.1");
  EXPECT_EQ(pins->at("b"), "::1");
  EXPECT_FALSE(parse_pins({"=1.2.3.4"}));
  EXPECT_FALSE(parse_pins({"host="}));
  EXPECT_FALSE(parse_pins({"nohost"}));
}

TEST(ConversationMarkdown, QuestionsAndAnswersUnderHeadingsWithoutThinking) {
  // "cot" turns are dropped. Each user turn goes under "### 我：" and each answer under "###
  // <name>：", with "---" before each later exchange. When there are no user turns, the answers are
  // only joined by "---", with no headings.
  const std::vector<ShareSegment> turns{{"user", "问一"},
                                        {"cot", "想"},
                                        {"assistant", "答一"},
                                        {"user", "问二"},
                                        {"assistant", "答二"}};
  EXPECT_EQ(
      conversation_markdown(turns, "Kimi"),
      "### 我：\n\n问一\n\n### Kimi：\n\n答一\n\n---\n\n### 我：\n\n问二\n\n### Kimi：\n\n答二");
  const std::vector<ShareSegment> answers{{"cot", "想"}, {"assistant", "甲"}, {"assistant", "乙"}};
  EXPECT_EQ(conversation_markdown(answers, "Kimi"), "甲\n\n---\n\n乙");
}

}  // namespace
}  // namespace quorv::service
