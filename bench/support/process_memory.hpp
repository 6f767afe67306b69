#pragma once
// Memory figures of the running process, for benchmark counters.

namespace corbel::bench {

// A field of /proc/self/status ("VmRSS:", "VmHWM:") in MiB; 0 when it cannot be read.
double proc_status_mib(const char* key);
// Resets the peak resident set size so that the next "VmHWM:" reading covers only what follows;
// false when the kernel refuses.
bool reset_peak_rss();
// Returns the heap's unused pages to the system, so that what runs next touches fresh memory as
// a new process would: jemalloc's arenas are purged when the program runs on it, the C library's
// heap is trimmed otherwise.
void release_free_memory();

// The peak resident memory of the timed part of a benchmark's runs above the resident memory at
// the start of each: start() before the part (it returns freed memory to the system first and
// resets the peak), stop() after it.
class PeakMemory {
 public:
  void start();
  void stop();
  // The largest peak over the runs in MiB, or -1 when the kernel refused to reset the peak.
  double mib() const { return reset_ok_ ? peak_mib_ : -1; }

 private:
  double base_mib_ = 0;
  double peak_mib_ = 0;
  bool reset_ok_ = true;
};

}  // namespace corbel::bench
