/*
 * Turns the environment's records into ordered JSON and builds them back from parsed values. The
 * write overloads call one another from the outside in: a workbook writes its permissions, a
 * permission its grantee, a grantee its group or user. The readers mirror that nesting. A record
 * reader gives read_struct a field table and a callback, and the callback receives a field's
 * position in that table, so table order and case numbers must agree. The writers set their keys
 * in that same order. No state is kept between calls, and a fault leaves by exception, so a partly
 * filled record is not returned.
 */
#include "tableau/env/record_json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "common/error.hpp"
#include "common/overloaded.hpp"

namespace corbel::tableau::env_json {
namespace {

using json_tree::FieldSpec;
using json_tree::spec;
using json_tree::StructSpec;
using nlohmann::ordered_json;

// Keeps the vector's order. Starting from array() makes an empty list come out as [] where a
// default-constructed value would be null, which is not an array that read_permissions could take
// back.
ordered_json write_permissions(const std::vector<Permission>& permissions) {
  ordered_json out = ordered_json::array();
  for (const auto& p : permissions) out.push_back(write(p));
  return out;
}

// Follows the container's own iteration order without sorting, and gives [] when there are no
// origins.
ordered_json write_origins(const SourceOrigins& origins) {
  ordered_json out = ordered_json::array();
  for (const auto& o : origins) out.push_back(write(o));
  return out;
}

// Absent text becomes an explicit null, so the key stays in the output; read_optional_string turns
// that null back into no value. An empty string is still written as text.
ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

// Map entries sorted by key, so that one environment always gives one text.
template <class Map, class F>
ordered_json sorted_object(const Map& map, F&& value_of) {
  // Pointers are sorted instead of copies of the entries, which may hold whole permission lists.
  // They stay valid because the map is not changed while they are in use.
  std::vector<const typename Map::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) entries.push_back(&entry);
  // Keys compare as plain strings, byte by byte, so "Write" comes before "read". No two keys are
  // equal, so the unstable std::sort still has just one possible result.
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
  ordered_json out = ordered_json::object();
  using Members = std::vector<std::pair<const std::string, ordered_json>>;
  // The library's ordered object derives from a vector of key and value pairs, and its own emplace
  // first looks through the existing keys, which makes filling it quadratic. The cast reaches the
  // vector's emplace_back, which appends directly. Sorted, unique keys are what make skipping the
  // search correct.
  auto& members = static_cast<Members&>(out.get_ref<ordered_json::object_t&>());
  // The keys come from a map and cannot repeat, so they are appended without a search.
  for (const auto* entry : entries) members.emplace_back(entry->first, value_of(entry->second));
  return out;
}

// Serves both the plain "permissions" fields and the per-key lists inside a project's default
// permissions.
std::vector<Permission> read_permissions(const Reader& r, const Value& v) {
  return json_tree::read_list<Permission>(
      r, v, [&](const Value& item) { return read_permission(r, item); });
}

// An input of [A, B, A] gives two origins, so writing the result can give a shorter array than was
// read. The repeated item is still parsed in full before it is dropped, so a fault inside it is
// reported all the same.
SourceOrigins read_origins(const Reader& r, const Value& v) {
  SourceOrigins out;
  // An origin equal to an earlier one is dropped; the earlier one stays.
  json_tree::read_sequence(r, v,
                           [&](const Value& item) { out.insert(read_source_origin(r, item)); });
  return out;
}

// The position here is the case number in read_user_impl: "id" is 0 and "siteRole" is 5, which the
// default branch handles. Reordering the table without the switch would put values into the wrong
// members.
constexpr std::array<FieldSpec, 6> kUserFields = {
    {{"id"}, {"name"}, {"email"}, {"externalAuthUserId"}, {"fullName"}, {"siteRole"}}};

// Shared body of the strict and the tolerant user reader; a null unknown_role selects the strict
// one. The pointer is written only when an unknown name is met, so the caller passes in an empty
// optional to tell the two outcomes apart.
User read_user_impl(const Reader& r, const Value& v, std::optional<std::string>* unknown_role) {
  User u;
  json_tree::read_struct(
      r, v, spec("struct User", kUserFields), [&](std::size_t i, const Value& f) {
        switch (i) {
          case 0:
            u.id = json_tree::read_string(r, f);
            break;
          case 1:
            u.name = json_tree::read_string(r, f);
            break;
          case 2:
            u.email = json_tree::read_string(r, f);
            break;
          case 3:
            u.external_auth_user_id = json_tree::read_string(r, f);
            break;
          case 4:
            u.full_name = json_tree::read_string(r, f);
            break;
          default:
            // Only a string outside the known names is tolerated. With the pointer set,
            // "siteRole": "Foo" stores "Foo" and leaves u.site_role at its default, while a number
            // or null still goes to read_site_role and is reported there as usual. The match is
            // exact, including case.
            if (unknown_role != nullptr && f.is_string() &&
                std::find(kSiteRoleNames.begin(), kSiteRoleNames.end(), f.text) ==
                    kSiteRoleNames.end()) {
              *unknown_role = f.text;
            } else {
              u.site_role = read_site_role(r, f);
            }
        }
      });
  return u;
}

}  // namespace

