#include "common/yaml/parse.hpp"

#include <fmt/format.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>
#include <yaml.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/text/control_chars.hpp"
#include "common/text/utf8.hpp"
#include "common/yaml/yaml_error.hpp"

namespace corbel::yaml {

namespace {

Mark to_mark(const YAML::Mark& mark) {
  if (mark.is_null() || mark.pos < 0) return Mark{};
  return Mark{static_cast<std::size_t>(mark.pos), static_cast<std::size_t>(mark.line),
              static_cast<std::size_t>(mark.column)};
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// The parser positions an empty value at the next token, often on a later line; move it back to
// just after the ":" or "-" that introduced it, so messages point at the line where the value is
// missing. An explicit null ("~", "null") keeps its own position.
Mark empty_value_mark(std::string_view text, Mark mark) {
  if (mark.offset > text.size()) return mark;
  std::size_t i = mark.offset;
  while (i > 0 && (text[i - 1] == ' ' || text[i - 1] == '\t' || text[i - 1] == '\r' ||
                   text[i - 1] == '\n')) {
    --i;
  }
  bool crossed_line = text.substr(i, mark.offset - i).find('\n') != std::string_view::npos;
  if (!(crossed_line || mark.offset == text.size()) || i == 0 ||
      (text[i - 1] != ':' && text[i - 1] != '-')) {
    return mark;
  }
  Mark moved;
  moved.offset = i;
  std::size_t line_start = text.rfind('\n', i - 1);
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  moved.column = i - line_start;
  moved.line = mark.line;
  for (std::size_t j = i; j < mark.offset; ++j) {
    if (text[j] == '\n' && moved.line > 0) --moved.line;
  }
  return moved;
}

// A scalar node of the text and tag the tree builder's parser gives ("?" for a plain scalar).
Node scalar_node(std::string_view tag, std::string value, Mark mark) {
  if (tag == "?") return Node::scalar(std::move(value), true, mark);
  // An explicit core-schema tag asks for that kind; anything else is a string.
  constexpr std::string_view core = "tag:yaml.org,2002:";
  if (tag.starts_with(core)) {
    const std::string_view kind = tag.substr(core.size());
    NodeKind resolved = resolve_plain_scalar(value);
    if ((kind == "null" && resolved == NodeKind::Null) ||
        (kind == "bool" && resolved == NodeKind::Bool) ||
        (kind == "int" && resolved == NodeKind::Int) ||
        (kind == "float" && (resolved == NodeKind::Float || resolved == NodeKind::Int))) {
      Node node = Node::scalar(std::move(value), true, mark);
      if (kind == "float" && node.kind() == NodeKind::Int) {
        return Node::floating(node.float_value(), mark);
      }
      return node;
    }
  }
  return Node::scalar(std::move(value), false, mark);
}

// The node trees of a text under construction, from the events of a parser. Collections under
// construction are kept on a stack; a finished node goes into its parent (as a sequence item, a
// mapping key or a mapping value) or becomes the document. `Anchor` names an anchor (its default
// value: none).
template <class Anchor>
class TreeStack {
 public:
  std::vector<Node> take_documents() { return std::move(documents_); }

 protected:
  struct Frame {
    Node node;
    Anchor anchor{};
    Node pending_key;
    bool has_key = false;
    bool flow_map = false;
    // The expanded size of the collection and of the children finished so far.
    std::uint64_t expanded_size = 1;
  };

  // An anchored node; `node` stays empty while the node is still being read, so that an alias
  // inside it refers to a null node, as the tree builder's parser has it.
  struct Anchored {
    std::shared_ptr<const Node> node;
    std::uint64_t expanded_size = 1;
  };

  void end_document() {
    documents_.push_back(has_document_ ? std::move(document_) : Node::null());
    has_document_ = false;
    anchors_.clear();
  }

  void pop() {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    finish(std::move(frame.node), frame.anchor, frame.expanded_size);
  }

  template <class Name>
  void finish(Node node, const Name& anchor, std::uint64_t expanded_size) {
    if (anchor != Name{}) {
      anchors_.insert_or_assign(Anchor(anchor),
                                Anchored{std::make_shared<const Node>(node), expanded_size});
    }
    if (stack_.empty()) {
      document_ = std::move(node);
      has_document_ = true;
      return;
    }
    Frame& parent = stack_.back();
    parent.expanded_size = saturating_add(parent.expanded_size, expanded_size);
    if (parent.node.is_sequence()) {
      parent.node.push(std::move(node));
    } else if (!parent.has_key) {
      parent.pending_key = std::move(node);
      parent.has_key = true;
    } else {
      parent.node.add(std::move(parent.pending_key), std::move(node));
      parent.has_key = false;
    }
  }

  std::vector<Node> documents_;
  Node document_;
  bool has_document_ = false;
  std::vector<Frame> stack_;
  std::map<Anchor, Anchored, std::less<>> anchors_;
  // What the aliases met so far add when expanded, over all documents of the text.
  std::uint64_t alias_expansion_ = 0;
};

// Builds node trees from yaml-cpp's events.
//
// An alias node only refers to its anchored node, so the tree itself stays as small as the text;
// but whatever follows aliases (conversion to JSON, writing a document back, walks over resolved
// nodes) meets the anchored node once per alias, and nested aliases multiply. Every node therefore
// carries its expanded size (one per node plus the bytes of its scalars, aliases counted as what
// they refer to), and the sizes that aliases add up over the whole text are capped.
class TreeBuilder : public YAML::EventHandler, TreeStack<YAML::anchor_t> {
 public:
  using TreeStack::take_documents;

  // `documents`: how many documents the reference parser found in the text.
  TreeBuilder(std::string_view text, std::size_t documents)
      : text_(text), expected_documents_(documents) {}

  // The tree builder's parser can read a text as an endless run of empty documents (a stray
  // comma after a comment or an anchor, among others); a document beyond those the reference
  // parser found ends the reading.
  void OnDocumentStart(const YAML::Mark& mark) override {
    if (documents_.size() >= expected_documents_) {
      throw Error(fmt::format("the YAML parsers read this text differently: it holds {} "
                              "document{}, but reads as more; look for a stray character",
                              expected_documents_, expected_documents_ == 1 ? "" : "s"),
                  to_mark(mark));
    }
  }
  void OnDocumentEnd() override { end_document(); }

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    finish(Node::null(empty_value_mark(text_, to_mark(mark))), anchor, 1);
  }

  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    auto it = anchors_.find(anchor);
    std::shared_ptr<const Node> target;
    std::uint64_t size = 1;
    if (it == anchors_.end()) {
      target = std::make_shared<const Node>();
    } else {
      target = it->second.node;
      size = it->second.expanded_size;
    }
    alias_expansion_ = saturating_add(alias_expansion_, size);
    if (alias_expansion_ > kMaxAliasExpansion) {
      throw Error(fmt::format("YAML aliases expand to more than {} nodes and characters",
                              kMaxAliasExpansion),
                  to_mark(mark));
    }
    finish(Node::alias(std::move(target), to_mark(mark)), 0, size);
  }

  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    // "?" marks a plain scalar; quoted and block scalars carry "!" and explicit tags their own.
    if (tag != "?" && !text::is_valid_utf8(value)) {
      const std::string decoded = with_escaped_breaks(value);
      finish(scalar_node(tag, decoded, to_mark(mark)), anchor, 1 + decoded.size());
      return;
    }
    finish(scalar_node(tag, value, to_mark(mark)), anchor, 1 + value.size());
  }

  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    stack_.push_back(Frame{.node = Node::sequence(to_mark(mark)),
                           .anchor = anchor,
                           .pending_key = Node(),
                           .has_key = false,
                           .expanded_size = 1});
  }
  void OnSequenceEnd() override { pop(); }

  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    stack_.push_back(Frame{.node = Node::map(to_mark(mark)),
                           .anchor = anchor,
                           .pending_key = Node(),
                           .has_key = false,
                           .expanded_size = 1});
  }
  void OnMapEnd() override { pop(); }

 private:
  // The tree builder's parser decodes the escapes "\N" and "\_" to the single bytes 0x85 and
  // 0xA0 instead of the characters U+0085 and U+00A0. The text itself is well-formed UTF-8 (the
  // reference parser checked it) and every other escape decodes to whole characters, so a lone
  // 0x85 or 0xA0 comes from one of these escapes.
  static std::string with_escaped_breaks(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 8);
    while (!value.empty()) {
      std::size_t n = text::utf8_sequence_length(value);
      if (n == 0) {
        const auto byte = static_cast<unsigned char>(value.front());
        if (byte == 0x85 || byte == 0xA0) out += '\xC2';
        out += value.front();
        n = 1;
      } else {
        out.append(value.substr(0, n));
      }
      value.remove_prefix(n);
    }
    return out;
  }

  std::string_view text_;
  std::size_t expected_documents_ = 0;
};

