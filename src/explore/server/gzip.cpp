#include "explore/server/gzip.hpp"

// The input is only read.
#define ZLIB_CONST
#include <zlib.h>

#include <limits>
#include <optional>

#include "common/error.hpp"
#include "common/text/ascii.hpp"

namespace corbel::explore {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The quality of one coding of an Accept-Encoding list ("gzip;q=0.5"): 1 without a q parameter,
// 0 for a q of zero (or a q that is no number).
bool positive_quality(std::string_view params) {
  while (!params.empty()) {
    const std::size_t semi = params.find(';');
    const std::string_view param = trimmed(params.substr(0, semi));
    params = semi == std::string_view::npos ? std::string_view() : params.substr(semi + 1);
    if (param.size() < 2 || (param[0] != 'q' && param[0] != 'Q') || param[1] != '=') continue;
    const std::string_view value = trimmed(param.substr(2));
    bool nonzero = false;
    for (char c : value) {
      if (c >= '1' && c <= '9') nonzero = true;
      if ((c < '0' || c > '9') && c != '.') return false;
    }
    return nonzero;
  }
  return true;
}

}  // namespace

std::string gzip_compress(std::string_view data) {
  // One call of the compressor takes the whole input; answers are far below this.
  if (data.size() > std::numeric_limits<uInt>::max() / 2) throw Error("too large to compress");
  z_stream z{};
  // 15 window bits, plus 16 for the gzip wrapper.
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw Error("cannot start gzip compression");
  }
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<const Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (status != Z_STREAM_END) throw Error("gzip compression failed");
  return out;
}

bool accepts_gzip(std::string_view accept_encoding) {
  std::optional<bool> gzip;
  bool any = false;
  while (!accept_encoding.empty()) {
    const std::size_t comma = accept_encoding.find(',');
    const std::string_view item = accept_encoding.substr(0, comma);
    accept_encoding =
        comma == std::string_view::npos ? std::string_view() : accept_encoding.substr(comma + 1);
    const std::size_t semi = item.find(';');
    const std::string coding = text::ascii_lowercase(trimmed(item.substr(0, semi)));
    const bool wanted =
        positive_quality(semi == std::string_view::npos ? std::string_view() : item.substr(semi));
    if (coding == "gzip" || coding == "x-gzip") gzip = wanted;
    if (coding == "*") any = wanted;
  }
  return gzip.value_or(any);
}

}  // namespace corbel::explore
