/*
 * Connects, listens and moves bytes over TCP on non-blocking sockets, so that every wait happens
 * in poll and is bounded by the caller's timeout. Each call turns its timeout into one deadline at
 * the start, and every retry or extra poll uses only what is left of it. TTcpStream keeps the
 * errno of its last failure in errno_ for ErrorNumber. TTcpListener hands out accepted connections
 * as TTcpStream objects. The descriptor of a TWakeEvent can be passed as wakeFd to WaitReadable or
 * Accept so that another thread can cut their wait short.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstring>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Milliseconds left until the deadline, clamped at 0 so poll never gets a negative timeout, which
// would mean waiting forever; a deadline passed 5 ms ago gives 0, a poll that returns at once.
int MsLeft(SteadyClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// poll() on one descriptor (and an optional wake descriptor) until an event
// or the deadline; retries after signals. Returns the revents of `fd`
// (0 on timeout), or -1 when woken through wakeFd, -2 on a poll failure.
int PollFor(int fd, short events, int timeoutMs, int wakeFd) {
  // A negative timeout counts as 0, a single check that never waits. The deadline is fixed once,
  // so a retry after EINTR does not start the whole timeout again.
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    // Rebuilt on each pass so that revents starts cleared; the second entry is only passed to poll
    // when wakeFd >= 0.
    pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    int n = ::poll(fds, wakeFd >= 0 ? 2 : 1, MsLeft(deadline));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -2;
    }
    if (n == 0) return 0;
    // When both descriptors are ready, the wake wins over the socket's own events.
    if (wakeFd >= 0 && (fds[1].revents & POLLIN)) return -1;
    return fds[0].revents;
  }
}

// Numeric form of the peer's address, with no name lookup; empty on any failure.
std::string NumericPeer(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return {};
  char host[NI_MAXHOST];
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
    return {};
  return host;
}

// These errnos mean the other end is gone, so callers report Closed rather than Error.
bool IsPeerGone(int err) { return err == EPIPE || err == ECONNRESET || err == ENOTCONN || err == ESHUTDOWN; }

}  // namespace

// ---------------------------------------------------------------------------
// TTcpStream

TTcpStream::TTcpStream(int fd) : fd_(fd) {
  // Accept passes only SOCK_CLOEXEC to accept4, so non-blocking mode is set here. TCP_NODELAY
  // turns off Nagle's algorithm so small writes go out at once.
  if (fd_ >= 0) {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    peer_ = NumericPeer(fd_);
  }
}

TTcpStream::~TTcpStream() { Close(); }

bool TTcpStream::Connect(const std::string& host, int port, int timeoutMs, std::string* error) {
  // A reused stream drops its previous connection first. errno_ is reset so that it stays 0 when
  // the name cannot be resolved.
  Close();
  errno_ = 0;
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The first lookup accepts only a numeric address; only EAI_NONAME leads to a second lookup that
  // lets the resolver handle a name.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  const std::string service = std::to_string(port);
  addrinfo* list = nullptr;
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc == EAI_NONAME) {
    hints.ai_flags = AI_NUMERICSERV;
    rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  }
  if (rc != 0) {
    if (error) *error = "Cannot resolve " + host + ": " + ::gai_strerror(rc);
    return false;
  }
  // Reported when the list holds no address to try.
  int lastErr = ECONNREFUSED;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    // SOCK_NONBLOCK makes connect return EINPROGRESS, so that the wait for it can be bounded by
    // poll.
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      lastErr = errno;
      continue;
    }
    int err = 0;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      err = errno;
      if (err == EINPROGRESS) {
        // All addresses share one deadline: with 3000 ms, a first address that takes 2500 ms
        // leaves 500 ms for the next.
        int ev = PollFor(fd, POLLOUT, MsLeft(deadline), -1);
        if (ev == 0) {
          err = ETIMEDOUT;
        } else if (ev < 0) {
          err = errno ? errno : EIO;
        } else {
          socklen_t len = sizeof err;
          // Once the socket is writable, SO_ERROR holds the outcome of the connect; 0 means
          // connected.
          if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        }
      }
    }
    if (err == 0) {
      fd_ = fd;
      int one = 1;
      ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      peer_ = NumericPeer(fd_);
      ::freeaddrinfo(list);
      return true;
    }
    ::close(fd);
    lastErr = err;
    // No further address is tried once the deadline has passed.
    if (MsLeft(deadline) == 0) break;
  }
  ::freeaddrinfo(list);
  errno_ = lastErr;
  if (error) *error = std::strerror(lastErr);
  return false;
}

// Sends until every byte is out; `written` counts what was accepted even when the call fails, so
// the caller knows how much went.
TIoStatus TTcpStream::Write(const char* data, std::size_t size, int timeoutMs, std::size_t& written) {
  written = 0;
  if (fd_ < 0) return TIoStatus::Closed;
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  while (written < size) {
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of SIGPIPE.
    ssize_t n = ::send(fd_, data + written, size - written, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int ev = PollFor(fd_, POLLOUT, MsLeft(deadline), -1);
      if (ev == 0) return TIoStatus::Timeout;
      if (ev < 0) {
        errno_ = errno;
        return TIoStatus::Error;
      }
      continue;  // writable, or an error that the next send reports
    }
    // A send that returns 0 while bytes remain is treated as EPIPE.
    errno_ = n < 0 ? errno : EPIPE;
    return IsPeerGone(errno_) ? TIoStatus::Closed : TIoStatus::Error;
  }
  return TIoStatus::Ok;
}

// A wake through wakeFd (-1) is reported as Closed; a poll failure (-2) as Error, with poll's
// errno kept.
TIoStatus TTcpStream::WaitReadable(int timeoutMs, int wakeFd) {
  if (fd_ < 0) return TIoStatus::Closed;
  int ev = PollFor(fd_, POLLIN, timeoutMs, wakeFd);
  if (ev == 0) return TIoStatus::Timeout;
  if (ev == -1) return TIoStatus::Closed;
  if (ev < 0) {
    errno_ = errno;
    return TIoStatus::Error;
  }
  return TIoStatus::Ok;
}

// A single recv that never waits; n == 0 means the peer closed.
TIoStatus TTcpStream::ReadNow(char* data, std::size_t size, std::size_t& got) {
  got = 0;
  if (fd_ < 0) return TIoStatus::Closed;
  for (;;) {
    ssize_t n = ::recv(fd_, data, size, MSG_DONTWAIT);
    if (n > 0) {
      got = static_cast<std::size_t>(n);
      return TIoStatus::Ok;
    }
    // recv of 0 bytes returns 0 without meaning end of stream, so that case is Ok.
    if (n == 0) return size == 0 ? TIoStatus::Ok : TIoStatus::Closed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return TIoStatus::Timeout;
    errno_ = errno;
    return IsPeerGone(errno_) ? TIoStatus::Closed : TIoStatus::Error;
  }
}

TIoStatus TTcpStream::Read(char* data, std::size_t size, int timeoutMs, std::size_t& got) {
  got = 0;
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    // The time left is worked out again on each pass.
    TIoStatus st = WaitReadable(MsLeft(deadline));
    if (st != TIoStatus::Ok) return st;
    st = ReadNow(data, size, got);
    // A wake-up without bytes (spurious) waits again until the deadline.
    if (st != TIoStatus::Timeout || MsLeft(deadline) == 0) return st;
  }
}

// The descriptor stays open: a thread waiting in poll on it wakes, and reads then see the end of
// the stream; Close releases it.
void TTcpStream::Shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

// Safe to call again; the second call does nothing.
void TTcpStream::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

// ---------------------------------------------------------------------------
// TTcpListener

TTcpListener::~TTcpListener() { Close(); }

// An empty address passes a null node with AI_PASSIVE, which binds the wildcard address. The loop
// stops at the first address that binds and listens.
bool TTcpListener::Listen(const std::string& address, int port, std::string* error) {
  Close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  int rc = ::getaddrinfo(address.empty() ? nullptr : address.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    if (error) *error = "Cannot resolve " + address + ": " + ::gai_strerror(rc);
    return false;
  }
  // Reported when the list holds no address to try.
  int err = EADDRNOTAVAIL;
  for (addrinfo* ai = list; ai && fd_ < 0; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      err = errno;
      continue;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || ::listen(fd, 16) != 0) {
      err = errno;
      ::close(fd);
      continue;
    }
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // The port is read back from the socket, so a request for port 0 gives the one the system
    // chose.
    port_ = addr.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    fd_ = fd;
  }
  ::freeaddrinfo(list);
  if (fd_ < 0) {
    if (error) *error = std::strerror(err);
    return false;
  }
  return true;
}

// Null on timeout, wake, poll failure or a failed accept.
std::unique_ptr<TTcpStream> TTcpListener::Accept(int timeoutMs, int wakeFd) {
  if (fd_ < 0) return nullptr;
  int ev = PollFor(fd_, POLLIN, timeoutMs, wakeFd);
  if (ev <= 0) return nullptr;
  int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<TTcpStream>(fd);
}

void TTcpListener::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  port_ = 0;
}

// ---------------------------------------------------------------------------
// TWakeEvent

TWakeEvent::TWakeEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TWakeEvent::~TWakeEvent() {
  if (fd_ >= 0) ::close(fd_);
}

// Adds 1 to the eventfd counter; it stays readable until Reset, and several Signals still need one
// Reset only.
void TWakeEvent::Signal() {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

// A read of an eventfd without EFD_SEMAPHORE returns the counter and sets it to 0; when it is
// unsignalled, the non-blocking read fails and nothing changes.
void TWakeEvent::Reset() {
  std::uint64_t count = 0;
  [[maybe_unused]] ssize_t n = ::read(fd_, &count, sizeof count);
}

// A zero-timeout poll that does not consume the signal.
bool TWakeEvent::Signalled() const { return Wait(0); }

// Does not clear the signal, so every waiter sees it until Reset.
bool TWakeEvent::Wait(int timeoutMs) const {
  pollfd p{fd_, POLLIN, 0};
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    int n = ::poll(&p, 1, MsLeft(deadline));
    if (n < 0 && errno == EINTR) continue;
    return n > 0 && (p.revents & POLLIN);
  }
}
