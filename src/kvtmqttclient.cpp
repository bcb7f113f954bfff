// The connection to an MQTT broker: a thread of its own around libmosquitto,
// whose network loop it drives itself, so that a stop or a new message wakes
// it at once and every wait has a limit.
#include "kvtmqttclient.h"

#include <mosquitto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "kvtmonitor.h"

namespace {

// Messages handed to the library and not yet taken by the broker: they are
// kept for a new connection, and they bound what the library holds.
constexpr std::size_t maxInFlight = 1000;
// Without TLS the socket shows every byte that waits; with TLS the library
// may hold decrypted packets the socket no longer shows, so it is asked again
// at this interval.
constexpr int idlePollMs = 1000;
// Also bounds how long decrypted data can lie unread, since serve calls the library's read in
// every round when TLS is on.
constexpr int tlsPollMs = 100;

using t_clock = std::chrono::steady_clock;

// A function-local static is initialised once per process, even when several clients are
// constructed at the same time.
void initLibrary() {
  static const int initialised = mosquitto_lib_init();
  (void)initialised;
}

// For MOSQ_ERR_ERRNO the cause is in errno, so this must be called before anything else can
// overwrite it.
std::string errorText(int rc) {
  if (rc == MOSQ_ERR_ERRNO) {
    return std::strerror(errno);
  }
  return mosquitto_strerror(rc);
}

// An int of milliseconds lasts about 24 days. That suffices here: serve stops asking once the
// broker has answered, and the other use is a reconnection delay.
int elapsedMs(t_clock::time_point since) {
  return int(std::chrono::duration_cast<std::chrono::milliseconds>(t_clock::now() - since).count());
}

}  // namespace

// Inside the body, connection and notify would name the moved-from parameters, not the members.
kvtMqttClient::kvtMqttClient(kvtMqttConnection connection, std::function<void()> notify)
    : connection(std::move(connection)), notify(std::move(notify)) {
  initLibrary();
  // Non-blocking, so that neither waking nor draining can stall a thread. If creation fails, poll
  // ignores the negative descriptor and waits simply run to their limits.
  wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

kvtMqttClient::~kvtMqttClient() {
  // The worker polls wakeFd, so it must have ended before the descriptor is closed.
  stop();
  if (wakeFd >= 0) {
    ::close(wakeFd);
  }
}

// Good for one run per object: stopping is never set back, and assigning over a thread that is
// still joinable terminates the program.
void kvtMqttClient::start() {
  worker = std::thread([this]() { run(); });
}

void kvtMqttClient::stop() {
  // The flag is set before the wake-up. The other way round, the worker could use up the wake-up,
  // see no stop and go back to waiting. A second call finds nothing to join. Not to be called from
  // notify, which runs on the worker, because a thread cannot join itself.
  stopping = true;
  wake();
  if (worker.joinable()) {
    worker.join();
  }
}

std::string kvtMqttClient::brokerName() const {
  return connection.host + ":" + std::to_string(connection.port);
}

void kvtMqttClient::publish(std::string topic, std::string payload) {
  bool wasEmpty = false;
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    wasEmpty = queue.empty();
    // With a limit of 10000 and 10000 waiting, the oldest goes and the size stays at 10000. The
    // worker logs the count later, in reportDrops.
    if (queue.size() >= connection.queueLimit) {
      queue.pop_front();
      ++droppedCount;
    }
    queue.push_back({std::move(topic), std::move(payload)});
  }
  // A worker with messages waiting is busy with them already.
  if (wasEmpty) {
    wake();
  }
}

std::size_t kvtMqttClient::queued() const {
  std::lock_guard<std::mutex> lock(queueMutex);
  return queue.size();
}

std::uint64_t kvtMqttClient::dropped() const {
  std::lock_guard<std::mutex> lock(queueMutex);
  return droppedCount;
}

std::vector<kvtMqttEvent> kvtMqttClient::takeEvents() {
  std::lock_guard<std::mutex> lock(eventMutex);
  // The notice goes to the front because the lost messages were older than the received ones still
  // waiting. With 7 dropped in total and 4 already reported, it says 3.
  if (receivedDropped != receivedDropsReported) {
    events.push_front({false,
                       "MQTT broker " + brokerName() + ": " +
                           std::to_string(receivedDropped - receivedDropsReported) +
                           " received messages dropped, the merging could not keep up",
                       {}});
    receivedDropsReported = receivedDropped;
  }
  std::vector<kvtMqttEvent> taken(std::make_move_iterator(events.begin()),
                                  std::make_move_iterator(events.end()));
  events.clear();
  receivedWaiting = 0;
  // Lets the next addEvent call notify again.
  announced = false;
  return taken;
}

