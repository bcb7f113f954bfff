/* LD_PRELOAD library for end-to-end tests: shifts the wall clock of a program
 * by KVT_CLOCK_SHIFT_SECONDS (may be negative) so that it accepts recordings
 * of other years. Monotonic clocks, sleeps and timed waits are left alone. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>

static long long shiftSeconds(void) {
  static int known = 0;
  static long long shift = 0;
  if (!known) {
    const char* text = getenv("KVT_CLOCK_SHIFT_SECONDS");
    shift = text ? atoll(text) : 0;
    known = 1;
  }
  return shift;
}

int clock_gettime(clockid_t clk, struct timespec* ts) {
  static int (*real)(clockid_t, struct timespec*) = 0;
  if (!real) {
    real = (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
  }
  const int result = real(clk, ts);
  if (result == 0 && (clk == CLOCK_REALTIME || clk == CLOCK_REALTIME_COARSE)) {
    ts->tv_sec += shiftSeconds();
  }
  return result;
}

int gettimeofday(struct timeval* tv, void* tz) {
  static int (*real)(struct timeval*, void*) = 0;
  if (!real) {
    real = (int (*)(struct timeval*, void*))dlsym(RTLD_NEXT, "gettimeofday");
  }
  const int result = real(tv, tz);
  if (result == 0) {
    tv->tv_sec += shiftSeconds();
  }
  return result;
}

time_t time(time_t* out) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (out) {
    *out = now.tv_sec;
  }
  return now.tv_sec;
}
