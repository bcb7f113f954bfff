// The two synchronised outputs: ASCII observation file and binary port clients.
#include "kvtsyncoutput.h"

#include <iterator>

namespace {

const char endOfLine = '\n';

}  // namespace

kvtObsFile::kvtObsFile(const QString& path, bool append) : file(path) {
  file.open(QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate));
}

void kvtObsFile::write(const t_obs& obs, bool firstOfEpoch, bool lastOfEpoch) {
  if (!file.isOpen()) {
    return;
  }
  if (firstOfEpoch) {
    file.putChar(begEpoch);
    file.putChar(endOfLine);
  }
  char line[maxObservationLineLength];
  file.write(line, formatObservationLine(obs, line));
  if (lastOfEpoch) {
    file.putChar(endEpoch);
    file.putChar(endOfLine);
    file.flush();
  }
}

void kvtObsClients::append(std::unique_ptr<kvtPortClient> client) {
  clients.push_back(std::move(client));
}

void kvtObsClients::writeEpoch(const std::vector<t_obsRecord>& records) {
  if (records.empty()) {
    return;
  }
  const size_t last = records.size() - 1;
  for (auto it = clients.begin(); it != clients.end();) {
    kvtPortClient& client = **it;
    // Client by client, so that each socket's send path stays warm; nothing
    // else runs in between, so every client sees the same bytes as if the
    // observations had been sent to all clients one by one. Within an epoch
    // the kernel may fill whole segments; the 'C' that ends it pushes them out.
    bool keep = true;
    for (size_t i = 0; i <= last && keep; ++i) {
      // Every item of an observation is attempted; a short one drops the
      // client after it.
      if (i == 0) {
        keep = client.send(&begEpoch, 1, true) && keep;
      }
      keep = client.send(&begObs, 1, true) && keep;
      keep = client.send(records[i].data(), obsRecordSize, true) && keep;
      if (i == last) {
        keep = client.send(&endEpoch, 1) && keep;
      }
    }
    it = keep ? std::next(it) : clients.erase(it);
  }
}
