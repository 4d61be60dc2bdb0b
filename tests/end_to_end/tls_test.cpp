// TLS through the real client, against stunnel in front of cmdcon-server, with a CA and
// certificates that the tests make with the openssl command: verified by address and by name,
// the failures of verification, --insecure, --servername, a client certificate, and a server
// that closes during the handshake.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/drive/failure_texts.h"
#include "client/drive/system_reach.h"
#include "tests/support/client_under_test.h"
#include "tests/support/installed.h"
#include "tests/support/real_server.h"
#include "tests/support/scripted_listener.h"
#include "tests/support/server_process.h"
#include "tests/support/socket_io.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs the openssl command in `dir`; false, with what it said in the test's output, on failure.
bool openssl(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "openssl");
  ProcessOptions options;
  options.directory = dir.path();
  const ProcessResult run = run_process(args, options);
  EXPECT_EQ(run.status, 0) << args[1] << ": " << run.err;
  return run.status == 0;
}

// A key (EC, or with `rsa` RSA), and a request for a certificate of `names` (subjectAltName
// entries).
bool request(const TempDir& dir, const std::string& name, const std::string& names,
             bool rsa = false) {
  const std::vector<std::string> key =
      rsa ? std::vector<std::string>{"-newkey", "rsa:2048"}
          : std::vector<std::string>{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"};
  std::vector<std::string> args{"req"};
  args.insert(args.end(), key.begin(), key.end());
  args.insert(args.end(), {"-nodes", "-keyout", name + ".key", "-out", name + ".csr", "-subj",
                           "/CN=" + name, "-addext", "subjectAltName=" + names});
  return openssl(dir, args);
}

// Signed by the test CA, valid from `start` to `end` (YYYYMMDDHHMMSSZ).
bool sign(const TempDir& dir, const std::string& name, const std::string& start,
          const std::string& end) {
  return openssl(dir, {"ca", "-batch", "-config", "ca.cnf", "-in", name + ".csr", "-out",
                       name + ".pem", "-startdate", start, "-enddate", end});
}

// A key and a certificate for `names`, signed by the test CA, valid from `start` to `end`.
bool issue(const TempDir& dir, const std::string& name, const std::string& names,
           const std::string& start, const std::string& end, bool rsa = false) {
  return request(dir, name, names, rsa) && sign(dir, name, start, end);
}

// The test CA and every certificate the tests use, made once for the suite.
class Certificates {
 public:
  Certificates() {
    std::ofstream(dir.file("ca.cnf")) << "[ca]\ndefault_ca = test\n[test]\n"
                                      << "database = index.txt\nserial = serial\n"
                                      << "new_certs_dir = .\ncertificate = ca.pem\n"
                                      << "private_key = ca.key\ndefault_md = sha256\n"
                                      << "policy = any\ncopy_extensions = copy\n"
                                      << "unique_subject = no\n[any]\ncommonName = supplied\n";
    dir.write("index.txt", "");
    dir.write("serial", "1000\n");
    const std::string now = "20200101000000Z", later = "20991231000000Z";
    // The signing keys are RSA, whose signatures are all of one length: Wine's certificate
    // checks (8.0) reject an ECDSA signature with a half shorter than the curve, about one
    // certificate in a hundred, as a bad signature. The servers' own keys stay EC.
    made = openssl(dir, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key",
                         "-out", "ca.pem", "-days", "36500", "-subj", "/CN=cmdcon test CA"}) &&
           issue(dir, "server", "IP:127.0.0.1,DNS:localhost", now, later) &&
           issue(dir, "elsewhere", "DNS:elsewhere.test", now, later) &&
           issue(dir, "named", "DNS:localhost", now, later) &&
           issue(dir, "expired", "IP:127.0.0.1,DNS:localhost", now, "20200102000000Z") &&
           issue(dir, "client", "DNS:client.test", now, later, true) &&
           issue(dir, "client-ec", "DNS:client.test", now, later) &&
           request(dir, "stranger", "DNS:stranger.test", true) &&
           // Its own issuer, which nobody trusts.
           openssl(dir, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "self.key",
                         "-out", "self.pem", "-days", "30", "-subj", "/CN=self", "-addext",
                         "subjectAltName=IP:127.0.0.1"});
  }
  std::string file(const std::string& name) const { return dir.file(name); }

  TempDir dir;
  bool made = false;
};

const Certificates& certificates() {
  static const Certificates made;
  return made;
}