// Only the first event after a takeEvents leads to a notify; later ones are collected by the same
// call of takeEvents.
void kvtMqttClient::addEvent(kvtMqttEvent event, bool isReceived) {
  bool announce = false;
  {
    std::lock_guard<std::mutex> lock(eventMutex);
    if (isReceived && receivedWaiting >= connection.queueLimit) {
      // The oldest received message goes; log lines are never dropped.
      for (auto it = events.begin(); it != events.end(); ++it) {
        if (it->received) {
          events.erase(it);
          --receivedWaiting;
          ++receivedDropped;
          break;
        }
      }
    }
    events.push_back(std::move(event));
    if (isReceived) {
      ++receivedWaiting;
    }
    announce = !announced;
    announced = true;
  }
  // Called after eventMutex is released, so that notify may itself call takeEvents without a
  // deadlock.
  if (announce && notify) {
    notify();
  }
}

void kvtMqttClient::log(const std::string& text) {
  addEvent({false, "MQTT broker " + brokerName() + ": " + text, {}}, false);
}

// Several wake-ups add up in the eventfd's counter and a single read clears them. A failed write
// can be ignored: a full counter is readable anyway.
void kvtMqttClient::wake() {
  if (wakeFd >= 0) {
    const std::uint64_t one = 1;
    ssize_t ignored = ::write(wakeFd, &one, sizeof(one));
    (void)ignored;
  }
}

// True when the whole time has passed, false when the client is stopping. A publish also wakes the
// poll, so the rest is computed anew: of 4000 ms, a wake-up after 1500 leaves 2500.
bool kvtMqttClient::sleepInterruptibly(int ms) {
  const t_clock::time_point start = t_clock::now();
  while (!stopping) {
    const int left = ms - elapsedMs(start);
    if (left <= 0) {
      return true;
    }
    pollfd wakeUp{wakeFd, POLLIN, 0};
    if (::poll(&wakeUp, 1, left) > 0) {
      std::uint64_t count;
      // Without this read the descriptor would stay readable and the loop would spin until the
      // time is up.
      ssize_t ignored = ::read(wakeFd, &count, sizeof(count));
      (void)ignored;
    }
  }
  return false;
}

// The worker's life: connect, serve, clean up, wait, and again until stop.
void kvtMqttClient::run() {
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> jitter(0, maxReconnectJitter);
  int delayUnits = 1;
  while (!stopping) {
    std::string reason;
    // True only when serve ended because of a stop. If connect fails, serve is skipped and reason
    // is the one connect gave.
    const bool stopped = connect(reason) && serve(reason);
    // connect clears both flags first, so a failed attempt cannot pass for a connection because of
    // the one before it.
    const bool wasConnected = connackReceived && connackCode == MOSQ_ERR_SUCCESS;
    endConnection();
    if (stopped || stopping) {
      break;
    }
    // Any accepted connection, however short, brings the next wait back to one unit, 1000 ms by
    // default.
    if (wasConnected) {
      delayUnits = 1;
    }
    // Once per outage: the lost connection, or the first failed attempt.
    if (wasConnected || !outageLogged) {
      outageLogged = true;
      outageStart = t_clock::now();
      log(wasConnected ? "connection lost (" + reason + "), reconnecting"
                       : "cannot connect (" + reason + "), retrying");
    }
    if (!sleepInterruptibly(delayUnits * connection.reconnectUnitMs)) {
      break;
    }
    delayUnits = nextReconnectDelay(delayUnits, jitter(random));
  }
}

// Runs on the worker, from onConnect. Failures before the very first connection end with a plain
// "connected"; later outages are logged with their length in whole seconds, so 12.9 s reads as 12.
void kvtMqttClient::connected() {
  if (!everConnected) {
    everConnected = true;
    outageLogged = false;
    log("connected");
  } else if (outageLogged) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(t_clock::now() - outageStart).count();
    log("reconnected after " + std::to_string(seconds) + " s");
  }
  outageLogged = false;
}