ordered_json write(const User& u) {
  // The library makes an object of a brace list when every element is a pair starting with a
  // string. The keys must stay equal to those in kUserFields, camel case included, for read_user
  // to find them.
  return ordered_json{{"id", u.id},
                      {"name", u.name},
                      {"email", u.email},
                      {"externalAuthUserId", u.external_auth_user_id},
                      {"fullName", u.full_name},
                      {"siteRole", site_role_name(u.site_role)}};
}

// Members are written as whole users, not as ids, so a user belonging to two groups appears in
// full in both.
ordered_json write(const Group& g) {
  ordered_json includes = ordered_json::array();
  for (const auto& u : g.includes) includes.push_back(write(u));
  return ordered_json{{"id", g.id}, {"name", g.name}, {"includes", std::move(includes)}};
}

ordered_json write(const Permission& p) {
  // The grantee is wrapped in an object whose single key names the alternative, as in {"Group":
  // {...}}. That key is how read_grantee later chooses between the two, since both have an "id"
  // and a "name".
  ordered_json grantee = std::visit(Overloaded{[](const Group& g) {
                                                 return ordered_json{{"Group", write(g)}};
                                               },
                                               [](const User& u) {
                                                 return ordered_json{{"User", write(u)}};
                                               }},
                                    p.grantee);
  ordered_json out = ordered_json::object();
  out["grantee"] = std::move(grantee);
  // Sorting is needed here because the text would otherwise depend on the map's iteration order.
  out["capabilities"] = sorted_object(p.capabilities, [](const std::string& m) { return m; });
  return out;
}

// Assignment order is output order, because ordered_json keeps keys as they were inserted. Both
// optional project ids are written even when they hold nothing, so the set of keys is the same for
// every project.
ordered_json write(const Project& p) {
  ordered_json out = ordered_json::object();
  out["id"] = p.id;
  out["name"] = p.name;
  out["owner_id"] = p.owner_id;
  out["parent_project_id"] = optional_text(p.parent_project_id);
  out["controlling_permissions_project_id"] = optional_text(p.controlling_permissions_project_id);
  out["permissions"] = write_permissions(p.permissions);
  out["content_permissions"] = content_permissions_name(p.content_permissions);
  // Only the keys of the map are sorted; the permission list under each key keeps its own order.
  out["default_permissions"] = sorted_object(p.default_permissions, write_permissions);
  return out;
}

// Gives the two fields flat, without the "Tableau" wrapper that a SourceOrigin puts around the
// same pair, so the two forms cannot be read by each other's reader.
ordered_json write(const TableauAssetReference& r) {
  ordered_json out = ordered_json::object();
  out["asset_type"] = value_name(r.asset_type);
  out["id"] = r.id;
  return out;
}

