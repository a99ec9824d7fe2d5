#include "Studio.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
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
#include "StudioEngineOutput.h"
#include "StudioFolder.h"
#include "StudioEngines.h"
#include "StudioOptions.h"
#include "StudioPages.h"
#include "StudioServer.h"
#include "StudioSession.h"

extern char** environ;

namespace quorvant {

namespace {

void Fail(const std::string& what, const std::string& why)
{
    std::fprintf(stderr, "quorvant studio: %s: %s\n", what.c_str(), why.c_str());
}

bool Readable(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

std::string WhyNotReadable(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    return "permission denied";
}

std::string BundledSample()
{
    const std::string dir = ExecutableDir();
    for (const std::string& candidate :
         {dir + "/../samples/coffee.png", dir + "/../" QUORVANT_INSTALL_DATADIR "/quorvant/coffee.png"})
        if (Readable(candidate))
            return candidate;
    return dir + "/../samples/coffee.png";
}

// Starts the default browser on the address, detached, its output discarded.
void OpenBrowser(const std::string& url)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Nothing else of the studio's (its listening socket, the engine's pipe)
    // goes to the browser, which may outlive the studio.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    char program[] = "xdg-open";
    std::string address = url;
    char* args[] = {program, address.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program, &actions, &attr, args, environ) == 0)
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    else
        std::fprintf(stderr, "quorvant studio: cannot start xdg-open; open the address above yourself\n");
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
}

} // namespace

int RunStudio(int argc, char** argv)
{
    StudioOptions o;
    std::string error;
    if (!ParseStudioOptions(argc, argv, o, error)) {
        std::fprintf(stderr, "quorvant studio: %s\nTry 'quorvant studio --help' for more information.\n",
                     error.c_str());
        return 2;
    }
    if (o.help) {
        std::fputs(StudioUsageText(), stdout);
        return 0;
    }
    const std::string photo = o.photo.empty() ? BundledSample() : o.photo;
    if (!Readable(photo)) {
        Fail(photo, "cannot read the photo: " + WhyNotReadable(photo));
        return 1;
    }
    if (!o.look.empty() && !Readable(o.look)) {
        Fail(o.look, "cannot read the look file: " + WhyNotReadable(o.look));
        return 1;
    }

    // Signals are taken by one thread of their own, so that Ctrl-C stops the
    // server and the temporary folder is removed on the way out. Threads made
    // from here on inherit the blocked set.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1})
        sigaddset(&stopSignals, s);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    // Folders that studios killed earlier left behind hold the user's photos.
    RemoveStaleStudioFolders(TemporaryRoot());
    StudioFolder privateFolder;
    if (!privateFolder.Create(error)) {
        Fail("temporary folder", error);
        return 1;
    }
    const std::string folder = privateFolder.Path();
    int status = 0;
    {
        EngineOutput output;
        EngineApi api;
        if (!output.Start(o.verbose, error)) {
            Fail("engine output", error);
            status = 1;
        }
        // The library, then an engine for each page and one for full-size pictures.
        StudioEngines engines;
        bool loaded = false;
        if (status == 0)
            output.Capture([&] { loaded = api.Load(error) && engines.Bind(api, error); });
        if (status == 0 && !loaded) {
            Fail("libQuorvantEngine.so", error);
            status = 1;
        }
        StudioShared shared{engines, output, o.previewMegapixels, nullptr, {}};
        if (status == 0) {
            output.Capture([&] { shared.fullEngine = engines.Create(error); });
            if (!shared.fullEngine) {
                Fail("engine", error);
                status = 1;
            }
        }
        auto pages = std::make_unique<StudioPages>(shared, folder, photo, o.look);
        const std::string token = MakeAccessToken();
        if (status == 0 && token.empty()) {
            Fail("/dev/urandom", "cannot read random bytes for the access token");
            status = 1;
        }
        if (status == 0 && !pages->Start(error)) {
            Fail("start", error);
            status = 1;
        }
        StudioServer server(*pages, token);
        if (status == 0 && !server.Bind(o.port, error)) {
            Fail("server", error);
            status = 1;
        }
        if (status == 0) {
            const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/?token=" + token;
            std::FILE* console = output.Console();
            std::fprintf(console, "Quorvant Studio at %s\n(Ctrl-C to stop)\n", url.c_str());
            std::fflush(console);
            const char* display = std::getenv("DISPLAY");
            const char* wayland = std::getenv("WAYLAND_DISPLAY");
            if (o.open && ((display && *display) || (wayland && *wayland)))
                OpenBrowser(url);

            std::atomic<bool> served{false};
            std::thread watcher([&] {
                int signal = 0;
                sigwait(&stopSignals, &signal);
                if (served.load())
                    return;
                // Stop only once the server listens, or the stop would be lost.
                for (int i = 0; i < 500 && !server.Running() && !served.load(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                server.Stop();
                // A request may be deep in the engine or a decoder, which
                // cannot be interrupted: the studio ends within a second
                // anyway, its folder removed, and the work is abandoned.
                for (int i = 0; i < 80 && !served.load(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (served.load())
                    return;
                privateFolder.Remove();
                std::fprintf(console, "Quorvant Studio stopped (the work in progress was abandoned)\n");
                std::fflush(console);
                std::_Exit(0);
            });
            if (!server.Run()) {
                Fail("server", "stopped serving on 127.0.0.1:" + std::to_string(server.Port()));
                status = 1;
            }
            served = true;
            pthread_kill(watcher.native_handle(), SIGUSR1);
            watcher.join();
            std::fprintf(console, "Quorvant Studio stopped\n");
            std::fflush(console);
        }
        // Every engine goes before the library does.
        pages.reset();
        if (shared.fullEngine)
            output.Capture([&] { engines.Destroy(shared.fullEngine); });
        api.Unload();
        output.Stop();
    }
    privateFolder.Remove();
    return status;
}

} // namespace quorvant
