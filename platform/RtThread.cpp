#include "platform/RtThread.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/LogSink.h"

namespace platform {
namespace {
namespace rt_thread {

// A real-time thread's lines go through the log ring from its first instruction on.
struct RealTimeStart {
  void* (*entry)(void*);
  void* arg;
};

void* RealTimeEntry(void* start) {
  const RealTimeStart s = *static_cast<RealTimeStart*>(start);
  delete static_cast<RealTimeStart*>(start);
  DeferThreadLog();
  return s.entry(s.arg);
}

bool TryCreate(pthread_t& thread, const ThreadConfig& config, int policy, int priority,
               void* (*entry)(void*), void* arg, ThreadStart& report, int& error) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    report.attrInitFailed = true;
    return false;
  }
  sched_param param{};
  if (int e = pthread_attr_getschedparam(&attr, &param)) report.getParamsError = e;
  if (int e = pthread_attr_setschedpolicy(&attr, policy)) report.setPolicyError = e;
  param.sched_priority = priority;
  if (int e = pthread_attr_setschedparam(&attr, &param)) report.setPriorityError = e;
  if (int e = pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED))
    report.setExplicitError = e;
  if (config.cpu >= 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(MapCpu(config.cpu), &set);
    pthread_attr_setaffinity_np(&attr, sizeof set, &set);
  }
  error = pthread_create(&thread, &attr, entry, arg);
  pthread_attr_destroy(&attr);
  return error == 0;
}

// Adds the CPUs the kernel keeps apart from the scheduler (isolcpus=...; "2-3,5" or empty):
// no process's default mask holds them, yet a thread pinned there is meant to run there.
void AddIsolatedCpus(cpu_set_t& set) {
  std::FILE* f = std::fopen("/sys/devices/system/cpu/isolated", "r");
  if (f == nullptr) return;
  int first = 0;
  while (std::fscanf(f, "%d", &first) == 1) {
    int last = first;
    char sep = 0;
    if (std::fscanf(f, "%c", &sep) == 1 && sep == '-' && std::fscanf(f, "%d%c", &last, &sep) < 1) break;
    for (int c = first; c <= last && c < CPU_SETSIZE; ++c)
      if (c >= 0) CPU_SET(c, &set);
    if (sep != ',') break;
  }
  std::fclose(f);
}

}  // namespace rt_thread
}  // namespace

int MapCpu(int cpu) {
  // The CPUs the process may use (all of them on the board; a taskset's or a container's set
  // on a PC): the main thread's, since the thread starting this one may itself be pinned,
  // and the isolated ones.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(getpid(), sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    rt_thread::AddIsolatedCpus(allowed);
    int left = cpu % CPU_COUNT(&allowed);
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &allowed) && left-- == 0) return c;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? cpu % static_cast<int>(online) : 0;
}

ThreadStart StartThread(pthread_t& thread, const ThreadConfig& config, void* (*entry)(void*),
                        void* arg) {
  ThreadStart report;
  const bool idle = config.policy == SCHED_IDLE;
  const int policy = idle ? SCHED_OTHER : config.policy;
  const int priority = idle ? 0 : config.priority;
  int error = 0;
  const bool realTime = policy == SCHED_FIFO || policy == SCHED_RR;
  rt_thread::RealTimeStart* start = nullptr;
  if (realTime) {
    StartLogDrain();  // here, so the new thread does not start it
    start = new rt_thread::RealTimeStart{entry, arg};
    entry = &rt_thread::RealTimeEntry;
    arg = start;
  }
  if (rt_thread::TryCreate(thread, config, policy, priority, entry, arg, report, error)) {
    report.started = true;
  } else if (report.attrInitFailed) {
    delete start;
    return report;
  } else if ((error == EPERM || error == EINVAL) && policy != SCHED_OTHER) {
    // No right to real-time scheduling here (an unprivileged development machine): run the
    // same code at normal priority rather than not at all.
    ThreadStart retry;
    if (rt_thread::TryCreate(thread, config, SCHED_OTHER, 0, entry, arg, retry, error)) {
      report.started = true;
      report.fellBack = true;
    }
  }
  if (!report.started) {
    delete start;
    report.createError = error;
    return report;
  }
  if (idle) {
    sched_param param{};
    pthread_setschedparam(thread, SCHED_IDLE, &param);
  }
  if (config.name) pthread_setname_np(thread, config.name);
  return report;
}

void ThreadSchedule(pthread_t thread, int& policy, int& priority) {
  sched_param param{};
  if (pthread_getschedparam(thread, &policy, &param) != 0) {
    policy = -1;
    priority = -1;
    return;
  }
  priority = param.sched_priority;
}

}  // namespace platform