// The position of a byte offset of `text`, for the reader's errors, which carry only an offset.
Mark mark_at_offset(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  Mark mark{offset, 0, 0};
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++mark.line;
      line_start = i + 1;
    }
  }
  mark.column = offset - line_start;
  return mark;
}

// The reference parser counts lines and columns in characters; the offset of its position is found
// again in bytes, so that it points into `text` like every other mark.
Mark libyaml_mark(std::string_view text, const yaml_mark_t& mark) {
  std::size_t at = 0;
  for (std::size_t line = 0; line < mark.line && at < text.size(); ++at) {
    if (text[at] == '\n') ++line;
  }
  for (std::size_t column = 0; column < mark.column && at < text.size(); ++column) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return Mark{std::min(at, text.size()), mark.line, mark.column};
}

// A text that starts with the byte order mark of UTF-16 or UTF-32 (what some Windows editors save
// as "Unicode") is refused: both parsers would decode it, but every position, excerpt and rewrite
// of the program counts UTF-8 bytes.
void refuse_wide_encodings(std::string_view text) {
  auto starts = [&](std::string_view bom) { return text.substr(0, bom.size()) == bom; };
  using namespace std::string_view_literals;
  const char* encoding = starts("\xFF\xFE\0\0"sv)   ? "UTF-32"
                         : starts("\0\0\xFE\xFF"sv) ? "UTF-32"
                         : starts("\xFF\xFE"sv)     ? "UTF-16"
                         : starts("\xFE\xFF"sv)     ? "UTF-16"
                                                    : nullptr;
  if (encoding == nullptr) return;
  throw Error(fmt::format("the file is {} text, not UTF-8", encoding), Mark{0, 0, 0},
              "save it in the UTF-8 encoding (corbel reads YAML files in UTF-8 only)");
}

