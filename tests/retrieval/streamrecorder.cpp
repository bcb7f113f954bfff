// Records what a retrieval thread reports, for the tests.
#include "streamrecorder.h"

#include "kvtgetthread.h"

namespace kvttest {

// Gathers what a retrieval thread reports into plain members that tests read. Log lines, byte
// counts, states and latencies arrive through signals, record batches through an inbox whose
// callback forwards them to slotObsBatch. The query methods search the lists gathered so far.
void StreamRecorder::watch(kvtGetThread* thread) {
  connect(thread, &kvtGetThread::newMessage, this, &StreamRecorder::slotMessage);
  connect(thread, &kvtGetThread::newBytes, this, &StreamRecorder::slotBytes);
  inbox = kvtObsInbox::make(this, [this](const QByteArray& staID, const p_obsBatch& batch) {
    slotObsBatch(staID, batch);
  });
  thread->setObsInbox(inbox);
  connect(thread, &kvtGetThread::newState, this, &StreamRecorder::slotState);
  connect(thread, &kvtGetThread::newLatency, this, &StreamRecorder::slotLatency);
}

QList<kvtStreamState::Kind> StreamRecorder::stateKinds() const {
  QList<kvtStreamState::Kind> kinds;
  for (const kvtStreamState& state : states) {
    kinds.append(state.kind);
  }
  return kinds;
}

bool StreamRecorder::hasMessageContaining(const QByteArray& part) const {
  for (const QByteArray& message : messages) {
    if (message.contains(part)) {
      return true;
    }
  }
  return false;
}

void StreamRecorder::slotBytes(QByteArray, double nbyte) { bytes += nbyte; }

// Batches of 3 and 5 records leave batches at 2 and records at 8; firstObsFlags counts flagged
// batches, not records.
void StreamRecorder::slotObsBatch(QByteArray, p_obsBatch batch) {
  ++batches;
  records += int(batch->records.size());
  if (batch->firstObs) {
    ++firstObsFlags;
  }
}

}  // namespace kvttest
