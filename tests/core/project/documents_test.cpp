// The configuration and the credentials read a file of several YAML documents the same way:
// every document must read, and the last one is the file's record.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.hpp"
#include "core/project/corbel_config.hpp"
#include "core/project/credentials.hpp"
#include "support/test_support.hpp"

namespace corbel::core::project {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;

// One document of a case: a good one naming `name`, or one that does not read.
struct Doc {
  const char* name;  // null: a document that does not read
};

std::string config_document(const Doc& doc) {
  if (doc.name == nullptr) return "version: '1'\nname: 5\nconnectors: {}\n";
  return std::string("version: '1'\nname: ") + doc.name +
         "\nconnectors:\n  c:\n    type: snowflake\nproject_id: " + doc.name + "\n";
}

std::string credentials_document(const Doc& doc) {
  if (doc.name == nullptr) return "c:\n  user: 5\n";
  return std::string("c:\n  user: ") + doc.name + "\n";
}

struct DocumentsCase {
  const char* label;
  std::vector<Doc> documents;
  const char* separator;  // between two documents
  const char* read;       // the name the file reads as; null: the read fails
};

std::string file_of(const DocumentsCase& c, std::string (*document)(const Doc&)) {
  std::string text;
  for (std::size_t i = 0; i < c.documents.size(); ++i) {
    if (i > 0) text += c.separator;
    text += document(c.documents[i]);
  }
  return text;
}

class MultiDocumentFiles : public ::testing::TestWithParam<DocumentsCase> {};

TEST_P(MultiDocumentFiles, TheLastDocumentIsTheRecordAndEveryDocumentMustRead) {
  const auto& c = GetParam();
  TempDir dir;
  const auto config_path = dir / "corbel_config.yaml";
  const auto credentials_path = dir / "connectors.yaml";
  const std::string config_text = file_of(c, config_document);
  write_text(config_path, config_text);
  write_text(credentials_path, file_of(c, credentials_document));

  if (c.read == nullptr) {
    EXPECT_THROW(CorbelConfig::read_from_file(config_path), Error);
    EXPECT_THROW(fetch_credentials(credentials_path), Error);
    return;
  }
  const CorbelConfig config = CorbelConfig::read_from_file(config_path);
  EXPECT_EQ(config.name, c.read);
  EXPECT_EQ(config.project_id, c.read);
  // The record's document stores its project_id: the file is left as it was.
  EXPECT_EQ(read_text(config_path), config_text);
  EXPECT_EQ(fetch_credentials(credentials_path).at("c").at("user"), c.read);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MultiDocumentFiles,
    ::testing::Values(
        DocumentsCase{"one_document", {{"only"}}, "", "only"},
        DocumentsCase{"two_documents", {{"first"}, {"second"}}, "---\n", "second"},
        DocumentsCase{"three_documents_with_end_markers",
                      {{"first"}, {"second"}, {"third"}},
                      "...\n---\n",
                      "third"},
        DocumentsCase{
            "an_earlier_document_that_does_not_read", {{nullptr}, {"second"}}, "---\n", nullptr},
        DocumentsCase{
            "a_last_document_that_does_not_read", {{"first"}, {nullptr}}, "---\n", nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

// A configuration whose last document has no project_id gets the made-up one stored at the end
// of that document, before an end marker and what follows it; the earlier documents keep every
// byte.
TEST(MultiDocumentFiles, TheProjectIdIsStoredInTheLastDocument) {
  TempDir dir;
  const auto path = dir / "corbel_config.yaml";
  const std::string before =
      "version: '1'\nname: first\nconnectors: {}\nproject_id: kept\n---\n"
      "version: '2'\nname: last\nconnectors: {}\n";
  const std::string after = "...\n# the end\n";
  write_text(path, before + after);
  const CorbelConfig config = CorbelConfig::read_from_file(path);
  EXPECT_EQ(config.name, "last");
  EXPECT_NE(config.project_id, "kept");
  EXPECT_EQ(read_text(path), before + "project_id: " + config.project_id + "\n" + after);
  EXPECT_EQ(CorbelConfig::read_from_file(path), config);
}

}  // namespace
}  // namespace corbel::core::project