// Gives {"Other": {"cual": ...}} or {"Tableau": {"asset_type": ..., "id": ...}}. The fields sit in
// an inner object because read_source_origin expects one outer key that names the variant.
ordered_json write(const SourceOrigin& o) {
  return std::visit(Overloaded{[](const SourceOrigin::Other& other) {
                                 ordered_json cual;
                                 // Fills the value through its first argument, so the value must
                                 // be declared before the call and moved into the fields after it.
                                 core::cual::to_json(cual, other.cual);
                                 ordered_json fields = ordered_json::object();
                                 fields["cual"] = std::move(cual);
                                 return ordered_json{{"Other", std::move(fields)}};
                               },
                               [](const SourceOrigin::Tableau& t) {
                                 ordered_json fields = ordered_json::object();
                                 fields["asset_type"] = value_name(t.asset_type);
                                 fields["id"] = t.id;
                                 return ordered_json{{"Tableau", std::move(fields)}};
                               }},
                    o.origin);
}

// A field added to the record has to be added here, in read_workbook's table and in its switch, at
// the same position in each.
ordered_json write(const Workbook& w) {
  ordered_json out = ordered_json::object();
  out["id"] = w.id;
  out["name"] = w.name;
  out["owner_id"] = w.owner_id;
  out["project_id"] = w.project_id;
  out["has_embedded_sources"] = w.has_embedded_sources;
  out["sources"] = write_origins(w.sources);
  out["updated_at"] = w.updated_at;
  out["permissions"] = write_permissions(w.permissions);
  return out;
}

// The view's project_id is written as the view holds it; it is not looked up through the workbook.
ordered_json write(const View& v) {
  ordered_json out = ordered_json::object();
  out["id"] = v.id;
  out["name"] = v.name;
  out["workbook_id"] = v.workbook_id;
  out["owner_id"] = v.owner_id;
  out["project_id"] = v.project_id;
  out["updated_at"] = v.updated_at;
  out["permissions"] = write_permissions(v.permissions);
  return out;
}

ordered_json write(const Metric& m) {
  ordered_json out = ordered_json::object();
  out["id"] = m.id;
  out["name"] = m.name;
  out["updated_at"] = m.updated_at;
  out["suspended"] = m.suspended;
  out["project_id"] = m.project_id;
  out["owner_id"] = m.owner_id;
  out["underlying_view_id"] = m.underlying_view_id;
  // Permissions come before sources here and in a lens, but after them in a workbook and a
  // datasource. The order matters to input given as an array, where position alone identifies a
  // field.
  out["permissions"] = write_permissions(m.permissions);
  out["sources"] = write_origins(m.sources);
  return out;
}

ordered_json write(const Flow& f) {
  ordered_json out = ordered_json::object();
  out["id"] = f.id;
  out["name"] = f.name;
  out["project_id"] = f.project_id;
  out["owner_id"] = f.owner_id;
  out["updated_at"] = f.updated_at;
  // The two origin lists have the same type and shape, so only the key tells them apart.
  out["derived_from"] = write_origins(f.derived_from);
  out["derived_to"] = write_origins(f.derived_to);
  out["permissions"] = write_permissions(f.permissions);
  return out;
}

ordered_json write(const Datasource& d) {
  ordered_json out = ordered_json::object();
  out["id"] = d.id;
  out["name"] = d.name;
  out["updated_at"] = d.updated_at;
  out["project_id"] = d.project_id;
  out["owner_id"] = d.owner_id;
  out["sources"] = write_origins(d.sources);
  out["permissions"] = write_permissions(d.permissions);
  return out;
}

// Unlike the other content records written here, a lens has no "updated_at".
ordered_json write(const Lens& l) {
  ordered_json out = ordered_json::object();
  out["id"] = l.id;
  out["name"] = l.name;
  out["datasource_id"] = l.datasource_id;
  out["project_id"] = l.project_id;
  out["owner_id"] = l.owner_id;
  out["permissions"] = write_permissions(l.permissions);
  out["sources"] = write_origins(l.sources);
  return out;
}

