// The heap settings of the programs linked with jemalloc (cmake/CorbelHeap.cmake), read by the
// allocator when it starts; the MALLOC_CONF environment variable can still override them.
//
// Loading a large access graph, building one and serving it touch a few hundred MiB of fresh
// heap in millions of small allocations. With 4 KiB pages each first touch is a page fault, and
// on virtual machines those faults cost more than the decoding itself. Backing the allocator's
// extents and its own metadata with transparent huge pages (asked for with madvise, so it also
// works where the kernel leaves huge pages to the programs that ask) takes a fault per 2 MiB.

extern "C" {
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): the allocator's interface.
const char* malloc_conf = "thp:always,metadata_thp:auto";
}
