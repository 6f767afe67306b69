#pragma once
// The `Cual`: the one cual by which every asset of every platform is addressed, a URL such as
// "snowflake://acct.host/DB/SCHEMA/TABLE?type=TABLE" or
// "tableau://server@site/Project/Book/?type=workbooks".
//
// The cual's identity is its text. Texts in URL form, which is what every builder writes, are
// kept byte for byte: the parser never resolves "." or ".." segments, never changes the case of
// a percent escape, a host or a path, and never re-encodes an escape. Only bytes that cannot
// stand in a URL at all (spaces, controls, non-ASCII, ...) are percent-encoded, per component, as
// the URL standard's serialiser does, and the scheme is lower-cased.

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/shared_block.hpp"

namespace corbel::core::model::cual {

class Cual {
 public:
  // An empty placeholder, to be assigned a parsed cual; it has no prefix, path or type.
  Cual() = default;

  // Parses `text` as an absolute URL. Throws Error("creating cual from uri") with the parser's
  // reason (for example "relative URL without a base") as its cause.
  explicit Cual(std::string_view text);

  // A cual is immutable and shared: copies point at one text, so a copy costs a count
  // increment and the same cual in millions of map entries costs one pointer each.

  // Scheme, "://" and authority: "snowflake://acct.host". A cual without an authority has
  // the scheme and its colon as prefix.
  std::string prefix() const;
  // The value of the first query pair named "type", decoded as form data; none without one.
  std::optional<std::string> asset_type() const;
  // The path segments, each percent-decoded; the leading "/" is dropped, so a trailing "/" gives
  // a last empty segment. A cual without a path has no segments.
  std::vector<std::string> path() const;
  // The cual text.
  const std::string& to_string() const { return rep_ ? rep_->text : empty_text(); }

  // A copy of this cual with its query replaced by `query`, percent-encoded as the URL
  // standard encodes a query; the fragment, if any, stays.
  Cual with_query(std::string_view query) const;

  friend bool operator==(const Cual& a, const Cual& b) {
    if (a.rep_ == b.rep_) return true;
    if (a.rep_ && b.rep_) {
      // Hashes known on both sides tell most unequal cuals apart without a text comparison.
      const std::size_t ha = a.rep_->hash.load(std::memory_order_relaxed);
      const std::size_t hb = b.rep_->hash.load(std::memory_order_relaxed);
      if (ha != kUnknownHash && hb != kUnknownHash && ha != hb) return false;
    }
    return a.to_string() == b.to_string();
  }
  friend std::strong_ordering operator<=>(const Cual& a, const Cual& b) {
    if (a.rep_ == b.rep_) return std::strong_ordering::equal;
    return a.to_string().compare(b.to_string()) <=> 0;
  }

 private:
  friend struct std::hash<Cual>;

  // The hash of a text not hashed yet (a text whose hash is this value is hashed every time).
  static constexpr std::size_t kUnknownHash = 0;

  // The parsed text with its component offsets and its hash, computed on first use and kept.
  // Offsets are 32-bit: the parser refuses longer texts.
  struct Rep : SharedCount {
    mutable std::atomic<std::size_t> hash{kUnknownHash};
    std::string text;
    std::uint32_t scheme_end = 0;     // index of the scheme's ":"
    std::uint32_t authority_end = 0;  // end of "//authority" (or of the scheme's ":")
    std::uint32_t path_end = 0;
    std::uint32_t query_start = 0;  // index after "?", when there is a query
    std::uint32_t query_end = 0;
    bool has_authority = false;
    bool has_query = false;
  };

  static const std::string& empty_text();
  static std::size_t empty_hash();
  std::size_t hash() const noexcept {
    if (!rep_) return empty_hash();
    std::size_t h = rep_->hash.load(std::memory_order_relaxed);
    if (h == kUnknownHash) {
      // Every thread computes the same value, so a race only computes it twice.
      h = std::hash<std::string>{}(rep_->text);
      rep_->hash.store(h, std::memory_order_relaxed);
    }
    return h;
  }
  SharedBlock<const Rep> rep_;
};

// The segment encoding shared by every builder of cual texts: ASCII letters, digits, "-", ".",
// "_" and "~" stay; every other byte becomes "%" and two upper-case hexadecimal digits.
std::string encode_cual_segment(std::string_view segment);
// Replaces each "%" followed by two hexadecimal digits (either case) by that byte; everything
// else stays, "+" included. Bytes that do not form UTF-8 are replaced by U+FFFD.
std::string decode_cual_segment(std::string_view segment);

}  // namespace corbel::core::model::cual

template <>
struct std::hash<corbel::core::model::cual::Cual> {
  std::size_t operator()(const corbel::core::model::cual::Cual& c) const noexcept {
    // The hash of the text, as std::hash<std::string> gives it, computed once per shared text.
    return c.hash();
  }
};