// The index of the name in kSiteRoleNames is cast straight to the enum, so the name at index n
// must belong to the enumerator with value n. Inserting a name in only one of the two would shift
// the later roles without any error.
SiteRole read_site_role(const Reader& r, const Value& v) {
  return static_cast<SiteRole>(json_tree::read_enum(r, v, "enum SiteRole", kSiteRoleNames));
}

// Rests on the same match between index and enumerator value, here with kContentPermissionsNames.
ContentPermissions read_content_permissions(const Reader& r, const Value& v) {
  return static_cast<ContentPermissions>(
      json_tree::read_enum(r, v, "enum ContentPermissions", kContentPermissionsNames));
}

// The name table must also agree with value_name, which the writers use for the same enum;
// otherwise a written asset type would not read back as itself.
TableauAssetType read_asset_type(const Reader& r, const Value& v) {
  return static_cast<TableauAssetType>(
      json_tree::read_enum(r, v, "enum TableauAssetType", kAssetTypeValueNames));
}

// The null pointer makes an unknown site role an error, which is what groups and grantees get,
// since both read their users through here.
User read_user(const Reader& r, const Value& v) { return read_user_impl(r, v, nullptr); }

User read_user_allowing_unknown_role(const Reader& r, const Value& v,
                                     std::optional<std::string>* unknown_role) {
  return read_user_impl(r, v, unknown_role);
}

Group read_group(const Reader& r, const Value& v) {
  // The description made by spec holds only a span over this table and does not own it. Static
  // storage keeps the table alive for as long as the span might be used.
  static constexpr std::array<FieldSpec, 3> kFields = {{{"id"}, {"name"}, {"includes"}}};
  Group g;
  json_tree::read_struct(r, v, spec("struct Group", kFields), [&](std::size_t i, const Value& f) {
    switch (i) {
      case 0:
        g.id = json_tree::read_string(r, f);
        break;
      case 1:
        g.name = json_tree::read_string(r, f);
        break;
      // Takes any index not listed above, which with three fields means only 2. A fourth field
      // would arrive as index 3 and be read as the member list unless it gets its own case.
      default:
        // One member that cannot be read, for example because of an unknown role, fails the whole
        // group; no member is skipped.
        g.includes =
            json_tree::read_list<User>(r, f, [&](const Value& u) { return read_user(r, u); });
    }
  });
  return g;
}

Grantee read_grantee(const Reader& r, const Value& v) {
  // The order fixes the index passed to the callback: 0 is Group and 1 is User.
  static constexpr std::array<std::string_view, 2> kNames = {"Group", "User"};
  Grantee grantee;
  json_tree::read_tagged(r, v, kNames, "newtype variant", [&](std::size_t i, const Value& inner) {
    if (i == 0) {
      grantee = read_group(r, inner);
    } else {
      grantee = read_user(r, inner);
    }
  });
  return grantee;
}

// The fields may arrive in either order, as neither branch relies on the other having run.
Permission read_permission(const Reader& r, const Value& v) {
  static constexpr std::array<FieldSpec, 2> kFields = {{{"grantee"}, {"capabilities"}}};
  Permission p;
  json_tree::read_struct(r, v, spec("struct Permission", kFields),
                         [&](std::size_t i, const Value& f) {
                           if (i == 0) {
                             p.grantee = read_grantee(r, f);
                             return;
                           }
                           // Starts from an empty map and lets a later entry replace an earlier
                           // one: {"Read": "Allow", "Read": "Deny"} ends as "Deny". A plain insert
                           // would keep "Allow".
                           p.capabilities.clear();
                           json_tree::read_map(r, f, [&](const std::string& k, const Value& m) {
                             p.capabilities.insert_or_assign(k, json_tree::read_string(r, m));
                           });
                         });
  return p;
}