// stunnel on 127.0.0.1 in front of a cmdcon-server, or of the server on `backend` when one is
// given, showing `certificate`; with `require_client` it requires a client certificate issued by
// the test CA; with `for_localhost` it shows that certificate instead to a client that sends the
// server name localhost; `service_lines` go into its service's section.
class Terminator {
 public:
  explicit Terminator(const std::string& certificate, bool require_client = false,
                      const std::string& for_localhost = "", int backend = 0,
                      const std::string& service_lines = "") {
    const Certificates& made = certificates();
    if (backend == 0) {
      server_ = std::make_unique<ServerProcess>();
      backend = server_->port();
    }
    stunnel_ = std::make_unique<RealServer>(
        std::vector<std::string>{"stunnel4", "stunnel.conf"}, dir_.path(), [&](int port, int) {
          std::ofstream config(dir_.file("stunnel.conf"));
          config << "foreground = yes\npid =\ndebug = 3\n[cmdcon]\n"
                 << "accept = 127.0.0.1:" << port << "\n"
                 << "connect = 127.0.0.1:" << backend << "\n"
                 << "cert = " << made.file(certificate + ".pem") << "\n"
                 << "key = " << made.file(certificate + ".key") << "\n"
                 << service_lines;
          if (require_client) {
            config << "CAfile = " << made.file("ca.pem") << "\nverifyChain = yes\n"
                   << "requireCert = yes\n";
          }
          if (!for_localhost.empty()) {
            config << "[localhost]\nsni = cmdcon:localhost\n"
                   << "connect = 127.0.0.1:" << backend << "\n"
                   << "cert = " << made.file(for_localhost + ".pem") << "\n"
                   << "key = " << made.file(for_localhost + ".key") << "\n";
          }
        });
  }
  bool ready() const { return certificates().made && stunnel_->ready(); }
  std::string port() const { return stunnel_->port_text(); }

 private:
  TempDir dir_;
  std::unique_ptr<ServerProcess> server_;
  std::unique_ptr<RealServer> stunnel_;
};

// stunnel, and the openssl command that makes the certificates, are there; or the test ends here.
#define REQUIRE_TLS_PEER()                                      \
  REQUIRE_INSTALLED(program_installed("stunnel4"), "stunnel4"); \
  REQUIRE_INSTALLED(program_installed("openssl"), "openssl")

std::vector<std::string> tls_run(std::vector<std::string> args, const std::string& host,
                                 const Terminator& peer) {
  args.insert(args.begin(), "--tls");
  args.insert(args.end(), {"-c", "eval 5", host, peer.port()});
  return args;
}

TEST(Tls, AVerifiedServerIsReachedByAddressAndByName) {
  REQUIRE_TLS_PEER();
  Terminator peer("server");
  ASSERT_TRUE(peer.ready());
  const std::string ca = certificates().file("ca.pem");
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    const ProcessResult r = run_cmdcon(tls_run({"--cafile", ca}, host, peer));
    expect_run(r, "0x5\n", 0);
    EXPECT_EQ(r.err, "");
  }
  // A long answer arrives whole, as over a plain connection.
  const ProcessResult dump = run_cmdcon(
      {"--tls", "--cafile", ca, "-c", "md 0 4096", "-c", "eval 6", "127.0.0.1", peer.port()});
  EXPECT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(dump.out.size(), 4096u / 16 * 88 + 4) << "256 lines of 16 words, then 0x6";
  EXPECT_EQ(dump.out.substr(dump.out.size() - 4), "0x6\n");
}

// localhost is a name, sent as the server's name and verified as one, with or without --resolve;
// the server shows its certificate for localhost only to a client that sent that name.
TEST(Tls, LocalhostIsVerifiedAndSentAsAName) {
  REQUIRE_TLS_PEER();
  Terminator peer("elsewhere", false, "named");
  ASSERT_TRUE(peer.ready());
  const std::string ca = certificates().file("ca.pem");
  for (const std::vector<std::string>& options : {std::vector<std::string>{"--cafile", ca},
                                                  {"--cafile", ca, "--resolve"},
                                                  {"--cafile", ca, "-4"}}) {
    SCOPED_TRACE(testing::PrintToString(options));
    const ProcessResult r = run_cmdcon(tls_run(options, "localhost", peer));
    expect_run(r, "0x5\n", 0);
    EXPECT_EQ(r.err, "");
  }
  // By its address the client sends no name, and gets the other certificate.
  const ProcessResult by_address = run_cmdcon(tls_run({"--cafile", ca}, "127.0.0.1", peer));
  expect_run(by_address, "", 1);
  EXPECT_EQ(by_address.err,
            "Exception was caught:Could not bind to port.\n"
            "cmdcon: TLS: certificate verify failed: IP address mismatch\n");
}