// What to write instead, for the syntax errors that hand edits most often make.
std::string syntax_hint(std::string_view text, const yaml_parser_t& parser) {
  const std::string_view problem = parser.problem ? parser.problem : "";
  if (parser.error == YAML_READER_ERROR) {
    const std::size_t offset = std::min<std::size_t>(parser.problem_offset, text.size());
    if (offset < text.size() && text[offset] == '\0') {
      return "the file holds a NUL byte, as UTF-16 text does: save it in the UTF-8 encoding";
    }
    if (problem.find("UTF-8") != std::string_view::npos) {
      return "the file is not UTF-8 text: save it in the UTF-8 encoding";
    }
    return {};
  }
  const std::size_t at = libyaml_mark(text, parser.problem_mark).offset;
  if (at < text.size() && text[at] == '\t') {
    return "YAML indents with spaces only: replace the tab with spaces";
  }
  if (parser.context != nullptr &&
      std::string_view(parser.context) == "while scanning a simple key") {
    return fmt::format(
        "a key and its ':' must be on one line: end the key that starts at line {} "
        "column {} with ':'",
        parser.context_mark.line + 1, parser.context_mark.column + 1);
  }
  if (problem == "mapping values are not allowed in this context") {
    return "a value that holds ': ' must be quoted, and a key starts a line of its own";
  }
  return {};
}