Project read_project(const Reader& r, const Value& v) {
  // The false on the two optional ids lets their keys be missing in the object form only. Their
  // may_end_array stays false, so the array form must still supply a value, possibly null, in
  // positions 3 and 4.
  static constexpr std::array<FieldSpec, 8> kFields = {
      {{"id"},
       {"name"},
       {"owner_id"},
       {"parent_project_id", false},
       {"controlling_permissions_project_id", false},
       {"permissions"},
       {"content_permissions"},
       {"default_permissions"}}};
  Project p;
  json_tree::read_struct(r, v, spec("struct Project", kFields), [&](std::size_t i, const Value& f) {
    switch (i) {
      case 0:
        p.id = json_tree::read_string(r, f);
        break;
      case 1:
        p.name = json_tree::read_string(r, f);
        break;
      case 2:
        p.owner_id = json_tree::read_string(r, f);
        break;
      case 3:
        // Null gives an empty optional. A missing key never reaches this case, and the member
        // keeps its initial value.
        p.parent_project_id = json_tree::read_optional_string(r, f);
        break;
      case 4:
        p.controlling_permissions_project_id = json_tree::read_optional_string(r, f);
        break;
      case 5:
        p.permissions = read_permissions(r, f);
        break;
      case 6:
        p.content_permissions = read_content_permissions(r, f);
        break;
      default:
        p.default_permissions.clear();
        json_tree::read_map(r, f, [&](const std::string& k, const Value& list) {
          // A repeated key replaces the earlier permission list as a whole; the two lists are not
          // joined.
          p.default_permissions.insert_or_assign(k, read_permissions(r, list));
        });
    }
  });
  return p;
}

// The asset type is checked against the known names, while the id is taken as any string.
TableauAssetReference read_asset_reference(const Reader& r, const Value& v) {
  static constexpr std::array<FieldSpec, 2> kFields = {{{"asset_type"}, {"id"}}};
  TableauAssetReference ref;
  json_tree::read_struct(r, v, spec("struct TableauAssetReference", kFields),
                         [&](std::size_t i, const Value& f) {
                           if (i == 0) {
                             ref.asset_type = read_asset_type(r, f);
                           } else {
                             ref.id = json_tree::read_string(r, f);
                           }
                         });
  return ref;
}

core::cual::Cual read_cual(const Reader& r, const Value& v) {
  static constexpr std::array<FieldSpec, 1> kFields = {{{"uri"}}};
  core::cual::Cual cual;
  // The index is ignored because the table has a single field, so each call is for "uri".
  json_tree::read_struct(r, v, spec("struct Cual", kFields), [&](std::size_t, const Value& f) {
    // This check has to come first: invalid_type does not return, so f.text is used below only
    // when the value is a string.
    if (!f.is_string()) r.invalid_type(f, "a string representing an URL");
    try {
      // The constructor parses the text and reports a bad one by throwing. Catching it here turns
      // that into a reader error that carries the value's offset, which the constructor does not
      // know.
      cual = core::cual::Cual(f.text);
    } catch (const std::exception& e) {
      // The parser's reason is the cause under "creating cual from uri".
      r.fail(fmt::format("invalid value: {}, expected {}", json_tree::describe(f),
                         direct_cause_text(e)),
             f.at);
    }
  });
  return cual;
}

// Two levels are read: read_tagged picks the variant from the single outer key, then read_struct
// reads that variant's own fields from the inner value.
SourceOrigin read_source_origin(const Reader& r, const Value& v) {
  static constexpr std::array<std::string_view, 2> kNames = {"Other", "Tableau"};
  static constexpr std::array<FieldSpec, 1> kOtherFields = {{{"cual"}}};
  static constexpr std::array<FieldSpec, 2> kTableauFields = {{{"asset_type"}, {"id"}}};
  SourceOrigin origin;
  json_tree::read_tagged(r, v, kNames, "struct variant", [&](std::size_t i, const Value& inner) {
    if (i == 0) {
      SourceOrigin::Other other;
      json_tree::read_struct(r, inner, spec("struct variant SourceOrigin::Other", kOtherFields),
                             [&](std::size_t, const Value& f) { other.cual = read_cual(r, f); });
      // The variant is set only once its fields have all been read, so origin never holds a
      // half-read alternative.
      origin.origin = std::move(other);
      // Leaves only the callback, so that the Tableau branch below does not run; the function
      // itself goes on to return origin.
      return;
    }
    SourceOrigin::Tableau tableau;
    json_tree::read_struct(r, inner, spec("struct variant SourceOrigin::Tableau", kTableauFields),
                           [&](std::size_t f_index, const Value& f) {
                             // This index counts within kTableauFields and is separate from the
                             // outer i, which already chose the variant.
                             if (f_index == 0) {
                               tableau.asset_type = read_asset_type(r, f);
                             } else {
                               tableau.id = json_tree::read_string(r, f);
                             }
                           });
    origin.origin = std::move(tableau);
  });
  return origin;
}

