// Helpers of the synchroniser tests.
#include "castersupport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sstream>

namespace castertest {

namespace {

// Starts at the last byte, the most significant one, so the result does not depend on the byte
// order of the host: 2C 01 00 00 gives 0x012C = 300. The unsigned cast keeps bytes from 0x80 up
// from being sign-extended over the higher bits.
std::uint64_t littleEndian(const char* bytes, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  }
  return value;
}

// Going through the unsigned 32-bit type keeps the bit pattern, so FF FF FF FF reads as -1.
int int32At(const char* record, int offset) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(littleEndian(record + offset, 4)));
}

double doubleAt(const char* record, int offset) {
  const std::uint64_t bits = littleEndian(record + offset, 8);
  double value;
  // Copies the bits instead of converting the number; a plain assignment would turn the integer
  // into a double of the same value.
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

}  // namespace

// C1 and L1 carry the satellite number, so satellite 3 gets C1 = 20000003 and can be recognised in
// the output. The result only guards the record: whoever receives it, the synchroniser or the
// test, has to delete it.
p_obs makeObs(int week, double secondsOfWeek, int satNum, char satSys) {
  auto* obs = new t_obs;
  obs->status = t_obs::handedOut;
  obs->GPSWeek = week;
  obs->GPSWeeks = secondsOfWeek;
  obs->satNum = satNum;
  obs->satSys = satSys;
  obs->C1 = 20000000.0 + satNum;
  obs->L1 = 105000000.0 + satNum;
  obs->SNR1 = 7;
  std::strcpy(obs->StatID, "DECODER");
  return p_obs(obs);
}

// The caller must provide 120 readable bytes. The station id fills bytes 4 to 24, and the two
// padding bytes put satNum at 28; the last field starts at 116 and ends the record.
t_record readRecord(const char* r) {
  t_record rec;
  rec.flags = int32At(r, 0);
  rec.statIDRaw = QByteArray(r + 4, 21);
  // The bound of 21 stops the search at the end of the field when it holds no NUL.
  rec.statID = std::string(r + 4, strnlen(r + 4, 21));
  rec.satSys = r[25];
  rec.padding = QByteArray(r + 26, 2);
  rec.satNum = int32At(r, 28);
  rec.slot = int32At(r, 32);
  rec.GPSWeek = int32At(r, 36);
  rec.GPSWeeks = doubleAt(r, 40);
  rec.C1 = doubleAt(r, 48);
  rec.C2 = doubleAt(r, 56);
  rec.P1 = doubleAt(r, 64);
  rec.P2 = doubleAt(r, 72);
  rec.L1 = doubleAt(r, 80);
  rec.L2 = doubleAt(r, 88);
  rec.S1 = doubleAt(r, 96);
  rec.S2 = doubleAt(r, 104);
  rec.SNR1 = int32At(r, 112);
  rec.SNR2 = int32At(r, 116);
  return rec;
}

// An empty stream gives no epochs; after a framing fault the epochs completed so far are returned.
std::vector<std::vector<t_record>> splitStream(const QByteArray& stream) {
  std::vector<std::vector<t_record>> epochs;
  int pos = 0;
  while (pos < stream.size()) {
    if (stream[pos] != 'A') {
      ADD_FAILURE() << "expected 'A' at byte " << pos;
      return epochs;
    }
    ++pos;
    std::vector<t_record> epoch;
    while (pos < stream.size() && stream[pos] == 'B') {
      if (pos + 1 + recordBytes > stream.size()) {
        ADD_FAILURE() << "record cut off at byte " << pos;
        return epochs;
      }
      epoch.push_back(readRecord(stream.constData() + pos + 1));
      // Skipping the whole record keeps data bytes that happen to equal a mark from being read as
      // one. With one record, 'B' is at 1, 'C' at 122 and the next epoch at 123.
      pos += 1 + recordBytes;
    }
    if (pos >= stream.size() || stream[pos] != 'C') {
      ADD_FAILURE() << "expected 'C' at byte " << pos;
      return epochs;
    }
    ++pos;
    epochs.push_back(epoch);
  }
  return epochs;
}

