// Publishing over TLS to a real mosquitto broker whose certificates openssl
// makes for this run: the broker's certificate is checked (its authority and
// its name), and a publisher whose TLS cannot be set up sends nothing at all,
// least of all a plain login.
#include <QProcess>
#include <QSocketNotifier>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "BrokerFixture.h"
#include "PublishHelpers.h"
#include "publish/Publisher.h"
#include "settings/IniFile.h"

namespace {

// Runs openssl in 'dir'; false (and its output as a warning) when it fails.
bool Openssl(const QString &dir, const QStringList &args) {
  QProcess p;
  p.setWorkingDirectory(dir);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("openssl"), args);
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    qWarning("openssl %s: %s", qPrintable(args.join(' ')), p.readAll().constData());
    return false;
  }
  return true;
}

bool WriteFile(const QString &path, const QByteArray &text) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  return f.write(text) == text.size();
}

// name.crt and name.key: a certificate authority of its own.
bool MakeAuthority(const QString &dir, const QString &name) {
  const QString config = name + ".cnf";
  return WriteFile(
             dir + '/' + config,
             "[req]\ndistinguished_name = dn\nx509_extensions = ca\nprompt = no\n"
             "[dn]\nCN = " +
                 name.toUtf8() +
                 "\n[ca]\nbasicConstraints = critical, CA:TRUE\n"
                 "keyUsage = critical, keyCertSign, cRLSign\nsubjectKeyIdentifier = hash\n") &&
         Openssl(dir, {"req", "-x509", "-config", config, "-newkey", "ec", "-pkeyopt",
                       "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", name + ".key", "-out",
                       name + ".crt", "-days", "2"});
}

// name.crt and name.key: a server certificate for 'altName' (IP:… or
// DNS:…) signed by the authority 'ca'.
bool MakeServer(const QString &dir, const QString &name, const QString &ca,
                const QString &altName) {
  const QString ext = name + ".ext";
  return WriteFile(dir + '/' + ext, "subjectAltName = " + altName.toUtf8() +
                                        "\nbasicConstraints = CA:FALSE\n"
                                        "extendedKeyUsage = serverAuth\n") &&
         Openssl(dir, {"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                       "-nodes", "-keyout", name + ".key", "-out", name + ".csr", "-subj",
                       "/CN=" + name}) &&
         Openssl(dir,
                 {"x509", "-req", "-in", name + ".csr", "-CA", ca + ".crt", "-CAkey", ca + ".key",
                  "-CAcreateserial", "-out", name + ".crt", "-days", "2", "-extfile", ext});
}

int OtherFreePort(const std::vector<int> &taken) {
  for (;;) {
    const int port = FreeLoopbackPort();
    if (std::find(taken.begin(), taken.end(), port) == taken.end())
      return port;
  }
}

// A plain TCP listener that keeps every byte sent to it; run by the test's
// own event loop.
class TPlainListener {
public:
  TPlainListener() {
    Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    socklen_t n = sizeof a;
    if (::bind(Fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(Fd, 8) == 0 &&
        ::getsockname(Fd, reinterpret_cast<sockaddr *>(&a), &n) == 0)
      Port = ntohs(a.sin_port);
    Accepting = std::make_unique<QSocketNotifier>(Fd, QSocketNotifier::Read);
    QObject::connect(Accepting.get(), &QSocketNotifier::activated, [this] { Accept(); });
  }
  ~TPlainListener() {
    Peers.clear();
    for (int fd : PeerFds)
      ::close(fd);
    Accepting.reset();
    ::close(Fd);
  }
  int Port = 0;
  int Connections = 0;
  QByteArray Received;

private:
  void Accept() {
    const int fd = ::accept4(Fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
      return;
    ++Connections;
    PeerFds.push_back(fd);
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QSocketNotifier *raw = notifier.get();
    QObject::connect(raw, &QSocketNotifier::activated, [this, fd, raw] {
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        Received.append(buffer, n);
      if (n == 0)
        raw->setEnabled(false); // the peer is gone; nothing more to wait for
    });
    Peers.push_back(std::move(notifier));
  }
  int Fd = -1;
  std::unique_ptr<QSocketNotifier> Accepting;
  std::vector<std::unique_ptr<QSocketNotifier>> Peers;
  std::vector<int> PeerFds;
};

} // namespace

class TestPublishTls : public QObject {
  Q_OBJECT

  QTemporaryDir Certs;
  std::unique_ptr<TBroker> Broker;       // Port: plain, for the test's subscriber
  int TlsPort = 0;                       // certificate for 127.0.0.1, by "ca"
  int OtherNamePort = 0;                 // certificate for broker.invalid, by "ca"
  std::unique_ptr<TReportRecorder> Said; // during each case

  std::vector<QString> ReportsNow() { return Said->Now(); }
  QString Cert(const QString &name) const { return Certs.filePath(name + ".crt"); }

