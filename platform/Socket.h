#pragma once

// TCP byte streams over POSIX sockets. Every wait is bounded by the caller's
// timeout (poll); writes never raise SIGPIPE; a peer that closes is reported
// at once. Usable on any thread; one object must not be used by two threads
// at once.

#include <cstddef>
#include <memory>
#include <string>

enum class TIoStatus {
  Ok,       // bytes were moved
  Timeout,  // nothing happened within the timeout
  Closed,   // the peer closed the connection (or it was closed here)
  Error,    // the socket failed; ErrorNumber() tells why
};

// A connected byte stream. TTcpStream is the real one; tests may supply
// their own to watch what a client writes.
class TStreamSocket {
 public:
  virtual ~TStreamSocket() = default;

  // Opens a connection to host:port, waiting at most timeoutMs. A numeric
  // address is used as given; a name goes through the system resolver.
  // False with the reason in Error (and ErrorNumber() set to errno, or 0
  // when the name could not be resolved).
  virtual bool Connect(const std::string& host, int port, int timeoutMs, std::string* error) = 0;
  // Writes up to `size` bytes, waiting at most timeoutMs for room. Sets
  // `written` to the bytes accepted (fewer than `size` on a timeout).
  virtual TIoStatus Write(const char* data, std::size_t size, int timeoutMs, std::size_t& written) = 0;
  // Waits at most timeoutMs for bytes, then reads up to `size` of those
  // that are there. `got` is the count read (0 unless Ok).
  virtual TIoStatus Read(char* data, std::size_t size, int timeoutMs, std::size_t& got) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // errno of the last failure (0 when none).
  virtual int ErrorNumber() const = 0;
  // The numeric address of the peer ("" when not connected).
  virtual std::string PeerAddress() const = 0;
};

class TTcpStream : public TStreamSocket {
 public:
  TTcpStream() = default;
  // Takes over an accepted connection.
  explicit TTcpStream(int fd);
  ~TTcpStream() override;
  TTcpStream(const TTcpStream&) = delete;
  TTcpStream& operator=(const TTcpStream&) = delete;

  bool Connect(const std::string& host, int port, int timeoutMs, std::string* error) override;
  TIoStatus Write(const char* data, std::size_t size, int timeoutMs, std::size_t& written) override;
  TIoStatus Read(char* data, std::size_t size, int timeoutMs, std::size_t& got) override;
  void Close() override;
  bool IsOpen() const override { return fd_ >= 0; }
  int ErrorNumber() const override { return errno_; }
  std::string PeerAddress() const override { return peer_; }

  int Fd() const { return fd_; }
  // Waits at most timeoutMs until bytes can be read, the peer closed, or
  // `wakeFd` (when >= 0) becomes readable. Ok: something to read (or a close
  // to see); Timeout; Closed: woken through wakeFd.
  TIoStatus WaitReadable(int timeoutMs, int wakeFd = -1);
  // Reads up to `size` bytes without waiting (Timeout when none are there).
  TIoStatus ReadNow(char* data, std::size_t size, std::size_t& got);
  // Disallows further sends and receives; a thread waiting in poll sees it.
  void Shutdown();

 private:
  int fd_ = -1;
  int errno_ = 0;
  std::string peer_;
};

// A listening TCP socket.
class TTcpListener {
 public:
  TTcpListener() = default;
  ~TTcpListener();
  TTcpListener(const TTcpListener&) = delete;
  TTcpListener& operator=(const TTcpListener&) = delete;

  // Listens on address:port (port 0: any free port). False with Error set.
  bool Listen(const std::string& address, int port, std::string* error);
  // The port listened on.
  int Port() const { return port_; }
  // Waits at most timeoutMs for a connection (or until wakeFd is readable);
  // null when none arrived.
  std::unique_ptr<TTcpStream> Accept(int timeoutMs, int wakeFd = -1);
  void Close();

 private:
  int fd_ = -1;
  int port_ = 0;
};

// An eventfd that wakes threads waiting in poll (used to stop servers).
class TWakeEvent {
 public:
  TWakeEvent();
  ~TWakeEvent();
  TWakeEvent(const TWakeEvent&) = delete;
  TWakeEvent& operator=(const TWakeEvent&) = delete;
  void Signal();
  // Clears the signal.
  void Reset();
  bool Signalled() const;
  int Fd() const { return fd_; }
  // Waits at most timeoutMs or until signalled; true when signalled.
  bool Wait(int timeoutMs) const;

 private:
  int fd_ = -1;
};