// The second parser is the YAML reference parser, run over the text before the tree is built:
// the tree builder's parser accepts texts that are not YAML (a key that runs over several lines,
// among others), and a text the reference parser refuses must never be read as something else.
//
// It also bounds what the tree builder's parser is given: nesting and the number of documents
// (returned). Each event is handed to `on_event` (when given), which may build the tree from it.
template <class OnEvent>
std::size_t check_syntax(std::string_view text, OnEvent* on_event) {
  yaml_parser_t parser;
  if (yaml_parser_initialize(&parser) == 0) throw Error("unable to start the YAML parser");
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  std::optional<Error> failure;
  std::size_t depth = 0;
  std::size_t documents = 0;
  for (;;) {
    yaml_event_t event;
    if (yaml_parser_parse(&parser, &event) == 0) {
      const std::string problem = parser.problem ? parser.problem : "invalid YAML";
      // Errors of the reader (bad UTF-8, control characters) carry only an offset.
      const Mark mark = parser.error == YAML_READER_ERROR
                            ? mark_at_offset(text, parser.problem_offset)
                            : libyaml_mark(text, parser.problem_mark);
      failure.emplace(problem, mark, syntax_hint(text, parser));
      break;
    }
    const bool end = event.type == YAML_STREAM_END_EVENT;
    switch (event.type) {
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT:
        if (++depth > kMaxNesting) {
          failure.emplace(fmt::format("YAML collections nested deeper than {} levels", kMaxNesting),
                          libyaml_mark(text, event.start_mark));
        }
        break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        --depth;
        break;
      case YAML_DOCUMENT_START_EVENT:
        if (++documents > kMaxDocuments) {
          failure.emplace(fmt::format("more than {} YAML documents", kMaxDocuments),
                          libyaml_mark(text, event.start_mark));
        }
        break;
      default:
        break;
    }
    if constexpr (!std::is_same_v<OnEvent, std::nullptr_t>) {
      if (on_event != nullptr && !failure) on_event->on_event(event);
    }
    yaml_event_delete(&event);
    if (end || failure) break;
  }
  yaml_parser_delete(&parser);
  if (failure) throw *failure;
  return documents;
}

// The null texts of plain scalars, as the tree builder's parser tells them apart.
bool is_null_text(std::string_view value) {
  return value.empty() || value == "~" || value == "null" || value == "Null" || value == "NULL";
}