Workbook read_workbook(const Reader& r, const Value& v) {
  // These positions are the case numbers below, from 0 for "id" to 7 for "permissions", which the
  // default branch reads.
  static constexpr std::array<FieldSpec, 8> kFields = {{{"id"},
                                                        {"name"},
                                                        {"owner_id"},
                                                        {"project_id"},
                                                        {"has_embedded_sources"},
                                                        {"sources"},
                                                        {"updated_at"},
                                                        {"permissions"}}};
  Workbook w;
  json_tree::read_struct(r, v, spec("struct Workbook", kFields),
                         [&](std::size_t i, const Value& f) {
                           switch (i) {
                             case 0:
                               w.id = json_tree::read_string(r, f);
                               break;
                             case 1:
                               w.name = json_tree::read_string(r, f);
                               break;
                             case 2:
                               w.owner_id = json_tree::read_string(r, f);
                               break;
                             case 3:
                               w.project_id = json_tree::read_string(r, f);
                               break;
                             case 4:
                               w.has_embedded_sources = json_tree::read_bool(r, f);
                               break;
                             case 5:
                               // Duplicate origins are dropped here, so the number of sources can
                               // be lower than the number of items in the input.
                               w.sources = read_origins(r, f);
                               break;
                             case 6:
                               w.updated_at = json_tree::read_string(r, f);
                               break;
                             default:
                               w.permissions = read_permissions(r, f);
                           }
                         });
  return w;
}

View read_view(const Reader& r, const Value& v) {
  // The ids at positions 2, 3 and 4 are all plain strings, so swapping two of them here but not in
  // the switch would compile and read without any error.
  static constexpr std::array<FieldSpec, 7> kFields = {{{"id"},
                                                        {"name"},
                                                        {"workbook_id"},
                                                        {"owner_id"},
                                                        {"project_id"},
                                                        {"updated_at"},
                                                        {"permissions"}}};
  View out;
  json_tree::read_struct(r, v, spec("struct View", kFields), [&](std::size_t i, const Value& f) {
    switch (i) {
      case 0:
        out.id = json_tree::read_string(r, f);
        break;
      case 1:
        out.name = json_tree::read_string(r, f);
        break;
      case 2:
        out.workbook_id = json_tree::read_string(r, f);
        break;
      case 3:
        out.owner_id = json_tree::read_string(r, f);
        break;
      case 4:
        out.project_id = json_tree::read_string(r, f);
        break;
      case 5:
        out.updated_at = json_tree::read_string(r, f);
        break;
      default:
        out.permissions = read_permissions(r, f);
    }
  });
  return out;
}

Metric read_metric(const Reader& r, const Value& v) {
  static constexpr std::array<FieldSpec, 9> kFields = {{{"id"},
                                                        {"name"},
                                                        {"updated_at"},
                                                        {"suspended"},
                                                        {"project_id"},
                                                        {"owner_id"},
                                                        {"underlying_view_id"},
                                                        {"permissions"},
                                                        {"sources"}}};
  Metric m;
  json_tree::read_struct(r, v, spec("struct Metric", kFields), [&](std::size_t i, const Value& f) {
    switch (i) {
      case 0:
        m.id = json_tree::read_string(r, f);
        break;
      case 1:
        m.name = json_tree::read_string(r, f);
        break;
      case 2:
        m.updated_at = json_tree::read_string(r, f);
        break;
      case 3:
        m.suspended = json_tree::read_bool(r, f);
        break;
      case 4:
        m.project_id = json_tree::read_string(r, f);
        break;
      case 5:
        m.owner_id = json_tree::read_string(r, f);
        break;
      case 6:
        m.underlying_view_id = json_tree::read_string(r, f);
        break;
      case 7:
        m.permissions = read_permissions(r, f);
        break;
      // Index 8 is "sources" here, so the default branch reads origins, where most of the other
      // content readers end with permissions.
      default:
        m.sources = read_origins(r, f);
    }
  });
  return m;
}

