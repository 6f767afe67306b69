#pragma once
// What Tableau code says, as the typed events a recording sink kept.
//
//   test::RecordingSink sink;
//   drop_ambiguous_cuals(env, prefix, sink);
//   EXPECT_EQ(fixtures::tableau_events(sink),
//   (fixtures::Events{events::AmbiguousCualDropped{...}}));

#include <vector>

#include "support/recording_sink.hpp"
#include "tableau/model/events.hpp"

namespace corbel::tableau::fixtures {

using Events = std::vector<events::Event>;

// The Tableau events of `sink`, in the order said.
inline Events tableau_events(const test::RecordingSink& sink) {
  return sink.events_of<events::Event>();
}

// Those of them that are `Record`s.
template <class Record>
std::vector<Record> tableau_events(const test::RecordingSink& sink) {
  return sink.layer_events_of<Record, events::Event>();
}

}  // namespace corbel::tableau::fixtures
