#include "cli/args.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "common/text/ascii.hpp"

namespace corbel::cli {

namespace {

constexpr std::string_view kLevelFilterError =
    "error parsing level filter: expected one of \"off\", \"error\", \"warn\", \"info\", "
    "\"debug\", \"trace\", or a number 0-5";

ArgSpec flag(std::string id, char short_name, std::string long_name, std::string help) {
  ArgSpec arg;
  arg.id = std::move(id);
  arg.kind = ArgKind::Flag;
  arg.short_name = short_name;
  arg.long_name = std::move(long_name);
  arg.help = std::move(help);
  return arg;
}

ArgSpec option(std::string id, char short_name, std::string long_name, std::string value_name,
               std::string help) {
  ArgSpec arg;
  arg.id = std::move(id);
  arg.kind = ArgKind::Option;
  arg.short_name = short_name;
  arg.long_name = std::move(long_name);
  arg.value_name = std::move(value_name);
  arg.help = std::move(help);
  return arg;
}

ArgSpec positional(std::string id, std::string value_name, std::string help, bool required) {
  ArgSpec arg;
  arg.id = std::move(id);
  arg.kind = ArgKind::Positional;
  arg.value_name = std::move(value_name);
  arg.help = std::move(help);
  arg.required = required;
  return arg;
}

ArgSpec node_type_arg() {
  ArgSpec arg =
      positional("node_type", "NODE_TYPE", "the type of node that is being modified", true);
  arg.possible_values = {{"group", "Modify a group"}, {"user", "Modify a user"}};
  return arg;
}

CommandSpec subcommand(std::string name, std::string about, std::vector<ArgSpec> args = {}) {
  CommandSpec command;
  command.name = std::move(name);
  command.about = std::move(about);
  command.args = std::move(args);
  return command;
}

// ---- reading the parse result ----

struct ConversionError {
  std::string text;
};

const MatchedArg* find_arg(const ArgMatches& matches, const std::string& id) {
  return matches.find(id);
}

std::optional<std::string> optional_text(const ArgMatches& matches, const std::string& id) {
  const MatchedArg* arg = find_arg(matches, id);
  if (arg == nullptr || arg->values.empty()) return std::nullopt;
  return arg->values.front();
}

std::string required_text(const ArgMatches& matches, const std::string& id) {
  std::optional<std::string> value = optional_text(matches, id);
  if (!value) throw ConversionError{"The following required argument was not provided: " + id};
  return *value;
}

bool required_flag(const ArgMatches& matches, const std::string& id) {
  return required_text(matches, id) == "true";
}

RemoveOrModifyNodeType node_type_of(const ArgMatches& matches) {
  const std::string value = required_text(matches, "node_type");
  if (value == "group") return RemoveOrModifyNodeType::Group;
  if (value == "user") return RemoveOrModifyNodeType::User;
  throw ConversionError{"invalid value '" + value + "' for 'node_type'"};
}

CorbelCommand command_of(const std::string& name, const ArgMatches& m) {
  if (name == "new") {
    New out;
    out.project_name = optional_text(m, "project_name");
    if (std::optional<std::string> from = optional_text(m, "from")) out.from = *from;
    out.overwrite = required_flag(m, "overwrite");
    return out;
  }
  if (name == "add") return Add{};
  if (name == "bootstrap")
    return Bootstrap{required_flag(m, "no_fetch"), required_flag(m, "overwrite")};
  if (name == "fetch") {
    Fetch out;
    out.visualize = required_flag(m, "visualize");
    if (const MatchedArg* connectors = find_arg(m, "connectors"))
      out.connectors = connectors->values;
    return out;
  }
  if (name == "dev") return Dev{};
  if (name == "rename") {
    Rename out;
    out.node_type = node_type_of(m);
    out.old = required_text(m, "old");
    out.new_ = required_text(m, "new");
    return out;
  }
  if (name == "remove") {
    Remove out;
    out.node_type = node_type_of(m);
    out.name = required_text(m, "name");
    return out;
  }
  if (name == "diff") return Diff{required_flag(m, "fetch")};
  if (name == "plan") return Plan{required_flag(m, "fetch")};
  if (name == "apply") return Apply{required_flag(m, "no_fetch")};
  if (name == "explore") return Explore{required_flag(m, "fetch"), optional_text(m, "bind")};
  if (name == "subgraph") {
    Subgraph out;
    out.id = required_text(m, "id");
    const std::string depth = required_text(m, "depth");
    std::string reason;
    std::optional<std::uint64_t> value = parse_depth(depth, &reason);
    if (!value) throw ConversionError{"invalid value '" + depth + "' for 'depth': " + reason};
    out.depth = *value;
    return out;
  }
  throw ConversionError{"The subcommand '" + name + "' wasn't recognized"};
}

}  // namespace

std::string_view remove_or_modify_node_type_name(RemoveOrModifyNodeType type) {
  switch (type) {
    case RemoveOrModifyNodeType::Group:
      return "Group";
    case RemoveOrModifyNodeType::User:
      return "User";
  }
  return "Group";
}

std::optional<logging::LevelFilter> parse_level_filter(std::string_view value) {
  static constexpr std::array<logging::LevelFilter, 6> kByNumber = {
      logging::LevelFilter::Off,  logging::LevelFilter::Error, logging::LevelFilter::Warn,
      logging::LevelFilter::Info, logging::LevelFilter::Debug, logging::LevelFilter::Trace};
  std::string reason;
  if (std::optional<std::uint64_t> number = parse_depth(value, &reason)) {
    if (*number < kByNumber.size()) return kByNumber[*number];
  }
  if (value.empty()) return logging::LevelFilter::Error;
  static constexpr std::array<std::pair<std::string_view, logging::LevelFilter>, 6> kByName = {{
      {"off", logging::LevelFilter::Off},
      {"error", logging::LevelFilter::Error},
      {"warn", logging::LevelFilter::Warn},
      {"info", logging::LevelFilter::Info},
      {"debug", logging::LevelFilter::Debug},
      {"trace", logging::LevelFilter::Trace},
  }};
  for (const auto& [name, level] : kByName) {
    if (text::equals_ignore_ascii_case(value, name)) return level;
  }
  return std::nullopt;
}

// Decimal digits with an optional leading "+", within 64 bits; the reasons are checked in the
// order the digits are read, so an overflow is reported before a later bad character.
std::optional<std::uint64_t> parse_depth(std::string_view value, std::string* reason) {
  const auto fail = [&](std::string_view text) -> std::optional<std::uint64_t> {
    if (reason != nullptr) *reason = std::string(text);
    return std::nullopt;
  };
  if (value.empty()) return fail("cannot parse integer from empty string");
  std::string_view digits = value;
  if (digits.front() == '+') {
    digits.remove_prefix(1);
    if (digits.empty()) return fail("invalid digit found in string");
  }
  std::uint64_t result = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : digits) {
    if (c < '0' || c > '9') return fail("invalid digit found in string");
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (result > (kMax - digit) / 10) return fail("number too large to fit in target type");
    result = result * 10 + digit;
  }
  return result;
}