TEST(Tls, AFailedVerificationIsAConnectFailureWithItsReason) {
  REQUIRE_TLS_PEER();
  const std::string ca = certificates().file("ca.pem");
  const struct {
    const char* certificate;
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {"elsewhere", {"--cafile", ca}, "certificate verify failed: IP address mismatch"},
      {"server",
       {"--cafile", ca, "--servername", "elsewhere.test"},
       "certificate verify failed: hostname mismatch"},
      {"self", {"--cafile", ca}, "certificate verify failed: self-signed certificate"},
      {"server", {}, "certificate verify failed: unable to get local issuer certificate"},
      {"expired", {"--cafile", ca}, "certificate verify failed: certificate has expired"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.certificate);
    Terminator peer(c.certificate);
    ASSERT_TRUE(peer.ready());
    for (const bool verbose : {false, true}) {
      std::vector<std::string> args = c.args;
      if (verbose) {
        args.push_back("-v");
      }
      const ProcessResult r = run_cmdcon(tls_run(args, "127.0.0.1", peer));
      expect_run(r, "", 1);
      EXPECT_EQ(r.err, "Exception was caught:Could not bind to port.\ncmdcon: TLS: " +
                           std::string(c.reason) + "\n");
    }
  }
}

TEST(Tls, InsecureAndServernameTakeTheirPlaceOfTheChecks) {
  REQUIRE_TLS_PEER();
  Terminator elsewhere("elsewhere");
  ASSERT_TRUE(elsewhere.ready());
  const std::string ca = certificates().file("ca.pem");
  expect_run(run_cmdcon(tls_run({"--cafile", ca, "--servername", "elsewhere.test"}, "127.0.0.1",
                                elsewhere)),
             "0x5\n", 0);
  Terminator self("self");
  ASSERT_TRUE(self.ready());
  expect_run(run_cmdcon(tls_run({"--insecure"}, "127.0.0.1", self)), "0x5\n", 0);
}

// The Windows client takes RSA keys alone: an EC key is refused there with that reason.
TEST(Tls, AClientCertificateIsGivenWhereTheServerRequiresOne) {
  REQUIRE_TLS_PEER();
  Terminator peer("server", true);
  ASSERT_TRUE(peer.ready());
  const Certificates& made = certificates();
  const std::string ca = made.file("ca.pem");
  for (const std::string client : {"client", "client-ec"}) {
    SCOPED_TRACE(client);
    const ProcessResult r = run_cmdcon(tls_run(
        {"--cafile", ca, "--cert", made.file(client + ".pem"), "--key", made.file(client + ".key")},
        "127.0.0.1", peer));
    if (client == "client-ec" && client_is_emulated()) {
      expect_run(r, "", 1);
      EXPECT_EQ(r.err, "cmdcon: TLS: cannot read the key file " + made.file(client + ".key") +
                           ": only RSA keys are taken on Windows\n");
    } else {
      expect_run(r, "0x5\n", 0);
    }
  }
  // Without one the server ends the session; TLS 1.3 says so only after the handshake.
  const ProcessResult without = run_cmdcon(tls_run({"--cafile", ca}, "127.0.0.1", peer));
  EXPECT_EQ(without.status, 1);
  EXPECT_EQ(without.out, "");
  EXPECT_NE(without.err.find("cmdcon: TLS: "), std::string::npos) << without.err;
  // A key that is not the certificate's is refused before anything is connected.
  const ProcessResult wrong = run_cmdcon(tls_run(
      {"--cafile", ca, "--cert", made.file("client.pem"), "--key", made.file("stranger.key")},
      "127.0.0.1", peer));
  expect_run(wrong, "", 1);
  EXPECT_EQ(wrong.err,
            "cmdcon: TLS: the key in " + made.file("stranger.key") + " is not the certificate's\n");
}

// A peer that accepts one client on `listener`, takes its hello and answers nothing: it closes at
// once, or with `stalls` once the client has given up and closed.
std::thread taking_the_hello(int listener, bool stalls) {
  return std::thread([listener, stalls] {
    if (wait_readable(listener)) {
      const int fd = accept(listener, nullptr, nullptr);
      char hello[512];
      if (fd >= 0 && wait_readable(fd)) {
        static_cast<void>(recv(fd, hello, sizeof hello, 0));
        if (stalls) {
          wait_readable(fd);
        }
      }
      ::close(fd);
    }
  });
}

