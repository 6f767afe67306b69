#include "common/http/url_parts.hpp"

#include <curl/curl.h>

namespace corbel::http {

namespace {

struct UrlHandle {
  CURLU* handle = curl_url();
  ~UrlHandle() { curl_url_cleanup(handle); }
  UrlHandle() = default;
  UrlHandle(const UrlHandle&) = delete;
  UrlHandle& operator=(const UrlHandle&) = delete;

  bool set(const std::string& url) {
    return handle != nullptr && curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  }
  std::optional<std::string> get(CURLUPart part, unsigned int flags = 0) const {
    char* text = nullptr;
    std::optional<std::string> out;
    if (curl_url_get(handle, part, &text, flags) == CURLUE_OK) out = text;
    curl_free(text);
    return out;
  }
};

}  // namespace

std::string authority_of(const std::string& url) {
  UrlHandle parsed;
  if (!parsed.set(url)) return url;
  auto host = parsed.get(CURLUPART_HOST);
  if (!host) return url;
  if (auto port = parsed.get(CURLUPART_PORT)) *host += ":" + *port;
  return *host;
}

std::string host_of(const std::string& url) {
  UrlHandle parsed;
  if (!parsed.set(url)) return url;
  return parsed.get(CURLUPART_HOST).value_or(url);
}

std::optional<std::string> resolve_url(const std::string& base, const std::string& reference) {
  UrlHandle parsed;
  // A second URL set on a handle that holds one is resolved against it.
  if (!parsed.set(base) || !parsed.set(reference)) return std::nullopt;
  return parsed.get(CURLUPART_URL);
}

bool same_origin(const std::string& a, const std::string& b) {
  UrlHandle first;
  UrlHandle second;
  if (!first.set(a) || !second.set(b)) return false;
  for (const CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
    const unsigned int flags = part == CURLUPART_PORT ? CURLU_DEFAULT_PORT : 0;
    if (first.get(part, flags) != second.get(part, flags)) return false;
  }
  return true;
}

}  // namespace corbel::http
