// Fuzz target of the RTCM 3 parsing core (legacy observation messages, MSMs of
// every system, the ephemerides of GPS, GLONASS, Galileo, BeiDou and QZSS),
// fed through RTCM3Feed as RTCM3Decoder::Decode feeds it, every completed
// epoch read out slot by slot and signal by signal. The first byte chooses how
// the rest is used: bit 0 clear, as raw stream bytes; bit 0 set, as payloads
// (two length bytes, then the payload) wrapped into frames with a correct CRC,
// so that the message decoders see far more
// than what survives a random CRC. The other bits cut the stream into pieces
// of varying size, so frames span calls.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "RTCM3/rtcm3parser.h"

namespace {

std::string framedPayloads(const uint8_t* data, size_t size) {
  std::string stream;
  size_t position = 0;
  while (position + 2 <= size) {
    const size_t wanted = ((size_t(data[position]) << 8) | data[position + 1]) & 0x3FF;
    position += 2;
    const size_t length = wanted < size - position ? wanted : size - position;
    std::string frame;
    frame += char(0xD3);
    frame += char(length >> 8);
    frame += char(length & 0xFF);
    frame.append(reinterpret_cast<const char*>(data + position), length);
    const uint32_t crc =
        CRC24(int(frame.size()), reinterpret_cast<const unsigned char*>(frame.data()));
    frame += char(crc >> 16);
    frame += char((crc >> 8) & 0xFF);
    frame += char(crc & 0xFF);
    stream += frame;
    position += length;
  }
  return stream;
}

// The values RTCM3Decoder takes from every slot of a completed epoch, and the
// signals of its MSM satellites with their legacy values.
void readEpoch(const gnssepoch& epoch, const gnssSignalEpoch& msm) {
  for (int slot = 0; slot < epoch.numSats; ++slot) {
    char satSys = 0;
    int satNum = 0;
    RTCM3SatelliteId(epoch.satellites[slot], satSys, satNum);
    for (int type = 0; type < GNSSOUT_NUMBER; ++type) {
      double value = 0.0;
      RTCM3OutputValue(epoch, slot, gnssOutputType(type), value);
    }
    RTCM3SignalSatellite(msm, satSys, satNum);
  }
  std::vector<std::vector<t_signalObs>> bySatellite(size_t(msm.numSats));
  for (int i = 0; i < msm.numCells; ++i) {
    bySatellite.at(size_t(msm.cells[i].satellite)).push_back(msm.cells[i].obs);
  }
  for (int sat = 0; sat < msm.numSats; ++sat) {
    const std::vector<t_signalObs>& list = bySatellite[size_t(sat)];
    gnssLegacyValues legacy;
    RTCM3LegacyValues(msm.satellites[sat].system, list.data(), int(list.size()), legacy);
  }
}

// The time reference of the recordings the seed corpus is cut from.
constexpr long long referenceUnixSeconds = 1261177620;  // 2009-12-18 23:07:00 UTC

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const uint8_t mode = data[0];
  std::string stream = (mode & 1) ? framedPayloads(data + 1, size - 1)
                                  : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t piece = size_t(mode >> 1) * 16 + 1;
  RTCM3ParserState parser;
  RTCM3InitState(parser, referenceUnixSeconds);
  for (size_t position = 0; position < stream.size(); position += piece) {
    const int length = int(stream.size() - position < piece ? stream.size() - position : piece);
    RTCM3Feed(parser, stream.data() + position, length, [&parser](int result) {
      if (result == RTCM3_EPOCH || result == RTCM3_EPOCH_MODULO) {
        readEpoch(parser.epochDone, parser.signalsDone);
      }
    });
  }
  return 0;
}