TEST(Tls, AServerThatClosesDuringTheHandshakeIsAConnectFailure) {
  const int listener = listen_on("127.0.0.1", 1);
  std::thread server = taking_the_hello(listener, false);
  const ProcessResult r = run_cmdcon(
      {"--tls", "--insecure", "-c", "eval 5", "127.0.0.1", std::to_string(local_port(listener))});
  server.join();
  ::close(listener);
  expect_run(r, "", 1);
  EXPECT_EQ(r.err,
            "Exception was caught:Could not bind to port.\n"
            "cmdcon: TLS: the server closed the connection during the handshake\n");
}

// A TLS record holds more than one receive takes: what is left of it has been decrypted already
// and waits in the session, not on the socket. Here the first answer ends with the first receive
// and the second answer is the rest of the same record.
TEST(Tls, BytesAlreadyDecryptedAreReadBeforeWaitingOnTheSocket) {
  REQUIRE_TLS_PEER();
  const std::string first = std::string(498, 't') + "Ok";
  ScriptedListener backend;
  backend.expect("a").send(first + "secondOk").expect("b").take_the_rest();
  backend.start();
  Terminator peer("server", false, "", backend.port());
  ASSERT_TRUE(peer.ready());
  const ProcessResult r =
      run_cmdcon({"--tls", "--insecure", "-t", "5", "127.0.0.1", peer.port()}, "a\nb\nquit\n");
  backend.finish();
  expect_run(r, banner + "Ok> " + first + "> secondOk> \n", 0);
}

// A backend that closes or resets mid-answer: stunnel ends the session, with a close_notify or
// a reset of its own, and the client reports it as it would a plain connection's, with what
// arrived of the answer shown.
TEST(Tls, AnAnswerCutShortIsReportedWithWhatArrived) {
  REQUIRE_TLS_PEER();
  for (const bool resets : {false, true}) {
    SCOPED_TRACE(resets ? "reset" : "close");
    ScriptedListener backend;
    backend.expect("md").send("0x0000: 0x01");
    if (resets) {
      backend.reset();
    } else {
      backend.close();
    }
    backend.start();
    Terminator peer("server", false, "", backend.port());
    ASSERT_TRUE(peer.ready());
    const ProcessResult r = run_cmdcon(
        {"--tls", "--cafile", certificates().file("ca.pem"), "127.0.0.1", peer.port()}, "md\n");
    backend.finish();
    expect_run(r, banner + "Ok> 0x0000: 0x01Exception - Could not read from socket.\n\n", 1);
    EXPECT_EQ(r.err, "");
  }
}

