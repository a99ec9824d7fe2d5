// libFuzzer target: the studio's server, fed one connection's bytes a run.
// A real studio serves the sample on 127.0.0.1 with its own engines; each
// input is sent as is (with @TOKEN@ and @PORT@ replaced by the studio's token
// and port, so that requests get past the token and Host checks to the
// routes: uploads of photos and looks, changes, images), the connection is
// closed for writing and the answer read to its end (at most 8 s). After
// every input the studio must still answer a plain request.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "EngineApi.h"
#include "StudioAssets.h"
#include "StudioEngineOutput.h"
#include "StudioEngines.h"
#include "StudioPages.h"
#include "StudioServer.h"
#include "StudioSession.h"

namespace quorvant {
// The page's files are not part of this program: the page route answers that
// they are missing.
const EmbeddedFile kEmbeddedFiles[] = {{nullptr, nullptr, 0}};
} // namespace quorvant

namespace {

using namespace quorvant;

std::FILE* g_report = stderr;
int g_port = 0;
std::string g_token;

[[noreturn]] void Broken(const std::string& what)
{
    std::fprintf(g_report, "fuzz_upload_file: the studio broke its promise: %s\n", what.c_str());
    std::fflush(g_report);
    std::abort();
}

// libFuzzer's timer (SIGALRM, for -timeout) interrupts a connect that waits
// while the studio's workers are all busy and its backlog is full; the
// connection goes on being made, so it is awaited here. True once connected
// within waitMs, else false with errno set.
bool ConnectedAfterSignal(int fd, int waitMs)
{
    if (errno != EINTR)
        return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            errno = ETIMEDOUT;
            return false;
        }
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return false;
        if (ready == 0)
            continue;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return false;
        errno = error;
        return error == 0;
    }
}

// Sends bytes on a new connection, closes it for writing and reads the answer
// until the server closes (at most its deadlines and a margin); the answer.
std::string Exchange(const std::string& bytes, int waitMs)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(g_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0)
        Broken(std::string("cannot make a socket: ") + std::strerror(errno));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && !ConnectedAfterSignal(fd, waitMs))
        Broken(std::string("cannot connect: ") + std::strerror(errno));
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the server may close a refused request before all is sent
        done += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0)
            break;
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

std::string Fill(std::string text)
{
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"@TOKEN@", g_token},
                                     std::pair<std::string, std::string>{"@PORT@", std::to_string(g_port)}})
        for (std::size_t at; (at = text.find(key)) != std::string::npos;)
            text.replace(at, key.size(), value);
    return text;
}

// The studio, for the program's life.
struct Studio {
    EngineApi api;
    EngineOutput output;
    StudioEngines engines;
    std::unique_ptr<StudioShared> shared;
    std::unique_ptr<StudioPages> pages;
    std::unique_ptr<StudioServer> server;
    std::thread thread;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const int saved = ::dup(2);
    if (std::FILE* report = saved >= 0 ? ::fdopen(saved, "w") : nullptr)
        g_report = report;
    // Kept for the whole run and never taken down: the server's thread serves
    // until the process ends. Its folder goes at exit.
    static Studio& studio = *new Studio;
    std::string why;
    if (!studio.api.Load(why) || !studio.engines.Bind(studio.api, why)) {
        std::fprintf(g_report, "fuzz_upload_file: libQuorvantEngine.so: %s\n", why.c_str());
        std::exit(1);
    }
    studio.shared.reset(new StudioShared{studio.engines, studio.output, 1.5, nullptr, {}});
    studio.shared->fullEngine = studio.engines.Create(why);
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvfuzz-studio-XXXXXX";
    if (!studio.shared->fullEngine || !::mkdtemp(folder.data())) {
        std::fprintf(g_report, "fuzz_upload_file: cannot make an engine or a folder under TMPDIR\n");
        std::exit(1);
    }
    static std::string made;
    made = folder;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(made, ignored);
    });
    studio.pages = std::make_unique<StudioPages>(*studio.shared, folder, QUORVANT_SOURCE_DIR "/samples/coffee.png", "");
    g_token = MakeAccessToken();
    if (!studio.pages->Start(why)) {
        std::fprintf(g_report, "fuzz_upload_file: the studio did not start: %s\n", why.c_str());
        std::exit(1);
    }
    studio.server = std::make_unique<StudioServer>(*studio.pages, g_token);
    if (!studio.server->Bind(0, why)) {
        std::fprintf(g_report, "fuzz_upload_file: %s\n", why.c_str());
        std::exit(1);
    }
    g_port = studio.server->Port();
    studio.thread = std::thread([] { studio.server->Run(); });
    studio.thread.detach();
    for (int i = 0; i < 500 && !studio.server->Running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Exchange(Fill(std::string(reinterpret_cast<const char*>(data), size)), 8000);
    const std::string state = Exchange(Fill("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\n"
                                            "X-Quorvant-Token: @TOKEN@\r\nConnection: close\r\n\r\n"),
                                       8000);
    if (state.compare(0, 12, "HTTP/1.1 200") != 0)
        Broken("after an input, a plain request got: " + state.substr(0, 120));
    return 0;
}
