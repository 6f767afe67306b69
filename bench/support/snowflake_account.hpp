#pragma once
// The generated Snowflake account of a mid-size company, as the loopback fake holds it. At scale 1:
// 2,000 users, 300 roles, about 4,300 role grants, 5 databases x 10 schemas x 100 tables and
// views, about 10,200 privilege grants, each role reaching two schemas so that each user reaches
// only some. Users, roles, schemas and so objects and grants grow with the scale; the number of
// databases and of objects per schema stay. Scales below 1 (at least one schema per database)
// give small accounts of the same shape for trial runs.

#include "fakes/snowflake_fake.hpp"

namespace corbel::bench {

test::FakeAccount snowflake_account(double scale);

}  // namespace corbel::bench
