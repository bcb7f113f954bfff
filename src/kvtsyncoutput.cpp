// The two synchronised outputs: ASCII observation file and binary port clients.
#include "kvtsyncoutput.h"

#include <sys/socket.h>

#include <QTcpSocket>
#include <cerrno>

namespace {

// One send per item. MSG_NOSIGNAL: a peer that went away gives EPIPE instead
// of ending the process; MSG_DONTWAIT: a full send buffer gives a short write
// instead of blocking the main thread. MSG_MORE within an epoch lets the
// kernel fill whole segments; the 'C' that ends the epoch pushes them out.
bool sendItem(qintptr descriptor, const char* data, int length, bool endsEpoch = false) {
  const int flags = MSG_NOSIGNAL | MSG_DONTWAIT | (endsEpoch ? 0 : MSG_MORE);
  ssize_t sent;
  do {
    sent = ::send(int(descriptor), data, size_t(length), flags);
  } while (sent < 0 && errno == EINTR);
  return sent == length;
}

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

kvtObsClients::~kvtObsClients() { qDeleteAll(sockets); }

void kvtObsClients::append(QTcpSocket* socket) {
  socket->setParent(nullptr);
  // MSG_MORE fills whole segments within an epoch; the end of the epoch must
  // then leave at once, not wait for an acknowledgement.
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  QObject::connect(socket, &QTcpSocket::readyRead, socket,
                   [socket]() { socket->skip(socket->bytesAvailable()); });
  sockets.append(socket);
}

void kvtObsClients::writeEpoch(const std::vector<t_obsRecord>& records) {
  if (records.empty()) {
    return;
  }
  const size_t last = records.size() - 1;
  for (auto it = sockets.begin(); it != sockets.end();) {
    QTcpSocket* socket = *it;
    const QAbstractSocket::SocketState state = socket->state();
    bool keep = true;
    if (state == QAbstractSocket::ConnectedState) {
      // Client by client, so that each socket's send path stays warm; nothing
      // else runs in between, so every client sees the same bytes as if the
      // observations had been sent to all clients one by one.
      const qintptr fd = socket->socketDescriptor();
      for (size_t i = 0; i <= last && keep; ++i) {
        // Every item of an observation is attempted; a short one drops the
        // client after it.
        if (i == 0) {
          keep = sendItem(fd, &begEpoch, 1) && keep;
        }
        keep = sendItem(fd, &begObs, 1) && keep;
        keep = sendItem(fd, records[i].data(), obsRecordSize) && keep;
        if (i == last) {
          keep = sendItem(fd, &endEpoch, 1, true) && keep;
        }
      }
    } else if (state != QAbstractSocket::HostLookupState &&
               state != QAbstractSocket::ConnectingState) {
      keep = false;
    }
    if (keep) {
      ++it;
    } else {
      delete socket;
      it = sockets.erase(it);
    }
  }
}