std::vector<std::vector<t_line>> splitFile(const QByteArray& text) {
  std::vector<std::vector<t_line>> epochs;
  std::vector<t_line>* open = nullptr;
  std::istringstream lines(text.toStdString());
  std::string line;
  while (std::getline(lines, line)) {
    if (line == "A") {
      EXPECT_EQ(open, nullptr) << "epoch not closed";
      epochs.emplace_back();
      // Growing the outer vector may move its elements, so the pointer is taken anew after each
      // insertion.
      open = &epochs.back();
    } else if (line == "C") {
      EXPECT_NE(open, nullptr) << "'C' without 'A'";
      open = nullptr;
    } else {
      if (!open) {
        ADD_FAILURE() << "observation outside an epoch: " << line;
        return epochs;
      }
      std::istringstream fields(line);
      t_line obs;
      obs.values.resize(8);
      fields >> obs.statID >> obs.sat >> obs.week >> obs.seconds;
      for (double& value : obs.values) {
        fields >> value;
      }
      fields >> obs.snr1 >> obs.snr2;
      // One missing or unreadable field leaves the stream failed for all later reads, so a single
      // check covers the whole line.
      EXPECT_FALSE(fields.fail()) << line;
      open->push_back(obs);
    }
  }
  EXPECT_EQ(open, nullptr) << "file ends inside an epoch";
  // getline also accepts a last line without its newline, so a cut-off ending has to be checked
  // here.
  EXPECT_TRUE(text.isEmpty() || text.endsWith('\n'));
  return epochs;
}

t_streamReader::t_streamReader(int port) {
  fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(quint16(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  isConnected =
      fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  if (isConnected) {
    reader = std::thread([this]() {
      char buffer[65536];
      for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        // Only the thread touches data until join returns, so no lock is needed. An interrupted
        // recv is repeated; a closed connection or another error ends the loop.
        if (got > 0) {
          data.append(buffer, int(got));
        } else if (got == 0 || errno != EINTR) {
          break;
        }
      }
    });
  }
}

t_streamReader::~t_streamReader() {
  if (fd >= 0) {
    ::shutdown(fd, SHUT_RDWR);
    // The shutdown ends a pending recv, so this returns even if the server still holds the
    // connection open.
    join();
    ::close(fd);
  }
}

QByteArray t_streamReader::received() {
  // Blocks for as long as the server keeps the connection open; a second call returns the same
  // bytes at once.
  join();
  return data;
}

void t_streamReader::join() {
  // False without a connection or after an earlier join, where joining would throw.
  if (reader.joinable()) {
    reader.join();
  }
}

namespace {

// The last number of a file of /proc/sys, or fallback.
long lastNumberOf(const QString& path, long fallback) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return fallback;
  }
  // Tabs become single blanks, so "4096 16384 4194304" yields 4194304. An empty file gives one
  // empty field, whose failed conversion leads to the fallback.
  const QList<QByteArray> fields = file.readAll().simplified().split(' ');
  bool ok = false;
  const long value = fields.last().toLong(&ok);
  return ok ? value : fallback;
}

}  // namespace

long tcpSendBufferCeiling() {
  // If neither file can be read, the result is the larger of 4 MiB and 2 * 4 MiB, thus 8388608
  // bytes.
  constexpr long linuxDefault = 4 * 1024 * 1024;
  // What the buffer grows to by itself, or twice net.core.wmem_max when a
  // program asks for the largest one.
  return std::max(lastNumberOf(QStringLiteral("/proc/sys/net/ipv4/tcp_wmem"), linuxDefault),
                  2 * lastNumberOf(QStringLiteral("/proc/sys/net/core/wmem_max"), linuxDefault));
}

}  // namespace castertest