// Texts on which the tree builder's parser and the reference parser are known to part ways; such a
// text is read by both parsers in turn, so that it reads as it always has.
//  - a byte order mark: the tree builder's parser counts positions after it at the start, and
//    keeps it in a scalar elsewhere;
//  - a carriage return not followed by a line feed, and the characters U+0085, U+2028 and U+2029:
//    line breaks to the reference parser, not to the tree builder's;
//  - an anchor or alias name followed by one of "?:%@`": the reference parser ends the name
//    there, the tree builder's parser takes the character into the name;
//  - a "?" where a token may start: the explicit key, which the parsers position differently and
//    which the tree builder's parser takes only before a blank; and any "?" of a text with flow
//    collections, where the tree builder's parser ends a plain scalar at it;
//  - a tag in "!<...>", or whose suffix holds "!" or "%": the parsers split or decode it apart;
//  - a comment on the last line, with no line break after it: the tree builder's parser positions
//    the end of such a text apart;
//  - a tab in the indentation, which the tree builder's parser refuses where the reference parser
//    takes it as a blank;
//  - a directive, a block scalar whose indicator is first on its line, and in a text with flow
//    collections a ":" that starts a token before a non-blank.
bool parsers_may_differ(std::string_view text) {
  using namespace std::string_view_literals;
  if (text.find("\xEF\xBB\xBF"sv) != std::string_view::npos) return true;
  const auto is_name_char = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
           c == '_';
  };
  const auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  const std::size_t n = text.size();
  const bool has_flow = text.find_first_of("[{") != std::string_view::npos;
  const std::size_t last_line = text.rfind('\n');
  if (text.find('#', last_line == std::string_view::npos ? 0 : last_line) !=
      std::string_view::npos) {
    return true;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    switch (c) {
      case '\r':
        if (i + 1 == n || text[i + 1] != '\n') return true;
        break;
      case '&':
      case '*': {
        std::size_t j = i + 1;
        while (j < n && is_name_char(text[j])) ++j;
        if (j > i + 1 && j < n && "?:%@`"sv.find(text[j]) != std::string_view::npos) return true;
        break;
      }
      case '?':
        if (has_flow || i == 0 || is_blank(text[i - 1])) {
          return true;
        }
        break;
      case '!': {
        std::size_t j = i + 1;
        if (j < n && text[j] == '<') return true;
        while (j < n && is_name_char(text[j])) ++j;
        if (j < n && text[j] == '!') ++j;
        for (; j < n && !is_blank(text[j]); ++j) {
          if (text[j] == '!' || text[j] == '%') return true;
        }
        break;
      }
      case '\t':
        // A tab in the indentation.
        if (text.find_last_not_of(" \t", i) == std::string_view::npos ||
            text[text.find_last_not_of(" \t", i)] == '\n') {
          return true;
        }
        break;
      case '%':
        if (i == 0 || text[i - 1] == '\n') return true;
        break;
      case '|':
      case '>': {
        // A block scalar indicator first on its line.
        const std::size_t before =
            i == 0 ? std::string_view::npos : text.find_last_not_of(' ', i - 1);
        if (before == std::string_view::npos || text[before] == '\n') return true;
        break;
      }
      case ':':
        // A ":" that starts a token before a non-blank, in a text with flow collections: a plain
        // scalar to the tree builder's parser.
        if (has_flow &&
            (i == 0 || is_blank(text[i - 1]) ||
             ",[{"sv.find(text[i - 1]) != std::string_view::npos) &&
            i + 1 < n && !is_blank(text[i + 1])) {
          return true;
        }
        break;
      case '\xC2':
        if (i + 1 < n && text[i + 1] == '\x85') return true;
        break;
      case '\xE2':
        if (i + 2 < n && text[i + 1] == '\x80' &&
            (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
          return true;
        }
        break;
      default:
        break;
    }
  }
  return false;
}

// Builds node trees from the reference parser's events, in the same pass that checks the text:
// the trees, positions and errors are those the tree builder's parser gives for the texts on which
// both parsers agree (see parsers_may_differ).
class EventTreeBuilder : TreeStack<std::string> {
 public:
  // `text` starts with no byte order mark (whose positions the parsers count apart).
  explicit EventTreeBuilder(std::string_view text) : text_(text) {}

  using TreeStack::take_documents;

  // A failure of the tree itself (an alias past the cap, an alias of no anchor). It is raised
  // only once the whole text has passed the reference parser, whose refusals come first.
  const std::optional<Error>& failure() const { return failure_; }

  // Whether the text turned out to be one the two parsers read apart (after the checks of
  // parsers_may_differ): a flow mapping's key that is a collection or runs over lines, or whose
  // value is missing; a plain scalar over several lines with properties.
  bool parsers_differ() const { return differs_; }

  void on_event(const yaml_event_t& event) {
    switch (event.type) {
      case YAML_DOCUMENT_END_EVENT:
        end_document();
        break;
      case YAML_ALIAS_EVENT:
        on_alias(event);
        break;
      case YAML_SCALAR_EVENT:
        on_scalar(event);
        break;
      case YAML_SEQUENCE_START_EVENT:
        if (at_flow_map_key()) differs_ = true;
        open(Node::sequence(mark_of(event.start_mark)), event.data.sequence_start.anchor, false);
        break;
      case YAML_MAPPING_START_EVENT:
        if (at_flow_map_key()) differs_ = true;
        open(Node::map(mark_of(event.start_mark)), event.data.mapping_start.anchor,
             event.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE);
        break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        pop();
        break;
      default:
        break;
    }
  }

