/*
 * Turns a list of manifest endpoints into one answer: an offered update, no update, or the
 * collected reasons for failure. Updater::build validates the configuration first, and check then
 * walks the endpoints in order, fetching the manifest, then its signature, and handing the text to
 * offered_update only after verification. offered_update parses the JSON and compares versions
 * under the chosen rule. Failures travel as Result values, so one bad endpoint adds to the error
 * text and the loop goes on.
 */
#include "updater/updater.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <nlohmann/json.hpp>

#include "frontend/semantic_version.hpp"
#include "net/http_client.hpp"
#include "net/http_error.hpp"
#include "net/shared_http_client.hpp"
#include "net/url.hpp"

namespace murmurpad::updater {
namespace {

constexpr std::chrono::seconds kEndpointLimit{30};
constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

// A small body, read as it arrives so that a huge one is dropped early.
boost::asio::awaitable<Result<std::string>> fetch(std::string url) {
  net::HttpRequest request(url);
  request.timeout = kEndpointLimit;
  request.error_for_status = true;
  auto stream = co_await net::shared_http_client().open(std::move(request));
  if (!stream) {
    // An error status fails the fetch by its status, as it does when its body is whole.
    if (net::unread_error_answer(stream.error(), "")) {
      co_return fail("HTTP status " + stream.error().response->status_text() + " (" +
                     net::url_for_messages(url) + ")");
    }
    co_return fail(stream.error().message);
  }
  std::string body;
  while (true) {
    auto chunk = co_await stream->next_chunk();
    if (!chunk) co_return fail(chunk.error().message);
    // An empty optional inside a successful result marks the end of the body, while a failed
    // result above means the transfer broke off.
    if (!*chunk) break;
    body += **chunk;
    // Checked after each append, so the body can pass the limit by at most one chunk before it is
    // dropped; exactly 1048576 bytes is still accepted.
    if (body.size() > kMaxBodyBytes) co_return fail("the answer is larger than 1 MiB");
  }
  co_return body;
}

// Semantic-version precedence of two pre-release texts (both non-empty).
int compare_pre_release(std::string_view a, std::string_view b) {
  // Each pass compares one dot-separated identifier. For "nightly.4" against "nightly.10" the
  // first pass ties on "nightly", and the second finds 4 lower because it has fewer digits.
  while (true) {
    // find gives npos when no dot is left; min turns that into the text's length, which also marks
    // the last identifier for the a_more test below.
    const std::size_t a_end = std::min(a.find('.'), a.size());
    const std::size_t b_end = std::min(b.find('.'), b.size());
    const std::string_view x = a.substr(0, a_end), y = b.substr(0, b_end);
    const bool x_numeric = std::ranges::all_of(x, [](char c) { return c >= '0' && c <= '9'; });
    const bool y_numeric = std::ranges::all_of(y, [](char c) { return c >= '0' && c <= '9'; });
    if (x_numeric && y_numeric) {
      // Comparing length first orders numbers of any size without converting them, so nothing can
      // overflow. It relies on there being no leading zeros.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (x != y) return x < y ? -1 : 1;
    } else if (x_numeric != y_numeric) {
      // A numeric identifier ranks below one with other characters, so "4" comes before "beta".
      return x_numeric ? -1 : 1;
    } else if (x != y) {
      return x < y ? -1 : 1;
    }
    const bool a_more = a_end < a.size(), b_more = b_end < b.size();
    // With all shared identifiers equal, the text that has more of them is higher: "nightly" ranks
    // below "nightly.4".
    if (!a_more || !b_more) return a_more == b_more ? 0 : (a_more ? 1 : -1);
    a.remove_prefix(a_end + 1);
    b.remove_prefix(b_end + 1);
  }
}

int compare_versions(const frontend::SemanticVersion& a, const frontend::SemanticVersion& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  // A version without a pre-release part outranks the same numbers with one: 1.8.7 is higher than
  // 1.8.7-nightly.4.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    if (a.pre_release.empty() == b.pre_release.empty()) return 0;
    return a.pre_release.empty() ? 1 : -1;
  }
  return compare_pre_release(a.pre_release, b.pre_release);
}

// A value of another type, such as null or a number, counts as absent, so a malformed optional
// field does not reject the manifest.
std::optional<std::string> optional_text(const nlohmann::json& manifest, const char* key) {
  const auto found = manifest.find(key);
  if (found == manifest.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

bool secure_endpoint(std::string_view url) {
  const std::optional<net::UrlParts> parts = net::parse_url(url);
  if (!parts) return false;
  return parts->scheme == "https" ||
         (parts->scheme == "http" && net::is_loopback_host(parts->host));
}

}  // namespace

Result<std::optional<UpdateInfo>> offered_update(std::string_view manifest,
                                                 std::string_view running_version,
                                                 VersionRule rule) {
  // With exceptions turned off, malformed JSON yields a discarded value, which the is_object test
  // rejects.
  const nlohmann::json parsed = nlohmann::json::parse(manifest, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("version") || !parsed["version"].is_string()) {
    return fail("the manifest is not a release manifest");
  }
  std::string version_text = parsed["version"].get<std::string>();
  if (version_text.starts_with('v')) version_text.erase(0, 1);
  Result<frontend::SemanticVersion> offered = frontend::SemanticVersion::parse(version_text);
  if (!offered) return fail(offered.error());
  Result<frontend::SemanticVersion> running = frontend::SemanticVersion::parse(running_version);
  if (!running) return fail(running.error());
  // Looked up after both versions have parsed, so a bad version is an error even when this
  // platform has no entry.
  const auto platforms = parsed.find("platforms");
  if (platforms == parsed.end() || !platforms->is_object() || !platforms->contains(kPlatformKey)) {
    return std::optional<UpdateInfo>();
  }
  const bool update = rule == VersionRule::Greater ? compare_versions(*offered, *running) > 0
                                                   : !(*offered == *running);
  if (!update) return std::optional<UpdateInfo>();
  return std::optional<UpdateInfo>(UpdateInfo{.version = offered->to_string(),
                                              .current_version = std::string(running_version),
                                              .date = optional_text(parsed, "pub_date"),
                                              .notes = optional_text(parsed, "notes")});
}

Result<Updater> Updater::build(std::vector<std::string> endpoints, std::string_view public_key,
                               std::string running_version, VersionRule rule) {
  if (endpoints.empty() || public_key.empty()) {
    return fail("updates are not configured in this build");
  }
  // A single rejected endpoint fails the whole build; the list is not filtered.
  for (const std::string& endpoint : endpoints) {
    if (!secure_endpoint(endpoint)) return fail("insecure update endpoint " + endpoint);
  }
  Result<MinisignKey> key = parse_minisign_key(public_key);
  if (!key) return fail(key.error());
  Updater updater;
  updater.endpoints_ = std::move(endpoints);
  updater.key_ = std::move(*key);
  updater.running_version_ = std::move(running_version);
  updater.rule_ = rule;
  return updater;
}

boost::asio::awaitable<Result<std::optional<UpdateInfo>>> Updater::check() const {
  std::string failures;
  for (const std::string& endpoint : endpoints_) {
    Result<std::string> manifest = co_await fetch(endpoint);
    Result<> verified = manifest ? Result<>() : fail(manifest.error());
    if (verified) {
      Result<std::string> signature = co_await fetch(endpoint + ".minisig");
      verified = signature ? verify_minisign(key_, *manifest, *signature)
                           : fail("signature: " + signature.error());
    }
    if (verified) {
      // Only a manifest whose signature checked out is read at all.
      Result<std::optional<UpdateInfo>> offered =
          offered_update(*manifest, running_version_, rule_);
      // The first usable manifest settles the check, even when it offers no update; later
      // endpoints are not asked.
      if (offered) co_return offered;
      verified = fail(offered.error());
    }
    // Every path that reaches this point has left an error in verified, which the message below
    // reads.
    if (!failures.empty()) failures += "; ";
    failures += net::url_for_messages(endpoint) + ": " + verified.error();
  }
  co_return fail(failures);
}

}  // namespace murmurpad::updater
