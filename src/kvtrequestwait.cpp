// Interruptible waits for the blocking network code.
#include "kvtrequestwait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <cerrno>
#include <utility>

// If eventfd fails, fd stays -1: the flag still works, but a poll already under way is not woken
// by it.
kvtStopSignal::kvtStopSignal() : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

kvtStopSignal::~kvtStopSignal() {
  if (fd >= 0) {
    ::close(fd);
  }
}

void kvtStopSignal::raise() {
  // The flag goes up before the write, so a poll woken by the descriptor already finds
  // stopRequested() true.
  raised.store(true);
  if (fd >= 0) {
    // The counter is never read back: once raised it stays readable.
    const eventfd_t one = 1;
    ssize_t ignored = ::write(fd, &one, sizeof(one));
    (void)ignored;
  }
}

// The thread is the last member declared, so stopSignal and done exist before the job can touch
// them.
kvtStoppableJob::kvtStoppableJob(std::function<void()> job)
    : thread([this, job = std::move(job)]() {
        kvtWait::setThreadStopSignal(&stopSignal);
        job();
        kvtWait::setThreadStopSignal(nullptr);
        // Set last, and paired with the acquire in finished(): whoever reads true also sees all
        // that the job wrote.
        done.store(true, std::memory_order_release);
      }) {}

// The join must follow the raise and precede the end of the members, which the job's thread uses
// up to its last statement.
kvtStoppableJob::~kvtStoppableJob() {
  stopSignal.raise();
  thread.join();
}

namespace kvtWait {
namespace {
thread_local kvtStopSignal* currentStopSignal = nullptr;

int remainingMs(const QDeadlineTimer& deadline) {
  if (deadline.isForever()) {
    return -1;
  }
  // Zero once the deadline has passed, which makes poll return at once.
  return int(deadline.remainingTime());
}
}  // namespace

void setThreadStopSignal(kvtStopSignal* signal) { currentStopSignal = signal; }

kvtStopSignal* threadStopSignal() { return currentStopSignal; }

bool stopRequested() { return currentStopSignal && currentStopSignal->isRaised(); }

Result forDescriptor(int fd, short events, int timeOutMs) {
  const QDeadlineTimer deadline(timeOutMs < 0 ? QDeadlineTimer::Forever
                                              : QDeadlineTimer(timeOutMs));
  for (;;) {
    if (stopRequested()) {
      return Result::stopped;
    }
    pollfd fds[2];
    nfds_t count = 0;
    if (fd >= 0) {
      fds[count++] = {fd, events, 0};
    }
    if (currentStopSignal && currentStopSignal->descriptor() >= 0) {
      fds[count++] = {currentStopSignal->descriptor(), POLLIN, 0};
    }
    const int rc = ::poll(fds, count, remainingMs(deadline));
    if (rc < 0 && errno == EINTR) {
      continue;
    }
    // Checked before the descriptor's events, so a stop wins over data that arrived with it.
    if (stopRequested()) {
      return Result::stopped;
    }
    // Errors and hang-ups set revents unasked and count as ready too; the caller's next read or
    // write finds them.
    if (rc > 0 && fd >= 0 && fds[0].revents != 0) {
      return Result::ready;
    }
    if (rc == 0 || deadline.hasExpired()) {
      return Result::timeout;
    }
  }
}

Result forBytes(int fd, int timeOutMs, QByteArray& bytes) {
  const QDeadlineTimer deadline(timeOutMs < 0 ? QDeadlineTimer::Forever
                                              : QDeadlineTimer(timeOutMs));
  // Back to full size, as the previous call cut the array to what it received.
  bytes.resize(readChunkBytes);
  for (;;) {
    // Only the time left is passed on, so wake-ups without bytes cannot stretch the limit.
    const Result result = forDescriptor(fd, POLLIN, remainingMs(deadline));
    if (result != Result::ready) {
      bytes.truncate(0);
      return result;
    }
    ssize_t received;
    do {
      received = ::recv(fd, bytes.data(), size_t(bytes.size()), MSG_DONTWAIT);
    } while (received < 0 && errno == EINTR);
    // A wake-up without bytes: wait on.
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      continue;
    }
    bytes.truncate(received > 0 ? qsizetype(received) : 0);
    return Result::ready;
  }
}

// With no descriptor only the stop signal is polled, so running into the time-out is the full
// sleep.
bool sleep(int timeOutMs) { return forDescriptor(-1, 0, timeOutMs) != Result::stopped; }

Result forReadyRead(QTcpSocket& socket, int timeOutMs, qint64 beyond) {
  const QDeadlineTimer deadline(timeOutMs);
  for (;;) {
    if (stopRequested()) {
      return Result::stopped;
    }
    // With beyond = 100, 100 buffered bytes wait on and 101 are ready.
    if (socket.bytesAvailable() > beyond || socket.state() != QAbstractSocket::ConnectedState) {
      return Result::ready;
    }
    const Result result =
        forDescriptor(int(socket.socketDescriptor()), POLLIN, int(deadline.remainingTime()));
    if (result != Result::ready) {
      return result;
    }
    // Lets the socket read what arrived (or notice the close) without
    // blocking: this thread runs no event loop.
    socket.waitForReadyRead(0);
    // Bytes that came just as time ran out still count: the next round returns ready.
    if (socket.bytesAvailable() <= beyond && socket.state() == QAbstractSocket::ConnectedState &&
        deadline.hasExpired()) {
      return Result::timeout;
    }
  }
}

}  // namespace kvtWait
