#pragma once
// The YAML layer: positioned node trees, typed reading with exact error texts, and a writer.
//
// Parse every document of a text (an empty or comments-only text gives no documents; a syntax
// error throws yaml::Error, whose what() is "<description> at line L column C"):
//
//   std::vector<yaml::Node> docs = yaml::parse_documents(text);
//
// Records with a field table are read from and written to node trees by the record adapters
// (common/fields/yaml_reader.hpp, yaml_writer.hpp). Errors are yaml::Error (a corbel::Error) with
// texts such as "missing field `name` at line 1 column 1", "duplicate field `name` at line 3
// column 1" and "invalid type: integer `5`, expected a string at line 2 column 7":
//
//   Config config = fields::yaml::read_record<Config>(docs.front());
//
// Readers of single values: read_string, read_bool, read_optional_string (null = absent),
// read_string_set, read_string_list, read_string_map<Map>, read_map_entries (mappings keyed by
// text, repeated keys rejected), read_sequence, to_json. fail_invalid_type(node, "a map") throws
// the invalid-type error itself.
//
// Positions: node.mark() gives offset (bytes from the start of the text), line and column (both
// from 0); error.mark() the same for a yaml::Error, error.description() the bare message.
//
// Write a document (strings that would read back as null, booleans or numbers are quoted):
//
//   yaml::Node doc = yaml::Node::map();
//   doc.add("name", yaml::Node::string("x"));
//   yaml::Node& list = doc.add("items", yaml::Node::sequence());
//   list.push(yaml::Node::string("true"));  // written as "true", in quotes
//   std::string text = yaml::write_document(doc);

#include "common/yaml/json.hpp"
#include "common/yaml/node.hpp"
#include "common/yaml/parse.hpp"
#include "common/yaml/read.hpp"
#include "common/yaml/write.hpp"
#include "common/yaml/yaml_error.hpp"
