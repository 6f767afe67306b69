#pragma once
// Memory figures of the running process, for benchmark counters.

namespace corbel::bench {

// A field of /proc/self/status ("VmRSS:", "VmHWM:") in MiB; 0 when it cannot be read.
double proc_status_mib(const char* key);
// Resets the peak resident set size so that the next "VmHWM:" reading covers only what follows;
// false when the kernel refuses.
bool reset_peak_rss();

}  // namespace corbel::bench
