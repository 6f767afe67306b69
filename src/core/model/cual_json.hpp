#pragma once
// A cual's JSON form, for the readers and writers of JSON records that hold cuals; apart
// from cual.hpp so that the value type itself does not bring in the JSON library.

#include <nlohmann/json.hpp>

#include "core/model/cual.hpp"

namespace corbel::core::model::cual {

// JSON form: {"uri": "<cual text>"}. Reading also accepts a one-element array holding the
// text and skips members other than "uri". Errors are corbel::Error.
void to_json(nlohmann::json& j, const Cual& cual);
void to_json(nlohmann::ordered_json& j, const Cual& cual);
Cual cual_from_json(const nlohmann::json& j);
Cual cual_from_json(const nlohmann::ordered_json& j);

}  // namespace corbel::core::model::cual

// Reading and writing a Cual with nlohmann's get<Cual>() and assignment, for both JSON flavours.
namespace nlohmann {
template <>
struct adl_serializer<corbel::core::model::cual::Cual> {
  template <class BasicJson>
  static corbel::core::model::cual::Cual from_json(const BasicJson& j) {
    return corbel::core::model::cual::cual_from_json(j);
  }
  template <class BasicJson>
  static void to_json(BasicJson& j, const corbel::core::model::cual::Cual& c) {
    corbel::core::model::cual::to_json(j, c);
  }
};
}  // namespace nlohmann
