#pragma once
// The rows' vocabulary (support/event_rows.hpp) in the command line's render namespace, where the
// tests of its event lines use it.

#include "support/event_rows.hpp"

namespace corbel::cli::render::test_rows {

using test::event_rows::check_event_rows;
using test::event_rows::debug;
using test::event_rows::error;
using test::event_rows::info;
using test::event_rows::plain;
using test::event_rows::warn;

}  // namespace corbel::cli::render::test_rows
