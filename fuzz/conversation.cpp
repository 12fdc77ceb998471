// The host conversation client over a scripted socket against a model of
// the byte stream: the host's bytes arrive in chunks of any size and the
// connection closes after them. Sign-on gives the result the reply calls
// for; a receive gives the next bytes of the stream (NULs as blanks) or,
// cut short, 7; a receive that looks briefly leaves what it found for the
// next one; a file transfer writes exactly the records' data, or on failure
// no file at all; no call waits once the peer has closed; every line of
// the trace is one line of its own.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/host/Orvadene1.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Socket.h"

namespace {

class TScriptSocket : public TStreamSocket {
 public:
  TScriptSocket(std::string Stream, std::vector<std::size_t> Chunks)
      : stream_(std::move(Stream)), chunks_(std::move(Chunks)) {}
  bool Connect(const std::string&, int, int, std::string*) override { return open_ = true; }
  TIoStatus Write(const char*, std::size_t Size, int, std::size_t& Written) override {
    Written = Size;
    return TIoStatus::Ok;
  }
  TIoStatus Read(char* Data, std::size_t Size, int, std::size_t& Got) override {
    Got = 0;
    if (at_ >= stream_.size()) return TIoStatus::Closed;
    std::size_t chunk = chunks_.empty() ? Size : std::max<std::size_t>(1, chunks_[next_++ % chunks_.size()]);
    Got = std::min({Size, chunk, stream_.size() - at_});
    std::copy_n(stream_.data() + at_, Got, Data);
    at_ += Got;
    return TIoStatus::Ok;
  }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  int ErrorNumber() const override { return 0; }
  std::string PeerAddress() const override { return "127.0.0.1"; }

 private:
  std::string stream_;
  std::vector<std::size_t> chunks_;
  std::size_t at_ = 0, next_ = 0;
  bool open_ = false;
};

std::string Blanked(std::string Text) {
  std::replace(Text.begin(), Text.end(), '\0', ' ');
  return Text;
}

// The sign-on result the first replies call for.
int ModelSignOn(const std::string& Stream, std::size_t& At) {
  const std::size_t n = kLogonReplySize;
  if (Stream.size() < n) {
    At = Stream.size();
    return 1;
  }
  const std::string first = Blanked(Stream.substr(0, n));
  At = n;
  if (first.compare(2, 13, "Evoke Problem") == 0 || first.compare(0, 13, "Evoke Problem") == 0) return 1007;
  if (first.compare(0, 4, "*ACK") != 0 || first.compare(9, 6, "*FIRST") != 0) return 1;
  if (Stream.size() < 2 * n) {
    At = Stream.size();
    return 1;
  }
  At = 2 * n;
  return first.substr(20, 24) == std::string(kClientVersion) ? 0 : 504;
}

// A file record header: the length in the first 8 bytes (blanks around
// it), "1" after it when another record follows.
bool ModelHeader(const std::string& Header, std::size_t& Length, bool& More) {
  std::string digits = Header.substr(0, 8);
  digits.erase(0, digits.find_first_not_of(' '));
  digits.erase(digits.find_last_not_of(' ') + 1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  Length = std::stoul(digits);
  More = Header[8] == '1';
  return true;
}

void RequireTraceLines() {
  const std::string trace = ReadFuzzFile(PellarTraceFile());
  std::size_t from = 0;
  while (from < trace.size()) {
    const std::size_t end = trace.find('\n', from);
    const std::string line = trace.substr(from, end == std::string::npos ? std::string::npos : end - from);
    Require(end != std::string::npos && !line.empty() && line[0] >= '0' && line[0] <= '9',
            "a trace line starts with its date: " + line);
    for (unsigned char c : line) Require(c >= 0x20 && c != 0x7F, "a trace line holds no control character");
    from = end + 1;
  }
  std::filesystem::remove(PellarTraceFile());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzFolder();
  TFuzzInput in(Data, Size);
  const bool signedOn = in.Flag();  // the stream starts with an accepted sign-on
  std::vector<std::size_t> chunks;
  for (unsigned n = in.Number(8); n > 0; --n) chunks.push_back(in.Number(300));
  struct TOp {
    unsigned Kind, Count;
  };
  std::vector<TOp> ops;
  for (unsigned n = in.Number(16); n > 0; --n) ops.push_back({in.Byte() % 4u, in.Number(2000)});
  std::string stream;
  if (signedOn) {
    std::string reply = "*ACK     *FIRST     " + std::string(kClientVersion);
    reply.resize(kLogonReplySize, ' ');
    stream = reply + std::string(kLogonReplySize, ' ');
  }
  stream += in.Rest();

  TOrvadene client;
  client.SetSocketFactory([&] { return std::make_unique<TScriptSocket>(stream, chunks); });
  std::size_t at = 0;
  const int expected = ModelSignOn(stream, at);
  const int result = client.Connect("127.0.0.1", 2015, "VL_FSRV", "QZ_PCVLX4", "5", std::string(kClientVersion),
                                    "JSMITH", "secret");
  Require(result == expected, "sign-on gives " + std::to_string(expected) + ", not " + std::to_string(result));
  Require(client.Connected == (result == 0), "connected exactly when signed on");
  if (result == 0) {
    const std::string file = (FuzzFolder() / "blob.dat").string();
    for (const TOp& op : ops) {
      std::string data;
      const std::size_t left = stream.size() - at;
      switch (op.Kind) {
        case 0:
        case 1: {
          // A receive cut short consumes what came; one that looks briefly
          // leaves it for the next.
          const bool quick = op.Kind == 1;
          const int r = quick ? client.ReceiveImmediate(data, static_cast<int>(op.Count))
                              : client.Receive(data, static_cast<int>(op.Count));
          if (op.Count == 0 || left >= op.Count) {
            Require(r == 0 && data == Blanked(stream.substr(at, op.Count)), "a receive gives the next bytes");
            at += op.Count;
          } else {
            Require(r == 7, "a receive cut short gives 7");
            if (!quick) at = stream.size();
          }
          break;
        }
        case 2: {
          // The records as the model reads them.
          std::string content;
          bool ok = false;
          for (;;) {
            if (stream.size() - at < 10) {
              at = stream.size();
              break;
            }
            std::size_t length = 0;
            bool more = false;
            const std::string header = stream.substr(at, 10);
            at += 10;
            if (!ModelHeader(header, length, more)) break;
            if (stream.size() - at < length) {
              at = stream.size();
              break;
            }
            content += stream.substr(at, length);
            at += length;
            if (!more) {
              ok = true;
              break;
            }
          }
          const int r = client.ReceiveBlobToFile(file);
          Require((r == 0) == ok, "a file transfer succeeds exactly when its records are whole");
          if (ok) Require(ReadFuzzFile(file) == content, "the file holds the records' data");
          else Require(!std::filesystem::exists(file), "a failed transfer leaves no file");
          for (const auto& e : std::filesystem::directory_iterator(FuzzFolder()))
            Require(e.path().filename().string().find(".part") == std::string::npos, "no partial file is left");
          std::filesystem::remove(file);
          break;
        }
        default: {
          const std::string request(op.Count % 300, 'R');
          const int r = client.Send(request, static_cast<int>(op.Count % 300));
          Require(r == 0 || r == 11, "a send is made or refused");
          break;
        }
      }
    }
  }
  client.Disconnect();
  RequireTraceLines();
  return 0;
}