CommandSpec CorbelArgs::command_definition() {
  CommandSpec root;
  root.name = "corbel_cli";
  root.about = "Corbel CLI: Open-source data access control for modern teams";
  root.subcommand_required = true;
  root.help_without_arguments = true;

  ArgSpec log_level = option("log_level", 'l', "log-level", "LOG_LEVEL",
                             "Specify the log level. Can be debug, info, warn, or error");
  log_level.global = true;
  log_level.check = [](std::string_view value) -> std::optional<std::string> {
    if (parse_level_filter(value)) return std::nullopt;
    return std::string(kLevelFilterError);
  };
  root.args.push_back(std::move(log_level));

  ArgSpec from = option("from", 'f', "from", "FROM",
                        "Initialize from an existing corbel_config.yaml file. This will create a "
                        "new directory based on the name specified in the config file. For this "
                        "to work properly, you must also have an appropriate "
                        "~/.corbel/connectors.yaml file in place");
  from.any_bytes = true;

  ArgSpec visualize = flag("visualize", '\0', "visualize", "Visualize the graph in an SVG file");
  visualize.hidden = true;
  ArgSpec connectors =
      option("connectors", 'c', "connectors", "CONNECTORS", "Connectors to collect for");
  connectors.repeatable = true;
  connectors.value_delimiter = ',';

  ArgSpec id = option("id", 'i', "id", "ID",
                      "the node_id to start with. Get this from the url of the explore web UI");
  id.required = true;
  ArgSpec depth = option("depth", 'd', "depth", "DEPTH", "The depth of the subgraph to collect");
  depth.default_value = "1";
  depth.check = [](std::string_view value) -> std::optional<std::string> {
    std::string reason;
    if (parse_depth(value, &reason)) return std::nullopt;
    return reason;
  };

  const std::string fetch_for_diff = "Fetch the current configurations before generating the diff";

  root.subcommands = {
      subcommand("new", "Launch a guided flow to create a Corbel project in a new directory",
                 {positional("project_name", "PROJECT_NAME", "Project name", false), from,
                  flag("overwrite", 'o', "overwrite", "Overwrite project directory if it exists")}),
      subcommand("add",
                 "Add connectors to an existing Corbel project via a similar flow to `corbel new`"),
      subcommand("bootstrap", "Fetch and build out initial configuration files for a project",
                 {flag("no_fetch", 'n', "no-fetch",
                       "Don't fetch the current configuration before generating the "
                       "configuration files"),
                  flag("overwrite", 'o', "overwrite", "Overwrite files if they exists")}),
      subcommand("fetch", "Fetch metadata using an existing Corbel project",
                 {visualize, connectors}),
      subcommand("dev",
                 "Watch config files for changes and update the YAML schema as needed to keep "
                 "validation working properly. It's recommended that you run this while editing "
                 "configuration files"),
      subcommand(
          "rename", "Rename a group or user across all the configuration files",
          {node_type_arg(),
           positional("old", "OLD", "the name of the user or group that will be updated", true),
           positional("new", "NEW", "the new name of that user or group", true)}),
      subcommand("remove",
                 "Remove references to a group or user across all the configuration files",
                 {node_type_arg(),
                  positional("name", "NAME", "the name of the user or group that is being removed",
                             true)}),
      subcommand("diff", "Diff the configuration and the current state of your environment",
                 {flag("fetch", 'f', "fetch", fetch_for_diff)}),
      subcommand("plan", "Plan the changes needed to update the environment based on the diff",
                 {flag("fetch", 'f', "fetch", fetch_for_diff)}),
      subcommand("apply", "Update the environment with the planned changes",
                 {flag("no_fetch", 'n', "no-fetch",
                       "Don't fetch the current configurations before applying the changes")}),
      subcommand(
          "explore", "Launch the exploration web UI",
          {flag("fetch", 'f', "fetch", "Fetch the current configuration before launching the UI"),
           option("bind", 'b', "bind", "BIND",
                  "Select the ip and port to bind the server to (e.g. 127.0.0.1:3000)")}),
      subcommand("subgraph", "Get the dot representation of a subgraph", {id, depth}),
  };
  return root;
}