// True means only that the attempt is under way; the broker's answer reaches onConnect while serve
// runs. On failure the handle is left for endConnection to destroy.
bool kvtMqttClient::connect(std::string& reason) {
  connackReceived = false;
  connackCode = 0;
  connectionEnded = false;
  // The session is a clean one, so the broker keeps no subscriptions between connections and
  // onConnect makes them anew. The last argument comes back to each callback as self.
  handle = mosquitto_new(connection.clientId.c_str(), true, this);
  if (!handle) {
    reason = "out of memory";
    return false;
  }
  mosquitto_int_option(handle, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_int_option(handle, MOSQ_OPT_SEND_MAXIMUM, int(maxInFlight));
  // Small messages go out at once instead of being held back to be combined.
  mosquitto_int_option(handle, MOSQ_OPT_TCP_NODELAY, 1);
  mosquitto_connect_callback_set(handle, &kvtMqttClient::onConnect);
  mosquitto_disconnect_callback_set(handle, &kvtMqttClient::onDisconnect);
  mosquitto_publish_callback_set(handle, &kvtMqttClient::onPublish);
  mosquitto_message_callback_set(handle, &kvtMqttClient::onMessage);
  if (!connection.user.empty()) {
    // An empty password is passed as null, which sends the user name without a password.
    mosquitto_username_pw_set(handle, connection.user.c_str(),
                              connection.password.empty() ? nullptr : connection.password.c_str());
  }
  if (connection.tls) {
    // The system's certificates and the optional CA file; the peer and its
    // host name are always verified.
    mosquitto_int_option(handle, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    if (!connection.caFile.empty() &&
        mosquitto_tls_set(handle, connection.caFile.c_str(), nullptr, nullptr, nullptr, nullptr) !=
            MOSQ_ERR_SUCCESS) {
      reason = "CA file " + connection.caFile + " cannot be read";
      return false;
    }
    mosquitto_tls_opts_set(handle, 1, nullptr, nullptr);
    mosquitto_tls_insecure_set(handle, false);
  }
  const int rc = mosquitto_connect_async(handle, connection.host.c_str(), connection.port,
                                         connection.keepAliveSeconds);
  if (rc != MOSQ_ERR_SUCCESS) {
    reason = errorText(rc);
    return false;
  }
  return true;
}

// Each round checks what the callbacks recorded, sends, waits, then lets the library read, write
// and do its upkeep. The callbacks run inside those library calls on this same thread, so the
// worker's own fields need no lock.
bool kvtMqttClient::serve(std::string& reason) {
  const t_clock::time_point started = t_clock::now();
  const int pollMs = connection.tls ? tlsPollMs : idlePollMs;
  while (!stopping) {
    if (connackReceived && connackCode != MOSQ_ERR_SUCCESS) {
      reason = mosquitto_connack_string(connackCode);
      return false;
    }
    if (connectionEnded) {
      reason = "closed by the broker";
      return false;
    }
    // Tested once per round, so with the default 20000 ms it can come up to one poll interval
    // late.
    if (!connackReceived && elapsedMs(started) > connection.connectTimeoutMs) {
      reason = "no answer";
      return false;
    }
    // Until the broker has accepted, messages stay in the queue, where its limit applies.
    if (connackReceived) {
      sendQueued();
      reportDrops();
    }
    // Asked for in every round, because the library closes the socket itself when a connection
    // fails.
    const int socket = mosquitto_socket(handle);
    if (socket < 0) {
      reason = "closed";
      return false;
    }
    // Write readiness is requested only while the library has data to send; an idle socket is
    // nearly always writable and would make poll return at once.
    pollfd fds[2] = {
        {socket, short(POLLIN | (mosquitto_want_write(handle) ? POLLOUT : 0)), 0},
        {wakeFd, POLLIN, 0},
    };
    if (::poll(fds, 2, pollMs) < 0 && errno != EINTR) {
      reason = std::strerror(errno);
      return false;
    }
    if (fds[1].revents & POLLIN) {
      std::uint64_t count;
      ssize_t ignored = ::read(wakeFd, &count, sizeof(count));
      (void)ignored;
    }
    int rc = MOSQ_ERR_SUCCESS;
    // Errors and hang-ups go through the read too, so that the library finds them and returns the
    // cause.
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP) || connection.tls) {
      rc = mosquitto_loop_read(handle, 1);
    }
    if (rc == MOSQ_ERR_SUCCESS && (fds[0].revents & POLLOUT)) {
      rc = mosquitto_loop_write(handle, 1);
    }
    if (rc == MOSQ_ERR_SUCCESS) {
      // Sends the keep-alive pings and notices a silent broker. It has to run about once a second
      // even without traffic, which the poll limits ensure.
      rc = mosquitto_loop_misc(handle);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
      // A refusal ends the loop with an error of its own; the broker's reason says more.
      reason = connackReceived && connackCode != MOSQ_ERR_SUCCESS
                   ? mosquitto_connack_string(connackCode)
                   : errorText(rc);
      return false;
    }
  }
  return true;
}

