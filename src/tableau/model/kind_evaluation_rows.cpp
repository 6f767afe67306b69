// The rows of one kind: every environment user's row written by a few threads from different
// starting points, the rows of ids that only grants name, and the index of the assets whose rules
// name each user, for rows that hold the site role's cell everywhere else.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "common/concurrency.hpp"
#include "tableau/model/kind_evaluation.hpp"

namespace corbel::tableau::model::evaluation {

void KindEvaluation::write_listed(PlainMatrix& matrix) {
  std::vector<Row*> rows(environment_users_);
  for (Slot slot = 0; slot < environment_users_; ++slot) {
    rows[slot] = &matrix[users_.id(slot)];
    rows[slot]->reserve(rows[slot]->size() + entries_.size());
  }
  // Rows are independent: each thread fills the rows of its share of the users. The threads go
  // through the assets from different starting points, so that they seldom copy the same
  // cual at the same moment.
  const std::size_t threads = write_threads(environment_users_);
  std::vector<std::function<void()>> shares;
  for (std::size_t t = 0; t < threads; ++t) {
    shares.emplace_back([this, &rows, t, threads] {
      Writer writer = new_writer();
      const std::size_t start = entries_.size() * t / threads;
      for (Slot slot = static_cast<Slot>(t); slot < environment_users_;
           slot += static_cast<Slot>(threads)) {
        const auto role = static_cast<std::uint32_t>(users_.user(slot)->site_role);
        Row& row = *rows[slot];
        for (std::size_t i = 0; i < entries_.size(); ++i) {
          const std::size_t a = (start + i) % entries_.size();
          put(row, entries_[a].cual, cell_of(writer, a, slot, role));
        }
      }
    });
  }
  concurrency::run_bounded(threads, std::move(shares));
}

void KindEvaluation::write_unlisted(PlainMatrix& matrix) {
  Writer writer = new_writer();
  for (Slot slot = static_cast<Slot>(environment_users_); slot < users_.size(); ++slot) {
    for (std::size_t a = 0; a < entries_.size(); ++a) {
      if (auto cell = general_cell(writer, entries_[a], slot, kNoRole)) {
        put(matrix[users_.id(slot)], entries_[a].cual, std::move(*cell));
      }
    }
  }
}

void KindEvaluation::index_named() {
  writer_ = new_writer();
  named_.assign(users_.size(), {});
  groups_of_.assign(users_.size(), {});
  for (std::uint32_t a = 0; a < entries_.size(); ++a) {
    const AssetEntry& item = entries_[a];
    for (const GrantRef& grant : item.grants) {
      if (!grant.to_group) {
        named_[grant.user].push_back(a);
      } else if (grant.group != nullptr) {
        group_assets_[grant.group].push_back(a);
      }
    }
    if (item.owner != kNoSlot) named_[item.owner].push_back(a);
    if (item.leaders != nullptr) {
      for (const auto& [slot, list] : item.leaders->list_of) named_[slot].push_back(a);
    }
  }
  for (const auto& [group, assets] : group_assets_) {
    for (std::size_t word = 0; word < group->members.size(); ++word) {
      for (std::uint64_t bits = group->members[word]; bits != 0; bits &= bits - 1) {
        const auto slot = static_cast<Slot>(word * 64 + std::countr_zero(bits));
        if (slot < groups_of_.size()) groups_of_[slot].push_back(group);
      }
    }
  }
}

}  // namespace corbel::tableau::model::evaluation