std::variant<CorbelArgs, std::string> CorbelArgs::from_arg_matches(const ArgMatches& matches) {
  try {
    if (matches.subcommand_name.empty() || matches.subcommand_args == nullptr) {
      return std::string("A subcommand is required but one was not provided.");
    }
    CorbelArgs out{command_of(matches.subcommand_name, *matches.subcommand_args), std::nullopt};
    if (std::optional<std::string> level = optional_text(matches, "log_level")) {
      out.log_level = parse_level_filter(*level);
      if (!out.log_level) {
        return "invalid value '" + *level + "' for 'log_level': " + std::string(kLevelFilterError);
      }
    }
    return out;
  } catch (const ConversionError& error) {
    return error.text;
  }
}

std::variant<CorbelArgs, ParserExit> CorbelArgs::try_parse_from(
    const std::vector<std::string>& args) {
  const CommandSpec definition = command_definition();
  ParseResult parsed = parse_command_line(definition, args);
  if (parsed.exit) return std::move(*parsed.exit);
  auto converted = from_arg_matches(*parsed.matches);
  if (auto* error = std::get_if<std::string>(&converted)) {
    // Reported against a freshly built definition, which knows no program path.
    const CommandSpec fresh = command_definition();
    return usage_error(fresh, fresh.name, *error);
  }
  return std::get<CorbelArgs>(std::move(converted));
}

CorbelArgs CorbelArgs::parse(int argc, char** argv) {
  std::vector<std::string> args;
  args.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  auto result = try_parse_from(args);
  if (auto* parsed = std::get_if<CorbelArgs>(&result)) return std::move(*parsed);
  const ParserExit& exit = std::get<ParserExit>(result);
  std::fwrite(exit.stdout_text.data(), 1, exit.stdout_text.size(), stdout);
  std::fflush(stdout);
  std::fwrite(exit.stderr_text.data(), 1, exit.stderr_text.size(), stderr);
  std::fflush(stderr);
  std::exit(exit.status);
}

}  // namespace corbel::cli
