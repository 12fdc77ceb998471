#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTest>
#include <QUdpSocket>
#include <memory>
#include <tuple>
#include <vector>

#include "foundation/host/SignOn.h"

// Resolving a system name through the configured DNS server, against a
// small DNS server of the test's own on port 53 of a loopback address
// (which needs the right to listen there; the tests are skipped without it).

namespace {

// Answers A queries with one address, at once or, with Held, only when
// the test lets the answers go.
class TFakeDns : public QObject {
 public:
  TFakeDns(QHostAddress Answer, bool Held = false) : answer_(Answer), held_(Held) {}

  bool Listen() {
    for (int last = 53; last < 63; ++last) {
      address_ = QHostAddress(QString("127.0.0.%1").arg(last));
      if (socket_.bind(address_, 53)) {
        connect(&socket_, &QUdpSocket::readyRead, this, &TFakeDns::Answer);
        return true;
      }
    }
    return false;
  }
  QString Address() const { return address_.toString(); }
  int Queries() const { return queries_; }
  // Sends the answers held so far.
  void Release() {
    for (const auto& [reply, from, port] : heldReplies_) socket_.writeDatagram(reply, from, port);
    heldReplies_.clear();
  }

 private:
  void Answer() {
    while (socket_.hasPendingDatagrams()) {
      QHostAddress from;
      quint16 port = 0;
      QByteArray query(static_cast<int>(socket_.pendingDatagramSize()), '\0');
      socket_.readDatagram(query.data(), query.size(), &from, &port);
      ++queries_;
      if (query.size() < 12) continue;
      // The question: the name's labels up to the empty one, type, class.
      int end = 12;
      while (end < query.size() && query[end] != 0) end += 1 + static_cast<unsigned char>(query[end]);
      end += 5;
      if (end > query.size()) continue;
      // The header with the answer flags and one answer, the question as
      // asked, then the A record pointing at the question's name.
      QByteArray reply = query.left(2) + QByteArray::fromHex("818000010001") + QByteArray::fromHex("00000000");
      reply += query.mid(12, end - 12);
      reply += QByteArray::fromHex("c00c000100010000003c0004");
      const quint32 ip = answer_.toIPv4Address();
      for (int shift = 24; shift >= 0; shift -= 8) reply += static_cast<char>((ip >> shift) & 0xff);
      if (held_)
        heldReplies_.emplace_back(reply, from, port);
      else
        socket_.writeDatagram(reply, from, port);
    }
  }

  QUdpSocket socket_;
  QHostAddress address_;
  QHostAddress answer_;
  bool held_;
  std::vector<std::tuple<QByteArray, QHostAddress, quint16>> heldReplies_;
  int queries_ = 0;
};

TEST(SystemNameTest, ResolvedThroughTheConfiguredServer) {
  TFakeDns dns(QHostAddress("10.1.2.3"));
  if (!dns.Listen()) GTEST_SKIP() << "cannot listen on port 53 of a loopback address";
  EXPECT_EQ(ResolveSystemName("as400.example", dns.Address().toStdString()), "10.1.2.3");
  EXPECT_EQ(dns.Queries(), 1);
  // A numeric address and an empty setting are not looked up.
  EXPECT_EQ(ResolveSystemName("192.168.7.7", dns.Address().toStdString()), "192.168.7.7");
  EXPECT_EQ(ResolveSystemName("as400.example", ""), "as400.example");
  EXPECT_EQ(ResolveSystemName("as400.example", "not an address"), "as400.example");
  EXPECT_EQ(dns.Queries(), 1);
}

TEST(SystemNameTest, AnAnswerAfterTheDeadlineIsNotWaitedFor) {
  // The answer is held until the resolver has given up.
  TFakeDns dns(QHostAddress("10.1.2.3"), true);
  if (!dns.Listen()) GTEST_SKIP() << "cannot listen on port 53 of a loopback address";
  QElapsedTimer timer;
  timer.start();
  EXPECT_EQ(ResolveSystemName("as400.example", dns.Address().toStdString(), std::chrono::milliseconds(300)),
            "as400.example");
  // Well before the system resolver's own timeout (5 s) would end it.
  EXPECT_LT(timer.elapsed(), 4000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dns.Queries() >= 1; }, 10000));
  // The late answer goes out, so that the resolver's own wait ends too.
  dns.Release();
}

}  // namespace
