/*
 * Uploads desync logs to an FTP server started as a child process and checks what arrives, what
 * stays on disk and what the trace says. LocalFtpServer owns the child and the folder it serves,
 * while LogRoot points the program's write root at a temporary folder. The tests start the upload
 * thread themselves, call the upload directly, or let a SyncManager start it after two players
 * report different checksums. Tests that need the server first check that its port is above 0,
 * since its constructor reports a failed start in no other way.
 */
#include "sim/lockstep/desync_upload.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <string>

#include "core/thread.h"
#include "resources/files/file_system.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/lockstep/sync_manager.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

// POSIX leaves this declaration to the program. It passes the test's own environment on to the
// child.
extern char** environ;

namespace Yx {
namespace {

// An FTP server on 127.0.0.1 serving one folder to one user. It prints its
// port once it listens and ends when its standard input closes, so a test
// that dies takes it along.
constexpr const char* kServerScript = R"(
import logging, os, sys, threading
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.basicConfig(level=logging.CRITICAL)
authorizer = DummyAuthorizer()
authorizer.add_user(sys.argv[1], sys.argv[2], sys.argv[3], perm='elradfmwMT')
FTPHandler.authorizer = authorizer
FTPHandler.auth_failed_timeout = 0
server = FTPServer(('127.0.0.1', 0), FTPHandler)
threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
)";

class LocalFtpServer {
public:
    // Starts the server and blocks until it has printed its port or closed its output, so a test
    // can connect as soon as the object exists.
    LocalFtpServer(const std::string& user, const std::string& password) {
        int in[2];
        int out[2];
        // In each pair, index 0 is the read end and 1 the write end. Close-on-exec keeps the child
        // from inheriting the write end of its own input, which would stop it from ever seeing
        // that input close. The copies made by dup2 do not carry the flag and stay open.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // Behind -c the script sees these as sys.argv[1] to [3]: user, password and folder.
        const char* argv[] = {"python3",           "-c",   kServerScript, user.c_str(), password.c_str(),
                              root.Path().c_str(), nullptr};
        // posix_spawn returns an error number and does not promise a usable process ID on failure,
        // so -1 is stored for the checks that follow.
        if (posix_spawn(&m_pid, "/usr/bin/python3", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        // The parent must give up its copy of the write end, or the read below would wait forever
        // when the server ends without printing a port.
        close(out[1]);
        // Held open for the life of the object, since closing it tells the server to end.
        m_stdin = in[1];
        // The first line is the port; end of file means the server failed.
        std::string line;
        char c = 0;
        // Reads single bytes in order to stop right at the line break. Without a child the loop
        // does not run and the port stays 0.
        while (m_pid > 0 && read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out[0]);
        port = line.empty() ? 0 : std::stoi(line);
    }
    // waitpid collects the ended child, so no zombie remains. The served folder is a member and is
    // removed after this body, when the server is gone.
    ~LocalFtpServer() {
        if (m_stdin >= 0)
            close(m_stdin);
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

    test::TempFolder root;
    int32_t port = 0;

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
};

// The caller passes the expected size, as a zlib stream does not carry it. A longer text does not
// fit the buffer and gives the marker text, which then fails the comparison; a shorter one is cut
// to its real length.
std::string Inflate(const std::string& packed, size_t size) {
    std::string text(size, '\0');
    uLongf length = size;
    if (uncompress(reinterpret_cast<Bytef*>(text.data()), &length, reinterpret_cast<const Bytef*>(packed.data()),
                   packed.size()) != Z_OK)
        return "<not a zlib stream>";
    text.resize(length);
    return text;
}

// A write root holding one desync log.
struct LogRoot {
    LogRoot() { previous = FileSystem::SetWriteRoot(folder.Path().c_str()); }
    // Runs before the folder member is destroyed, so the write root does not point at a removed
    // folder.
    ~LogRoot() { FileSystem::SetWriteRoot(previous.CStr()); }
    test::TempFolder folder;
    String previous;
};

// The same log in two spellings: the program is given the backslash, while the tests write the
// file on disk with a slash.
constexpr const char* kLogName = "DesyncLogs\\Desync_7_1_10_0_03152011_204501.log";
constexpr const char* kLogPath = "DesyncLogs/Desync_7_1_10_0_03152011_204501.log";

// The defaults match the local server: the user and password it is started with, and no TLS. Tests
// change single fields from there.
DesyncUploadSettings Settings(int32_t port, const char* password = "secret") {
    DesyncUploadSettings settings;
    settings.enabled = true;
    settings.port = port;
    settings.user = "reporter";
    settings.password = password;
    settings.host = "127.0.0.1";
    settings.requireTls = false;
    return settings;
}

// Gives exactly 102400 bytes, the last line being cut off. The multiplication varies the numbers
// from line to line but gives the same text on each run.
std::string LargeLog() {
    std::string text;
    for (int i = 0; text.size() < 100 * 1024; ++i)
        text += "Entity::Create " + std::to_string(i * 7919 % 100003) + " CoTransform\n";
    return text.substr(0, 100 * 1024);
}

TEST(DesyncUploadConcurrency, TheLogArrivesCompressedUnderItsNameAndTheCopyGoes) {
    LocalFtpServer server("reporter", "secret");
    ASSERT_GT(server.port, 0) << "the local FTP server (python3-pyftpdlib) did not start";
    LogRoot logs;
    const std::string text = LargeLog();
    logs.folder.Write(kLogPath, text);
    test::TraceCapture capture;
    DesyncUploadSettings settings = Settings(server.port);
    Thread* thread = StartDesyncUpload(settings, String(kLogName));
    ASSERT_NE(thread, nullptr);
    // The thread sends its own copy.
    settings.host = "192.0.2.1";
    settings.password = "changed";
    EXPECT_EQ(thread->WaitForExit(60000), kDesyncUpload_Sent);
    // The thread returned by StartDesyncUpload belongs to the caller, who deletes it after it has
    // ended.
    delete thread;
    const std::string packed = server.root.Read("Desync_7_1_10_0_03152011_204501.log");
    // compressBound is zlib's upper limit for the packed size of a text this long. The next check,
    // below a quarter, shows that the log was really packed.
    EXPECT_LE(packed.size(), compressBound(uLong(text.size())));
    EXPECT_LT(packed.size(), text.size() / 4);
    EXPECT_EQ(Inflate(packed, text.size()), text);
    // After a successful upload the compressed copy is removed from the write root.
    EXPECT_FALSE(FileExists(kRootWrite, DesyncUploadFileName(String(kLogName)).CStr()));
}

// A refused transfer is reported, leaves the compressed copy, and no line
// names the password.
TEST(DesyncUploadConcurrency, AFailedTransferIsReportedWithoutTheCredentials) {
    LocalFtpServer server("reporter", "secret");
    ASSERT_GT(server.port, 0) << "the local FTP server (python3-pyftpdlib) did not start";
    struct Case {
        const char* name;
        DesyncUploadSettings settings;
    };
    DesyncUploadSettings tls = Settings(server.port);
    tls.requireTls = true;  // the local server has no TLS
    const Case cases[] = {{"wrong password", Settings(server.port, "wrong-pw")}, {"TLS required", tls}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so the copy left by the first cannot satisfy the check for
        // the second.
        LogRoot logs;
        logs.folder.Write(kLogPath, "Desync in tick 60!\n");
        test::TraceCapture capture;
        Thread* thread = StartDesyncUpload(c.settings, String(kLogName));
        ASSERT_NE(thread, nullptr);
        EXPECT_EQ(thread->WaitForExit(60000), kDesyncUpload_Transfer);
        delete thread;
        EXPECT_TRUE(capture.Contains("Desync upload of"));
        EXPECT_FALSE(capture.Contains(c.settings.password.CStr()));
        EXPECT_FALSE(capture.Contains("secret"));
        // A failed transfer keeps the compressed copy, the opposite of a successful one, and
        // nothing may have arrived on the server.
        EXPECT_TRUE(FileExists(kRootWrite, DesyncUploadFileName(String(kLogName)).CStr()));
        EXPECT_EQ(server.root.Read("Desync_7_1_10_0_03152011_204501.log"), "");
    }
}

TEST(DesyncUpload, AMissingOrEmptyLogIsNotSent) {
    LogRoot logs;
    test::TraceCapture capture;
    // No server is started here, as the upload ends at the log itself. A missing file and an empty
    // one give the same result and one error each, hence the two errors counted below.
    EXPECT_EQ(RunDesyncUpload(Settings(1), String(kLogName)), kDesyncUpload_NoLog);
    logs.folder.Write(kLogPath, "");
    EXPECT_EQ(RunDesyncUpload(Settings(1), String(kLogName)), kDesyncUpload_NoLog);
    EXPECT_FALSE(FileExists(kRootWrite, DesyncUploadFileName(String(kLogName)).CStr()));
    EXPECT_EQ(capture.ErrorCount(), 2);
}

// The host goes into the URL as it stands, so one that would change the URL
// ends the upload before anything is read, and is not echoed.
TEST(DesyncUpload, AHostThatIsNoHostNameSendsNothing) {
    LogRoot logs;
    logs.folder.Write(kLogPath, "Desync in tick 60!\n");
    // The first four would each make the URL mean more than a host: a login, a path, a blank with
    // further text, and a port.
    for (const char* host : {"user:pw@127.0.0.1", "127.0.0.1/other", "127.0.0.1 -x", "127.0.0.1:21", ""}) {
        SCOPED_TRACE(host);
        DesyncUploadSettings settings = Settings(1);
        settings.host = host;
        test::TraceCapture capture;
        EXPECT_EQ(RunDesyncUpload(settings, String(kLogName)), kDesyncUpload_BadHost);
        EXPECT_TRUE(capture.Contains("no host name or address"));
        EXPECT_TRUE(host[0] == 0 || !capture.Contains(host));
        EXPECT_FALSE(FileExists(kRootWrite, DesyncUploadFileName(String(kLogName)).CStr()));
    }
}

// A desync whose log could not be written has nothing to send.
TEST(DesyncUpload, NoThreadStartsWithoutALog) {
    test::TempFolder folder;
    folder.Write("file", "x");
    const String previous = FileSystem::SetWriteRoot((folder / "file").c_str());  // no folder can be made in it
    test::TraceCapture capture;
    {
        // The inner scope ends the gateway, and the SyncManager with it, before the write root is
        // put back.
        DeterministicGateway gateway(nullptr);
        SyncManager& sync = gateway.Sync();
        sync.Upload() = Settings(1);
        // Players 0 and 1 report 5 and 6 for the same tick, 30, and this difference is the desync.
        // It counts as handled even though no log could be written.
        sync.RecordChecksum(0, 30, 5);
        sync.RecordChecksum(1, 30, 6);
        EXPECT_TRUE(sync.IsDesyncHandled());
        EXPECT_EQ(sync.UploadThread(), nullptr);
    }
    FileSystem::SetWriteRoot(previous.CStr());
    EXPECT_TRUE(capture.Contains("could not be opened"));
}

// The first desync uploads its log when the player agreed, and only then.
TEST(DesyncUploadConcurrency, ADesyncUploadsItsLogOnlyWithConsent) {
    LocalFtpServer server("reporter", "secret");
    ASSERT_GT(server.port, 0) << "the local FTP server (python3-pyftpdlib) did not start";
    // The refusing pass comes first, while the server's folder is still empty. Each pass has its
    // own gateway, because the upload belongs to the first desync a manager sees.
    for (const bool consent : {false, true}) {
        SCOPED_TRACE(consent);
        LogRoot logs;
        test::TraceCapture capture;
        DeterministicGateway gateway(nullptr);
        SyncManager& sync = gateway.Sync();
        sync.Upload() = Settings(server.port);
        sync.Upload().enabled = consent;
        sync.RecordChecksum(0, 30, 5);
        sync.RecordChecksum(1, 30, 6);
        ASSERT_TRUE(sync.IsDesyncHandled());
        ASSERT_FALSE(sync.LogName().IsEmpty());
        String remote;
        // Keeps the file name without its folder, which is the name the log has on the server.
        SplitPath(sync.LogName().CStr(), nullptr, &remote);
        if (!consent) {
            EXPECT_EQ(sync.UploadThread(), nullptr);
            EXPECT_FALSE(FileExists(kRootWrite, DesyncUploadFileName(sync.LogName()).CStr()));
            EXPECT_EQ(server.root.Read(remote.CStr()), "");
            continue;
        }
        ASSERT_NE(sync.UploadThread(), nullptr);
        // This thread is reached through the SyncManager and is not deleted here, unlike one from
        // StartDesyncUpload.
        EXPECT_EQ(sync.UploadThread()->WaitForExit(60000), kDesyncUpload_Sent);
        // "DesyncLogs" has ten characters, so index 10 is the backslash, replaced to read the file
        // from disk.
        const std::string log = logs.folder.Read(std::string(sync.LogName().CStr()).replace(10, 1, "/"));
        ASSERT_NE(log.find("Desync in tick 30!"), std::string::npos) << log;
        EXPECT_EQ(Inflate(server.root.Read(remote.CStr()), log.size()), log);
    }
}

}  // namespace
}  // namespace Yx
