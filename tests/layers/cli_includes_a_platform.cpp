// Compiled with the include roots of the command line's layer, this must not build: above
// corbel_platforms no header of a platform is reachable.
#include "snowflake/events.hpp"