 private:
  // Where the reference parser's positions (in characters) were last turned into bytes.
  struct Cursor {
    std::size_t index = 0;
    std::size_t offset = 0;
    std::size_t line = 0;
    std::size_t line_start = 0;
  };

  static std::string_view name_of(const yaml_char_t* name) {
    return name == nullptr ? std::string_view() : reinterpret_cast<const char*>(name);
  }

  // The reference parser's positions come in text order (an empty value's is the next token's),
  // so the byte offset of each is found by walking on from the one before.
  Mark mark_of(const yaml_mark_t& mark) {
    if (mark.index < cursor_.index) cursor_ = Cursor{};
    const std::size_t n = text_.size();
    while (cursor_.index < mark.index && cursor_.offset < n) {
      const char c = text_[cursor_.offset];
      std::size_t width = 1;
      if (c == '\n') {
        ++cursor_.line;
        cursor_.line_start = cursor_.offset + 1;
      } else if (static_cast<unsigned char>(c) >= 0x80) {
        width = std::max<std::size_t>(1, text::utf8_sequence_length(text_.substr(cursor_.offset)));
      }
      cursor_.offset += width;
      ++cursor_.index;
    }
    return Mark{cursor_.offset, cursor_.line, cursor_.offset - cursor_.line_start};
  }

