#include "platform/SystemClipboard.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/ParallelFor.h"

extern char** environ;

namespace Quorvant {

namespace {

struct ClipboardState {
    bool open = false;
    std::unique_ptr<Bitmap> content;
};

ClipboardState& State()
{
    static ClipboardState state;
    return state;
}

// ---- PNG encoding: stored (uncompressed) deflate blocks, no library needed.

std::uint32_t Crc32(const unsigned char* data, std::size_t size, std::uint32_t crc = 0)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

void PutBigEndian(std::vector<unsigned char>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(v >> shift));
}

void PutChunk(std::vector<unsigned char>& out, const char type[4], const std::vector<unsigned char>& data)
{
    PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBigEndian(out, Crc32(&out[start], out.size() - start));
}

// ---- Desktop hand-over.

// The full path of an executable named tool in one of the PATH folders.
std::string FindOnPath(const char* tool)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return {};
    std::string folders = path;
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        // An empty entry means the current folder.
        std::string candidate = (end > start ? folders.substr(start, end - start) : std::string(".")) + "/" + tool;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

bool HasValue(const char* variable)
{
    const char* v = std::getenv(variable);
    return v && *v;
}

// Runs the tool with fixed arguments and the picture on its standard input.
// True when it took the picture (exit status 0); otherwise errno tells why.
bool RunClipboardTool(const std::string& tool, char* const argv[], const std::vector<unsigned char>& png)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    // The tool may stay behind to serve the selection: it must not hold on to
    // our output streams.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, tool.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        errno = spawned;
        return false;
    }

    int sendError = 0;
    for (std::size_t sent = 0; sent < png.size();) {
        const ssize_t n = ::send(ends[0], png.data() + sent, png.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            sendError = errno;
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    ::close(ends[0]);

    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        errno = EIO;
        return false;
    }
    if (sendError) {
        errno = sendError;
        return false;
    }
    return true;
}

// Hands the bitmap to the desktop clipboard when there is one to reach.
bool HandToDesktop(const Bitmap& bitmap)
{
    std::string tool;
    if (HasValue("WAYLAND_DISPLAY") && !(tool = FindOnPath("wl-copy")).empty()) {
        char type[] = "--type", mime[] = "image/png";
        char* argv[] = {tool.data(), type, mime, nullptr};
        return RunClipboardTool(tool, argv, EncodeBitmapPng(bitmap));
    }
    if (HasValue("DISPLAY") && !(tool = FindOnPath("xclip")).empty()) {
        char selection[] = "-selection", clipboard[] = "clipboard", target[] = "-t", mime[] = "image/png",
             input[] = "-i";
        char* argv[] = {tool.data(), selection, clipboard, target, mime, input, nullptr};
        return RunClipboardTool(tool, argv, EncodeBitmapPng(bitmap));
    }
    return true; // no desktop: the process's own clipboard is all there is
}

} // namespace

std::vector<unsigned char> EncodeBitmapPng(const Bitmap& bitmap)
{
    const BitmapRecord& r = bitmap.record;
    const std::uint32_t width = static_cast<std::uint32_t>(r.bmWidth);
    const std::uint32_t height = static_cast<std::uint32_t>(r.bmHeight);

    // Filter type 0 and red, green, blue for every row.
    const std::size_t rawRow = 1 + 3 * static_cast<std::size_t>(width);
    std::vector<unsigned char> raw(rawRow * height);
    ParallelRows(height, [&](std::int64_t y) {
        unsigned char* out = raw.data() + static_cast<std::size_t>(y) * rawRow;
        const unsigned char* row = bitmap.pixels.data() + static_cast<std::size_t>(y) * r.bmWidthBytes;
        *out++ = 0;
        for (std::uint32_t x = 0; x < width; ++x) {
            *out++ = row[4 * x + 2];
            *out++ = row[4 * x + 1];
            *out++ = row[4 * x + 0];
        }
    });

    std::vector<unsigned char> zlib = {0x78, 0x01};
    std::size_t offset = 0;
    do {
        const std::size_t length = std::min<std::size_t>(raw.size() - offset, 65535);
        zlib.push_back(offset + length == raw.size() ? 1 : 0);
        zlib.push_back(length & 0xff);
        zlib.push_back((length >> 8) & 0xff);
        zlib.push_back(~length & 0xff);
        zlib.push_back((~length >> 8) & 0xff);
        zlib.insert(zlib.end(), raw.begin() + offset, raw.begin() + offset + length);
        offset += length;
    } while (offset < raw.size());
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    PutBigEndian(zlib, (b << 16) | a);

    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<unsigned char> header;
    PutBigEndian(header, width);
    PutBigEndian(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, truecolour, deflate, no filter choice, no interlace
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", zlib);
    PutChunk(png, "IEND", {});
    return png;
}

BitmapHandle CreateBitmapIndirect(const BitmapRecord& record)
{
    if (record.bmPlanes != 1 || record.bmBitsPixel != 32 || record.bmWidth <= 0 || record.bmHeight <= 0 ||
        record.bmWidthBytes / 4 < record.bmWidth || !record.bmBits) {
        errno = EINVAL;
        return nullptr;
    }
    try {
        auto bitmap = std::make_unique<Bitmap>();
        bitmap->record = record;
        const std::size_t bytes = static_cast<std::size_t>(record.bmWidthBytes) * record.bmHeight;
        const unsigned char* bits = static_cast<const unsigned char*>(record.bmBits);
        bitmap->pixels.assign(bits, bits + bytes);
        bitmap->record.bmBits = bitmap->pixels.data();
        return bitmap.release();
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return nullptr;
    }
}

void DeleteBitmap(BitmapHandle bitmap) { delete bitmap; }

bool OpenClipboard()
{
    ClipboardState& s = State();
    if (s.open) {
        errno = EBUSY;
        return false;
    }
    s.open = true;
    return true;
}

bool EmptyClipboard()
{
    ClipboardState& s = State();
    if (!s.open) {
        errno = EPERM;
        return false;
    }
    s.content.reset();
    return true;
}

bool SetClipboardBitmap(BitmapHandle bitmap)
{
    ClipboardState& s = State();
    if (!s.open) {
        errno = EPERM;
        return false;
    }
    if (!bitmap) {
        errno = EINVAL;
        return false;
    }
    if (!HandToDesktop(*bitmap))
        return false;
    s.content.reset(bitmap);
    return true;
}

bool CloseClipboard()
{
    ClipboardState& s = State();
    if (!s.open) {
        errno = EPERM;
        return false;
    }
    s.open = false;
    return true;
}

bool ReadClipboardBitmap(Bitmap& out)
{
    const ClipboardState& s = State();
    if (!s.content)
        return false;
    out.record = s.content->record;
    out.pixels = s.content->pixels;
    out.record.bmBits = out.pixels.data();
    return true;
}

} // namespace Quorvant