// A server that takes the client's hello and never answers it: the handshake is a wait for the
// server like any other, bounded by -w, else by -t.
TEST(Tls, AHandshakeThatStallsEndsAtTheTimeLimit) {
  const struct {
    const char* option;
    const char* said;
  } cases[] = {
      {"-w", "Could not connect within 1 s."},
      {"-t", "No answer within 1 s."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    const int listener = listen_on("127.0.0.1", 1);
    std::thread server = taking_the_hello(listener, true);
    const ProcessResult r = run_cmdcon({"--tls", "--insecure", c.option, "1", "-c", "eval 5",
                                        "127.0.0.1", std::to_string(local_port(listener))});
    server.join();
    ::close(listener);
    expect_run(r, "", 3);
    EXPECT_EQ(r.err, std::string("Exception was caught:") + c.said + "\n");
  }
  // A target of many, the same: -t alone bounds its handshake too.
  const int listener = listen_on("127.0.0.1", 1);
  std::thread server = taking_the_hello(listener, true);
  const std::string name = "127.0.0.1:" + std::to_string(local_port(listener));
  TempDir dir;
  dir.write("hosts", name + "\n");
  const ProcessResult r =
      run_cmdcon({"--hosts", dir.file("hosts"), "--tls", "--insecure", "-t", "1", "-c", "eval 5"});
  server.join();
  ::close(listener);
  expect_run(r, name + ": ! Exception was caught:No answer within 1 s.\n", 4);
}

// Many targets over TLS: each handshake is a step of the loop, so a server that stalls in it
// holds up its own target alone, which ends at -w, while a verified target beside it answers.
TEST(Tls, ManyTargetsShakeHandsInTheLoop) {
  REQUIRE_TLS_PEER();
  Terminator peer("server");
  ASSERT_TRUE(peer.ready());
  const int listener = listen_on("127.0.0.1", 1);
  std::thread stalled = taking_the_hello(listener, true);
  const std::string stalled_name = "127.0.0.1:" + std::to_string(local_port(listener));
  TempDir dir;
  dir.write("hosts", stalled_name + "\n127.0.0.1:" + peer.port() + "\n");
  const ProcessResult r = run_cmdcon({"--hosts", dir.file("hosts"), "--tls", "--cafile",
                                      certificates().file("ca.pem"), "-w", "1", "-c", "eval 5"});
  stalled.join();
  ::close(listener);
  expect_run(r,
             "127.0.0.1:" + peer.port() + ": 0x5\n" + stalled_name +
                 ": ! Exception was caught:Could not connect within 1 s.\n",
             4);
}

// A stop signal while a handshake of many targets stalls, with no time limit, ends the run at
// once: the target says that it stopped, and the summary follows.
TEST(PosixTls, AStopSignalDuringAStalledHandshakeOfManyTargetsEndsTheRun) {
  const int listener = listen_on("127.0.0.1", 1);
  std::atomic<bool> hello{false};
  std::thread stalled([listener, &hello] {
    if (wait_readable(listener)) {
      const int fd = accept(listener, nullptr, nullptr);
      char bytes[512];
      if (fd >= 0 && wait_readable(fd)) {
        static_cast<void>(recv(fd, bytes, sizeof bytes, 0));
        hello = true;
        wait_readable(fd);  // until the client has gone
      }
      ::close(fd);
    }
  });
  const std::string name = "127.0.0.1:" + std::to_string(local_port(listener));
  TempDir dir;
  dir.write("hosts", name + "\n");
  RunningProcess client(
      client_command({"--hosts", dir.file("hosts"), "--tls", "--insecure", "-c", "eval 5"}), {});
  for (int tries = 0; tries < 1000 && !hello; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(hello);
  client.signal(SIGTERM);
  const ProcessResult r = client.finish();
  stalled.join();
  ::close(listener);
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(r.out, name + ": ! stopped\n");
  EXPECT_EQ(r.err,
            "cmdcon: 1 target: 0 ok, 0 error answers, 0 timed out, 0 failed, 1 stopped, 0 not "
            "run\n");
}

// Over TLS a command goes out as the socket takes it, for the runs of many: where the socket has
// no room the send says so at once, and the same send goes on from where it stopped.
TEST(TlsSteps, ACommandGoesOutAsTheSocketTakesIt) {
  REQUIRE_TLS_PEER();
  const DeafListener deaf;
  const Terminator peer("server", false, "", deaf.port(),
                        "socket = l:SO_RCVBUF=4096\nsocket = r:SO_SNDBUF=4096\n");
  ASSERT_TRUE(peer.ready());
  net::TlsFailure failure;
  const std::unique_ptr<net::TlsContext> context =
      net::TlsContext::make({certificates().file("ca.pem"), false, "", ""}, failure);
  ASSERT_NE(context, nullptr) << tls_reason(failure);
  DialRules rules;
  rules.wait_limit = TimeLimit{std::chrono::seconds(2), "2"};
  rules.tls = context.get();
  net::Address loopback;
  loopback.bytes = {127, 0, 0, 1};
  auto socket = std::make_unique<ClientSocket>(loopback, std::stoi(peer.port()), std::nullopt);
  const int small = 4096;
  ::setsockopt(socket->native_handle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  const std::unique_ptr<Connection> connection =
      connection_over(std::move(socket), {"127.0.0.1", loopback, "127.0.0.1"}, rules);
  const std::string command(4'000'000, 'c');
  for (int sends = 0; sends < 2; ++sends) {
    EXPECT_EQ(connection->write_now(command), 0U) << sends;
  }
}

// A file that is not there is said in the system's words, never as "an unknown failure".
TEST(Tls, AFileThatCannotBeReadIsSaidBeforeAnything) {
  const struct {
    std::vector<std::string> options;
    std::string said;
  } files[] = {
      {{"--cafile", "/nonexistent/ca.pem"}, "cannot read the CA file /nonexistent/ca.pem: "},
      {{"--insecure", "--cert", "/nonexistent/c.pem"},
       "cannot read the certificate file /nonexistent/c.pem: "},
  };
  for (const auto& file : files) {
    std::vector<std::string> args = {"--tls"};
    args.insert(args.end(), file.options.begin(), file.options.end());
    args.insert(args.end(), {"-c", "eval 5", "1"});
    const ProcessResult r = run_cmdcon(args);
    expect_run(r, "", 1);
    EXPECT_EQ(r.err.rfind("cmdcon: TLS: " + file.said, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("unknown"), std::string::npos) << r.err;
    if (!client_is_emulated()) {
      EXPECT_EQ(r.err, "cmdcon: TLS: " + file.said + "No such file or directory\n");
    }
  }
}

}  // namespace
