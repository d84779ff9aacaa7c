#include <gtest/gtest.h>

#include <chrono>

#include "headless_browser.hpp"

namespace quorv::service {
namespace {

// Share pages (which anyone may ask for) and documents wait for browser places of their own.
TEST(BrowserPlaces, SharePagesNeverHoldADocumentsPlace) {
  BrowserSettings settings;
  settings.max_jobs = 1;
  settings.max_share_jobs = 1;
  HeadlessBrowser browser(settings);  // starts no browser until a page is needed
  using Job = HeadlessBrowser::Job;
  const auto now = std::chrono::steady_clock::now();
  const auto share = browser.enter(Job::share_page, now);
  ASSERT_TRUE(share);
  EXPECT_FALSE(browser.enter(Job::share_page, now));
  const auto document = browser.enter(Job::document, now);
  EXPECT_TRUE(document);
  EXPECT_FALSE(browser.enter(Job::document, now));
}

}  // namespace
}  // namespace quorv::service
