// The host conversation client over a scripted socket against a model of
// the byte stream: the host's bytes arrive in chunks of any size and the
// connection closes after them. Sign-on gives the result the reply calls
// for; a receive gives the next bytes of the stream (NULs as blanks) or,
// cut short, 7; a receive that looks briefly leaves what it found for the
// next one; a file transfer writes exactly the records' data, or on failure
// no file at all; no call waits once the peer has closed; every line of
// the trace is one line of its own.
//
// A file transfer may have a size the host announced, a ceiling of its
// own, a cancel once some bytes have come, and a host that drips: a
// record that would take the file past the announced size (or the
// ceiling, when none is announced or it is larger) ends the transfer
// before it is read; a cancel ends it, and only a cancel does (when every
// chunk is one byte, exactly when bytes were still to come); bytes that
// come slower than the rate floor over a whole timeout never make a file.
// The clock moves only when the socket reads for a dripping host.

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/host/Orvadene1.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ScriptSocket.h"

namespace {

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

// A file transfer as the model reads it from At: whether it makes a file
// (with Content), and where in the stream it is decided: after the last
// record, after a header that is not valid or would take the file past
// Limit bytes, or at the end of the stream (Cut: the stream ends first).
struct TModelTransfer {
  bool Ok = false;
  bool Cut = false;
  std::string Content;
  std::size_t End = 0;
};

TModelTransfer ModelTransfer(const std::string& Stream, std::size_t At, std::uint64_t Limit) {
  TModelTransfer t;
  for (;;) {
    if (Stream.size() - At < 10) break;
    std::size_t length = 0;
    bool more = false;
    const std::string header = Stream.substr(At, 10);
    At += 10;
    if (!ModelHeader(header, length, more) || length > Limit - t.Content.size()) {
      t.End = At;
      return t;
    }
    if (Stream.size() - At < length) break;
    t.Content += Stream.substr(At, length);
    At += length;
    if (!more) {
      t.Ok = true;
      t.End = At;
      return t;
    }
  }
  t.Cut = true;
  t.End = Stream.size();
  return t;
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
  const bool byteByByte =
      !chunks.empty() && std::all_of(chunks.begin(), chunks.end(), [](std::size_t c) { return c <= 1; });
  // A file transfer's bounds: 1 a size announced, 2 a ceiling, 4 a cancel
  // once CancelAt bytes of it have come, 8 a host that drips (Delay ms a
  // read, Floor bytes a second, a timeout of Timeout seconds).
  struct TOp {
    unsigned Kind, Count;
    unsigned Bounds = 0, Announced = 0, Ceiling = 0, CancelAt = 0, Delay = 0, Floor = 0, Timeout = 0;
  };
  std::vector<TOp> ops;
  for (unsigned n = in.Number(16); n > 0; --n) {
    TOp op{in.Byte() % 4u, in.Number(2000)};
    if (op.Kind == 2) {
      op.Bounds = in.Byte();
      if (op.Bounds & 1) op.Announced = in.Number(3000);
      if (op.Bounds & 2) op.Ceiling = in.Number(3000);
      if (op.Bounds & 4) op.CancelAt = in.Number(600);
      if (op.Bounds & 8) {
        op.Delay = in.Number(5000);
        op.Floor = in.Number(65535);
        op.Timeout = in.Number(3);
      }
    }
    ops.push_back(op);
  }
  std::string stream;
  if (signedOn) stream = SignOnAccepted();
  stream += in.Rest();

  // The clock moves only when a dripping host's socket reads.
  auto now = std::make_shared<std::chrono::steady_clock::time_point>();
  std::function<void(std::size_t)> onRead;
  TScriptSocket* socketMade = nullptr;
  TOrvadene client;
  client.SetClock([now] { return *now; });
  client.SetSocketFactory([&] {
    auto socket = std::make_unique<TScriptSocket>(stream, chunks);
    socket->OnRead = [&](std::size_t Got) {
      if (onRead) onRead(Got);
    };
    socketMade = socket.get();
    return socket;
  });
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
      bool inStep = true;  // the model knows where the stream stands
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
          const std::uint64_t ceiling = op.Bounds & 2 ? op.Ceiling : client.MaxTransferBytes;
          const std::uint64_t announced = op.Bounds & 1 ? op.Announced : 0;
          const std::uint64_t limit = announced > 0 && announced <= ceiling ? announced : ceiling;
          const TModelTransfer model = ModelTransfer(stream, at, limit);
          // The bytes the transfer reads from the socket: a receive that
          // looked briefly may have left some with the client, which come
          // first, at once.
          const std::size_t socketAt = socketMade->Delivered();
          const std::size_t span = model.End > socketAt ? model.End - socketAt : 0;
          const bool nonePending = socketAt == at;

          // The cancel: asked before every read; set once CancelAt bytes came.
          std::size_t delivered = 0;
          const bool cancel = op.Bounds & 4;
          if (cancel) client.SetCancel([&] { return delivered >= op.CancelAt; });
          // The drip: each read takes Delay ms.
          const bool drip = op.Bounds & 8;
          const int timeout = client.TimeoutSeconds;
          const int floor = client.MinTransferRate;
          const std::chrono::milliseconds delay(drip ? op.Delay : 0);
          if (drip) {
            client.TimeoutSeconds = static_cast<int>(op.Timeout);
            client.MinTransferRate = static_cast<int>(op.Floor);
          }
          const std::chrono::milliseconds window = std::chrono::seconds(client.TimeoutSeconds);
          onRead = [&](std::size_t Got) {
            delivered += Got;
            *now += delay;
          };
          const std::uint64_t maxBytes = client.MaxTransferBytes;
          client.MaxTransferBytes = ceiling;

          const int r = client.ReceiveBlobToFile(file, announced);
          const bool made = r == 0;
          const bool cancelled = client.Cancelled();
          onRead = {};
          client.SetCancel({});
          client.MaxTransferBytes = maxBytes;
          client.TimeoutSeconds = timeout;
          client.MinTransferRate = floor;

          if (made) Require(ReadFuzzFile(file) == model.Content, "the file holds the records' data");
          else Require(!std::filesystem::exists(file), "a failed transfer leaves no file");
          for (const auto& e : std::filesystem::directory_iterator(FuzzFolder()))
            Require(e.path().filename().string().find(".part") == std::string::npos, "no partial file is left");
          std::filesystem::remove(file);
          Require(!cancelled || (cancel && !made), "only a cancel cancels, and a cancelled transfer makes no file");

          // Whether the cancel must, may or must not come: it is asked
          // before each read (before the first one too), and a transfer
          // decided by the read that brought its last byte asks no more;
          // one cut short asks once more, before the read that finds the
          // stream closed.
          if (cancel) {
            const std::size_t x = op.CancelAt;
            const bool must = model.Cut ? x <= span : x == 0 || (x < span && byteByByte);
            const bool may = model.Cut ? x <= span : x == 0 || x < span;
            if (must && !drip) Require(cancelled, "a cancel while bytes are still to come ends the transfer");
            if (!may) Require(!cancelled, "a cancel after the last byte changes nothing");
          }
          // A drip: no rate is judged before a whole window has passed
          // (each read from the socket brings at least a byte); a host
          // whose first read comes a window late with fewer bytes than the
          // floor asks for never makes a file.
          const bool slowAtAll = drip && op.Floor > 0 && window.count() > 0 &&
                                 static_cast<long long>(span) * delay.count() >= window.count();
          if (drip && nonePending && op.Floor > 0 && window.count() > 0 && delay >= window &&
              static_cast<long long>(op.Floor) * delay.count() > 10 * 1000)
            Require(!made, "a host that drips below the floor makes no file");
          if (!cancelled && !slowAtAll) {
            Require(made == model.Ok, "a file transfer succeeds exactly when its records are whole and within bounds");
            at = model.End;
          } else {
            inStep = false;
          }
          break;
        }
        default: {
          const std::string request(op.Count % 300, 'R');
          const int r = client.Send(request, static_cast<int>(op.Count % 300));
          Require(r == 0 || r == 11, "a send is made or refused");
          break;
        }
      }
      // After a cancel or a drip the conversation is out of step: a caller
      // ends the session.
      if (!inStep) break;
    }
  }
  client.Disconnect();
  RequireTraceLines();
  return 0;
}