Flow read_flow(const Reader& r, const Value& v) {
  static constexpr std::array<FieldSpec, 8> kFields = {{{"id"},
                                                        {"name"},
                                                        {"project_id"},
                                                        {"owner_id"},
                                                        {"updated_at"},
                                                        {"derived_from"},
                                                        {"derived_to"},
                                                        {"permissions"}}};
  Flow out;
  json_tree::read_struct(r, v, spec("struct Flow", kFields), [&](std::size_t i, const Value& f) {
    switch (i) {
      case 0:
        out.id = json_tree::read_string(r, f);
        break;
      case 1:
        out.name = json_tree::read_string(r, f);
        break;
      case 2:
        out.project_id = json_tree::read_string(r, f);
        break;
      case 3:
        out.owner_id = json_tree::read_string(r, f);
        break;
      case 4:
        out.updated_at = json_tree::read_string(r, f);
        break;
      // Cases 5 and 6 must follow the table: both lists have the same type, so exchanging them
      // would reverse the flow's direction with no error to show it.
      case 5:
        out.derived_from = read_origins(r, f);
        break;
      case 6:
        out.derived_to = read_origins(r, f);
        break;
      default:
        out.permissions = read_permissions(r, f);
    }
  });
  return out;
}

Datasource read_datasource(const Reader& r, const Value& v) {
  // "updated_at" stands at position 2 here but at 4 in a flow and 6 in a workbook, so a table or
  // switch cannot be copied from one record to another unchanged.
  static constexpr std::array<FieldSpec, 7> kFields = {{{"id"},
                                                        {"name"},
                                                        {"updated_at"},
                                                        {"project_id"},
                                                        {"owner_id"},
                                                        {"sources"},
                                                        {"permissions"}}};
  Datasource d;
  json_tree::read_struct(r, v, spec("struct Datasource", kFields),
                         [&](std::size_t i, const Value& f) {
                           switch (i) {
                             case 0:
                               d.id = json_tree::read_string(r, f);
                               break;
                             case 1:
                               d.name = json_tree::read_string(r, f);
                               break;
                             case 2:
                               d.updated_at = json_tree::read_string(r, f);
                               break;
                             case 3:
                               d.project_id = json_tree::read_string(r, f);
                               break;
                             case 4:
                               d.owner_id = json_tree::read_string(r, f);
                               break;
                             case 5:
                               d.sources = read_origins(r, f);
                               break;
                             default:
                               d.permissions = read_permissions(r, f);
                           }
                         });
  return d;
}

Lens read_lens(const Reader& r, const Value& v) {
  static constexpr std::array<FieldSpec, 7> kFields = {{{"id"},
                                                        {"name"},
                                                        {"datasource_id"},
                                                        {"project_id"},
                                                        {"owner_id"},
                                                        {"permissions"},
                                                        {"sources"}}};
  Lens l;
  json_tree::read_struct(r, v, spec("struct Lens", kFields), [&](std::size_t i, const Value& f) {
    switch (i) {
      case 0:
        l.id = json_tree::read_string(r, f);
        break;
      case 1:
        l.name = json_tree::read_string(r, f);
        break;
      case 2:
        l.datasource_id = json_tree::read_string(r, f);
        break;
      case 3:
        l.project_id = json_tree::read_string(r, f);
        break;
      case 4:
        l.owner_id = json_tree::read_string(r, f);
        break;
      case 5:
        l.permissions = read_permissions(r, f);
        break;
      // Index 6, "sources", is the only one left for this branch; "permissions" comes just before
      // it as case 5.
      default:
        l.sources = read_origins(r, f);
    }
  });
  return l;
}

}  // namespace corbel::tableau::env_json
