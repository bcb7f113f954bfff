// Test-only RTCM 2 encoder, written from the word and message layout of
// RTCM 10402 (sections 4.2 and 4.3) and IS-GPS-200 (word parity), so that
// tests can build streams without the decoder's own code.
#ifndef RTCM2ENCODER_H
#define RTCM2ENCODER_H

#include <cstdint>
#include <string>
#include <vector>

namespace rtcm2test {

// The five stream bytes of one 30-bit word: D1..D24 (source data d1..d24,
// sent inverted when D30* is 1) and the parity D25..D30, six bits per byte
// with the first bit in bit 0 and the byte marked "01xxxxxx".
std::string wordBytes(std::uint32_t data24, bool d29Star, bool d30Star);

// The parity bits D25..D30 (D25 most significant) of source data d1..d24,
// bit by bit from the equations of IS-GPS-200 table 20-XIV.
std::uint32_t parityOf(std::uint32_t data24, bool d29Star, bool d30Star);

// One satellite of message 18 or 19.
struct Satellite {
  int id = 0;                     // 5-bit satellite ID (32 is sent as 0)
  bool glonass = false;           // system bit
  bool pCode = false;             // code indicator
  std::uint32_t measurement = 0;  // carrier phase (two's complement, 1/256 cycle) or range (0.02 m)
};

struct Message {
  int type = 18;
  int stationId = 0;
  int modZCount = 0;  // 0.6 s units within the hour
  int sequence = 0;
  int health = 0;
  std::vector<std::uint32_t> data;  // 24-bit data words
};

// Data words of a message 18 or 19: the common word (frequency, time of
// measurement in microseconds) and two words per satellite.
std::vector<std::uint32_t> observationWords(bool l2, std::uint32_t microseconds,
                                            const std::vector<Satellite>& satellites);

// A stream of words, each encoded against the last two bits of the word sent
// before it.
class StreamEncoder {
 public:
  void word(std::uint32_t data24);
  void message(const Message& message);
  // A message 18 or 19 of time tag seconds within the hour.
  void observations(int type, bool l2, double secondsOfHour,
                    const std::vector<Satellite>& satellites);
  // Bytes that carry no data (bit 6 clear), as receivers put between messages.
  void raw(const std::string& bytes);

  std::string bytes;

 private:
  std::uint32_t lastWord = 0;  // D1..D30 as sent
};

// Phase and range fields as sent, from cycles and metres.
std::uint32_t phaseField(double cycles);
std::uint32_t rangeField(double metres);

}  // namespace rtcm2test

#endif