// Runs on the worker until the queue is empty, 1000 messages are in flight or the library refuses
// one. The queue's lock is not held during mosquitto_publish, so publishing threads never wait for
// the network.
void kvtMqttClient::sendQueued() {
  while (inFlight.size() < maxInFlight) {
    t_message message;
    {
      std::lock_guard<std::mutex> lock(queueMutex);
      if (queue.empty()) {
        return;
      }
      message = std::move(queue.front());
      queue.pop_front();
    }
    // The index keeps growing across connections, so the order of inFlight is the order of
    // sending. A number lost to a refused message does no harm.
    const std::uint64_t index = nextSendIndex++;
    int mid = 0;
    // A QoS 0 message may be written, and reported by onPublish, before the
    // call returns; the index is known to it by then.
    pendingIndex = index;
    pendingDelivered = false;
    const int rc =
        mosquitto_publish(handle, &mid, message.topic.c_str(), int(message.payload.size()),
                          message.payload.data(), connection.qos, false);
    pendingIndex = noPendingIndex;
    if (rc != MOSQ_ERR_SUCCESS) {
      std::lock_guard<std::mutex> lock(queueMutex);
      // Back to the front, so that it is still the next one to go.
      queue.push_front(std::move(message));
      return;
    }
    // Kept until onPublish reports its id. If that has already happened, an entry made now would
    // never be removed and would take up a place in flight for the rest of the connection.
    if (!pendingDelivered) {
      sendIndexOfMid[mid] = index;
      inFlight.emplace(index, std::move(message));
    }
  }
}

// Called only on an accepted connection, so drops during an outage appear as one line after it.
// With 12 counted and 5 reported, the line says 7.
void kvtMqttClient::reportDrops() {
  std::uint64_t dropsNow = 0;
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    dropsNow = droppedCount;
  }
  if (dropsNow != dropsReported) {
    log(std::to_string(dropsNow - dropsReported) + " messages dropped, the queue was full");
    dropsReported = dropsNow;
  }
}

// Going backwards with push_front restores the sending order: 5, 6, 7 in flight before 8, 9
// waiting give 5 to 9. With a limit of 4, message 5 is then dropped and counted. A message the
// broker took without its acknowledgement arriving is sent again.
void kvtMqttClient::requeueInFlight() {
  std::lock_guard<std::mutex> lock(queueMutex);
  for (auto it = inFlight.rbegin(); it != inFlight.rend(); ++it) {
    queue.push_front(std::move(it->second));
  }
  while (queue.size() > connection.queueLimit) {
    queue.pop_front();
    ++droppedCount;
  }
  inFlight.clear();
  // Message ids belong to the old handle; the next one may use the same numbers for other
  // messages.
  sendIndexOfMid.clear();
}

void kvtMqttClient::endConnection() {
  requeueInFlight();
  // Null when mosquitto_new failed.
  if (handle) {
    mosquitto_destroy(handle);
    handle = nullptr;
  }
}

void kvtMqttClient::onConnect(mosquitto* handle, void* self, int rc) {
  auto* client = static_cast<kvtMqttClient*>(self);
  client->connackReceived = true;
  client->connackCode = rc;
  // A refusal is only recorded here; serve turns the code into the reason that is logged.
  if (rc != MOSQ_ERR_SUCCESS) {
    return;
  }
  for (const std::string& filter : client->connection.subscriptions) {
    mosquitto_subscribe(handle, nullptr, filter.c_str(), client->connection.qos);
  }
  client->connected();
}

void kvtMqttClient::onDisconnect(mosquitto*, void* self, int) {
  // Only a flag: the handle is still in use by the library at this point, and run destroys it
  // after serve has returned.
  static_cast<kvtMqttClient*>(self)->connectionEnded = true;
}

void kvtMqttClient::onPublish(mosquitto*, void* self, int mid) {
  auto* client = static_cast<kvtMqttClient*>(self);
  ++client->deliveredCount;
  const auto found = client->sendIndexOfMid.find(mid);
  // An unknown id during mosquitto_publish belongs to the message being handed over, whose id
  // sendQueued has not yet learned.
  if (found == client->sendIndexOfMid.end()) {
    if (client->pendingIndex != noPendingIndex) {
      client->pendingDelivered = true;
    }
    return;
  }
  // Must come before the next line, which invalidates found.
  client->inFlight.erase(found->second);
  client->sendIndexOfMid.erase(found);
}

void kvtMqttClient::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto* client = static_cast<kvtMqttClient*>(self);
  // The library frees the message after the callback, so topic and payload are copied. The
  // explicit length keeps zero bytes inside a binary payload.
  client->addEvent({true, message->topic ? message->topic : "",
                    std::string(static_cast<const char*>(message->payload),
                                std::size_t(message->payloadlen > 0 ? message->payloadlen : 0))},
                   true);
}
