// Waiting for stream bytes at a descriptor: what arrived, a close, silence and
// a stop request each end the wait as the retrieval thread expects.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <thread>

#include "kvtrequestwait.h"

namespace {

// Tests kvtWait::forBytes on one end of a local socket pair while the test plays the caster at the
// other. The result tells why a wait ended, and bytes holds what that call brought; ready with
// empty bytes means that the peer closed. TearDown clears the stop signal, which in the stop test
// is a local object, and closes the descriptors still open.
class DescriptorWait : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0); }
  void TearDown() override {
    kvtWait::setThreadStopSignal(nullptr);
    for (const int fd : ends) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  }
  void send(const QByteArray& bytes) {
    ASSERT_EQ(::write(ends[1], bytes.constData(), size_t(bytes.size())), bytes.size());
  }

  int ends[2] = {-1, -1};  // [0] is read, [1] plays the caster
  QByteArray bytes;
};

TEST_F(DescriptorWait, BringsWhatArrivedInPiecesOfAtMostOneChunk) {
  // 100 bytes more than a chunk, so at least two calls are needed.
  const QByteArray large(kvtWait::readChunkBytes + 100, 'x');
  send("abc");
  ASSERT_EQ(kvtWait::forBytes(ends[0], 1000, bytes), kvtWait::Result::ready);
  EXPECT_EQ(bytes, "abc");
  send(large);
  QByteArray all;
  while (all.size() < large.size()) {
    ASSERT_EQ(kvtWait::forBytes(ends[0], 1000, bytes), kvtWait::Result::ready);
    // Empty bytes would mean a close; without this check the loop might never end.
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_LE(bytes.size(), kvtWait::readChunkBytes);
    all += bytes;
  }
  EXPECT_EQ(all, large);
}

TEST_F(DescriptorWait, BytesThatArriveDuringTheWaitEndIt) {
  ASSERT_EQ(kvtWait::forBytes(ends[0], 50, bytes), kvtWait::Result::timeout);
  std::thread caster([this]() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    send("late");
  });
  EXPECT_EQ(kvtWait::forBytes(ends[0], 20000, bytes), kvtWait::Result::ready);
  EXPECT_EQ(bytes, "late");
  caster.join();
}

TEST_F(DescriptorWait, ACloseEndsTheWaitWithoutBytesAfterTheLastOnes) {
  send("last");
  ::close(ends[1]);
  // Keeps TearDown from closing the same descriptor number again.
  ends[1] = -1;
  // Bytes queued before the close are still delivered; only the next call reports the end.
  ASSERT_EQ(kvtWait::forBytes(ends[0], 1000, bytes), kvtWait::Result::ready);
  EXPECT_EQ(bytes, "last");
  ASSERT_EQ(kvtWait::forBytes(ends[0], 1000, bytes), kvtWait::Result::ready);
  EXPECT_TRUE(bytes.isEmpty());
}

TEST_F(DescriptorWait, SilenceTimesOutWithoutBytes) {
  send("old");
  ASSERT_EQ(kvtWait::forBytes(ends[0], 1000, bytes), kvtWait::Result::ready);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(kvtWait::forBytes(ends[0], 200, bytes), kvtWait::Result::timeout);
  EXPECT_GE(clock.elapsed(), 190);
  // bytes held "old" before this wait, so a time-out has to clear it.
  EXPECT_TRUE(bytes.isEmpty());
}

TEST_F(DescriptorWait, AStopRequestEndsTheWaitAtOnce) {
  kvtStopSignal stop;
  // Registered for this thread, the one that waits; the other thread only raises it.
  kvtWait::setThreadStopSignal(&stop);
  std::thread raiser([&stop]() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.raise();
  });
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(kvtWait::forBytes(ends[0], 20000, bytes), kvtWait::Result::stopped);
  EXPECT_LT(clock.elapsed(), 5000);
  raiser.join();
}

}  // namespace