  // The publisher the settings file asks for, as at start-up or 接続.
  std::unique_ptr<TPublisher> FromSettings(const QByteArray &mqtt) {
    const QString path = Certs.filePath("ostrelle.ini");
    if (!WriteFile(path, "[Window]\n[MQTT]\n" + mqtt))
      return nullptr;
    return UpdatePublisher(nullptr, TIniFile(path.toStdString()));
  }

private slots:
  void initTestCase() {
    QVERIFY2(QFile::exists("/usr/sbin/mosquitto"), "the mosquitto broker is not installed");
    const QString dir = Certs.path();
    QVERIFY(MakeAuthority(dir, "ca"));
    QVERIFY(MakeAuthority(dir, "other-ca"));
    QVERIFY(MakeServer(dir, "server", "ca", "IP:127.0.0.1"));
    QVERIFY(MakeServer(dir, "elsewhere", "ca", "DNS:broker.invalid"));

    Broker = std::make_unique<TBroker>();
    TlsPort = OtherFreePort({Broker->Port});
    OtherNamePort = OtherFreePort({Broker->Port, TlsPort});
    QByteArray conf = "allow_anonymous true\n";
    if (const passwd *pw = ::getpwuid(::getuid()))
      conf += "user " + QByteArray(pw->pw_name) + "\n";
    conf += "listener " + QByteArray::number(Broker->Port) + " 127.0.0.1\n";
    for (const auto &[port, server] : {std::pair{TlsPort, "server"}, {OtherNamePort, "elsewhere"}})
      conf += "listener " + QByteArray::number(port) + " 127.0.0.1\ncafile " + Cert("ca").toUtf8() +
              "\ncertfile " + Cert(server).toUtf8() + "\nkeyfile " +
              Certs.filePath(QString(server) + ".key").toUtf8() + "\n";
    QVERIFY(WriteFile(Broker->Dir.filePath("mosquitto.conf"), conf));
    QVERIFY(Broker->Restart());
    for (int port : {TlsPort, OtherNamePort})
      QTRY_VERIFY_WITH_TIMEOUT(PortAccepts(port), 10000);
  }
  void cleanupTestCase() { Broker.reset(); }
  void init() { Said = std::make_unique<TReportRecorder>(); }
  void cleanup() { Said.reset(); }

  // The broker's certificate must come from CAFile's authority (or, without
  // CAFile, from the system's) and name the host connected to.
  void certificateChecked_data() {
    QTest::addColumn<QString>("ca"); // empty: no CAFile key
    QTest::addColumn<bool>("otherName");
    QTest::addColumn<bool>("connects");
    QTest::addColumn<QByteArray>("topic");
    QTest::newRow("our authority") << "ca" << false << true << QByteArray("tls-ours");
    QTest::newRow("another authority") << "other-ca" << false << false << QByteArray("tls-other");
    QTest::newRow("certificate for another name")
        << "ca" << true << false << QByteArray("tls-name");
    QTest::newRow("no CAFile: the system's roots")
        << "" << false << false << QByteArray("tls-system");
  }
  void certificateChecked() {
    QFETCH(QString, ca);
    QFETCH(bool, otherName);
    QFETCH(bool, connects);
    QFETCH(QByteArray, topic);
    TSubscriber sub(Broker->Port, topic.toStdString() + "/#");
    QTRY_VERIFY_WITH_TIMEOUT(sub.Ready(), 20000);
    QByteArray mqtt =
        "Host=127.0.0.1\nPort=" + QByteArray::number(otherName ? OtherNamePort : TlsPort) +
        "\nTLS=1\nTopic=" + topic + "\nClientId=" + topic + "-test\n";
    if (!ca.isEmpty())
      mqtt += "CAFile=" + Cert(ca).toUtf8() + "\n";
    std::unique_ptr<TPublisher> publisher = FromSettings(mqtt);
    QVERIFY(publisher);
    QVERIFY(publisher->Settings().Tls);

    if (connects) {
      QTRY_VERIFY_WITH_TIMEOUT(publisher->BrokerConnected(), 20000);
      const std::vector<QByteArray> online{"online"};
      QTRY_COMPARE_WITH_TIMEOUT(sub.Payloads(topic.toStdString() + "/status"), online, 20000);
      QVERIFY(ReportsNow().empty());
      return;
    }
    // Tried again with back-off, never accepted, said once.
    QTRY_VERIFY_WITH_TIMEOUT(publisher->ConnectAttempts() >= 2 || publisher->BrokerConnected(),
                             30000);
    QVERIFY(!publisher->BrokerConnected());
    QVERIFY(sub.Messages().empty());
    QCOMPARE(ReportsNow().size(), size_t(1));
  }

  // TLS asked for but impossible to set up: not a byte reaches a plain
  // listener on the port, so the login never crosses the network in clear.
  void neverFallsBackToPlain_data() {
    QTest::addColumn<QString>("caFile");
    QTest::addColumn<QString>("said");
    QTest::newRow("CAFile missing") << "missing.crt" << QStringLiteral("TLS");
    QTest::newRow("CAFile not a certificate") << "ca.cnf" << QStringLiteral("接続できません");
  }
  void neverFallsBackToPlain() {
    QFETCH(QString, caFile);
    QFETCH(QString, said);
    TPlainListener plain;
    QVERIFY(plain.Port > 0);
    std::unique_ptr<TPublisher> publisher =
        FromSettings("Host=127.0.0.1\nPort=" + QByteArray::number(plain.Port) +
                     "\nTLS=1\nCAFile=" + Certs.filePath(caFile).toUtf8() +
                     "\nUser=meter\nPassword=s3cret-pw\nTopic=plain\nClientId=plain-test\n");
    QVERIFY(publisher);
    QTRY_VERIFY_WITH_TIMEOUT(!ReportsNow().empty(), 20000);
    QVERIFY2(ReportsNow()[0].contains(said), qPrintable(ReportsNow()[0]));
    QTest::qWait(3000); // a plain connection would have sent its login by now
    QVERIFY2(plain.Received.isEmpty(), plain.Received.toHex(' ').constData());
    QVERIFY(!publisher->BrokerConnected());
  }
};

QTEST_MAIN(TestPublishTls)
#include "tst_publish_tls.moc"