  // The position of the first token at or after `mark`: past blanks, line breaks and comments. The
  // end of the text is positioned as the tree builder's parser has it, at column 0 of the last
  // line.
  Mark next_token_mark(Mark mark) {
    std::size_t at = skip_blanks_and_comments(mark.offset);
    if (at >= text_.size()) {
      return Mark{text_.size(),
                  static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '\n')), 0};
    }
    if (at == mark.offset) return mark;
    std::size_t line = mark.line;
    std::size_t line_start = mark.offset - mark.column;
    for (std::size_t i = mark.offset; i < at; ++i) {
      if (text_[i] == '\n') ++line, line_start = i + 1;
    }
    return Mark{at, line, at - line_start};
  }

  std::size_t skip_blanks_and_comments(std::size_t at) const {
    const std::size_t n = text_.size();
    while (at < n) {
      const char c = text_[at];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++at;
      } else if (c == '#') {
        at = text_.find('\n', at);
        if (at == std::string_view::npos) at = n;
      } else {
        break;
      }
    }
    return at;
  }

  bool nothing_follows(const yaml_mark_t& end) {
    return skip_blanks_and_comments(mark_of(end).offset) >= text_.size();
  }

  bool at_flow_map_key() const {
    return !stack_.empty() && stack_.back().flow_map && !stack_.back().has_key;
  }

  void fail(std::string description, Mark mark) {
    if (!failure_) failure_.emplace(std::move(description), mark);
  }

  void on_alias(const yaml_event_t& event) {
    const Mark mark = mark_of(event.start_mark);
    auto it = anchors_.find(name_of(event.data.alias.anchor));
    if (it == anchors_.end()) {
      fail("the referenced anchor is not defined", mark);
      finish(Node::null(mark), std::string_view(), 1);
      return;
    }
    std::shared_ptr<const Node> target = it->second.node;
    std::uint64_t size = it->second.expanded_size;
    if (!target) {
      target = std::make_shared<const Node>();
      size = 1;
    }
    alias_expansion_ = saturating_add(alias_expansion_, size);
    if (alias_expansion_ > kMaxAliasExpansion) {
      fail(fmt::format("YAML aliases expand to more than {} nodes and characters",
                       kMaxAliasExpansion),
           mark);
    }
    finish(Node::alias(std::move(target), mark), std::string_view(), size);
  }

  void on_scalar(const yaml_event_t& event) {
    const auto& scalar = event.data.scalar;
    const Mark mark = mark_of(event.start_mark);
    const std::string_view anchor = name_of(scalar.anchor);
    if (!anchor.empty()) declare(anchor);
    const std::string_view value(reinterpret_cast<const char*>(scalar.value), scalar.length);
    const bool bare = value.empty() && scalar.tag == nullptr && anchor.empty() &&
                      scalar.style == YAML_PLAIN_SCALAR_STYLE;
    if (at_flow_map_key() ? event.end_mark.line != event.start_mark.line
                          : bare && !stack_.empty() && stack_.back().flow_map) {
      differs_ = true;
    }
    if (event.end_mark.line != event.start_mark.line && scalar.style == YAML_PLAIN_SCALAR_STYLE &&
        (scalar.tag != nullptr || !anchor.empty())) {
      differs_ = true;
    }
    // Untagged plain scalars are "?" and other untagged ones "!", as the tree builder's parser
    // tags them.
    std::string_view tag = name_of(scalar.tag);
    if (scalar.tag == nullptr) tag = scalar.style == YAML_PLAIN_SCALAR_STYLE ? "?" : "!";
    if (tag == "?" && is_null_text(value)) {
      // An empty value without properties is where the tree builder's parser meets the next
      // token.
      finish(Node::null(empty_value_mark(text_, bare ? next_token_mark(mark) : mark)), anchor, 1);
      return;
    }
    // The tree builder's parser reads properties with nothing after them at the end of the text
    // as a null.
    if (value.empty() && scalar.style == YAML_PLAIN_SCALAR_STYLE && stack_.empty() &&
        nothing_follows(event.end_mark)) {
      finish(Node::null(empty_value_mark(text_, mark)), anchor, 1);
      return;
    }
    finish(scalar_node(tag, std::string(value), mark), anchor, 1 + value.size());
  }

  void declare(std::string_view anchor) {
    anchors_.insert_or_assign(std::string(anchor), Anchored{});
  }

  void open(Node node, const yaml_char_t* anchor_name, bool flow_map) {
    const std::string_view anchor = name_of(anchor_name);
    if (!anchor.empty()) declare(anchor);
    stack_.push_back(Frame{.node = std::move(node),
                           .anchor = std::string(anchor),
                           .pending_key = Node(),
                           .has_key = false,
                           .flow_map = flow_map,
                           .expanded_size = 1});
  }

  std::string_view text_;
  Cursor cursor_;
  std::optional<Error> failure_;
  bool differs_ = false;
};

}  // namespace

namespace detail {

std::vector<Node> parse_documents_two_passes(std::string_view text) {
  refuse_wide_encodings(text);
  const std::size_t documents = check_syntax<std::nullptr_t>(text, nullptr);
  std::istringstream input{std::string(text)};
  TreeBuilder builder(text, documents);
  try {
    YAML::Parser parser(input);
    while (parser.HandleNextDocument(builder)) {
    }
  } catch (const YAML::Exception& e) {
    // The message may quote a character of the input ("unknown escape character: <it>").
    throw Error(text::escape_control(e.msg), to_mark(e.mark));
  }
  return builder.take_documents();
}

std::optional<std::vector<Node>> parse_documents_one_pass(std::string_view text) {
  refuse_wide_encodings(text);
  if (parsers_may_differ(text)) return std::nullopt;
  EventTreeBuilder builder(text);
  check_syntax(text, &builder);
  if (builder.parsers_differ()) return std::nullopt;
  if (builder.failure()) throw *builder.failure();
  return builder.take_documents();
}

}  // namespace detail

std::vector<Node> parse_documents(std::string_view text) {
  if (auto documents = detail::parse_documents_one_pass(text)) return std::move(*documents);
  return detail::parse_documents_two_passes(text);
}

}  // namespace corbel::yaml
