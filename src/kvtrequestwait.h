// Interruptible waits for the blocking network code: every wait on a socket
// and every sleep also watches the calling thread's stop signal, so that a
// retrieval thread can be ended at once without QThread::terminate.
#ifndef KVTREQUESTWAIT_H
#define KVTREQUESTWAIT_H

#include <QtGlobal>
#include <atomic>
#include <functional>
#include <thread>

class QByteArray;
class QTcpSocket;

// A one-way "stop now" flag that can be polled together with sockets. Raised
// from any thread; never lowered.
class kvtStopSignal {
 public:
  kvtStopSignal();
  ~kvtStopSignal();
  kvtStopSignal(const kvtStopSignal&) = delete;
  kvtStopSignal& operator=(const kvtStopSignal&) = delete;

  void raise();
  bool isRaised() const { return raised.load(); }
  int descriptor() const { return fd; }

 private:
  std::atomic<bool> raised{false};
  int fd = -1;  // eventfd, readable once raised
};

// A job in a thread of its own whose waits watch a stop signal of its own,
// for a download that runs beside a stream. Destruction asks it to stop and
// waits for its end, which takes a moment whatever the job is waiting for.
class kvtStoppableJob {
 public:
  explicit kvtStoppableJob(std::function<void()> job);
  ~kvtStoppableJob();
  kvtStoppableJob(const kvtStoppableJob&) = delete;
  kvtStoppableJob& operator=(const kvtStoppableJob&) = delete;

  // The job has returned; what it wrote is then visible to the caller.
  bool finished() const { return done.load(std::memory_order_acquire); }

 private:
  kvtStopSignal stopSignal;
  std::atomic<bool> done{false};
  std::thread thread;
};

namespace kvtWait {

enum class Result { ready, timeout, stopped };

// The stop signal that waits in the calling thread watch; null (the default)
// in threads that are never stopped from outside, such as the GUI thread.
void setThreadStopSignal(kvtStopSignal* signal);
kvtStopSignal* threadStopSignal();
bool stopRequested();

// Waits until fd reports one of the poll events, the time-out passes or the
// calling thread is asked to stop. A negative timeOutMs waits without limit.
Result forDescriptor(int fd, short events, int timeOutMs);

// Sleeps timeOutMs; false when the sleep was cut short by a stop request.
bool sleep(int timeOutMs);

// Waits until the socket holds more than `beyond` unread bytes (already
// buffered or newly arrived); ready also when the peer closed, which the
// caller sees in the socket's state.
Result forReadyRead(QTcpSocket& socket, int timeOutMs, qint64 beyond = 0);

// The bytes that arrive next, read for a plain TCP socket whose own buffer is
// empty straight from its descriptor: one system call for what a wake-up
// brought, where the socket would poll, ask the size and read. Ready with the
// bytes (at most readChunkBytes), or with none when the peer closed or the
// connection broke; timeout or stopped as forDescriptor. The array keeps its
// allocation from one call to the next.
constexpr int readChunkBytes = 16384;
Result forBytes(int fd, int timeOutMs, QByteArray& bytes);

}  // namespace kvtWait

#endif
