#include "VipsSupport.h"

#include <mutex>

namespace quorvant {

namespace {

std::mutex g_warningsMutex;
std::string g_warnings;

// Messages of several lines become one: lines joined by "; ", repeats dropped.
std::string OneLine(const std::string& text)
{
    std::string line, piece;
    auto flush = [&] {
        while (!piece.empty() && (piece.back() == ' ' || piece.back() == '.'))
            piece.pop_back();
        if (!piece.empty() && line.find(piece) == std::string::npos)
            line += (line.empty() ? "" : "; ") + piece;
        piece.clear();
    };
    for (char c : text) {
        if (c == '\n' || c == '\r')
            flush();
        else
            piece += c;
    }
    flush();
    return line;
}

void KeepWarning(const gchar*, GLogLevelFlags, const gchar* message, gpointer)
{
    const std::lock_guard<std::mutex> lock(g_warningsMutex);
    if (message && g_warnings.size() < 4096)
        g_warnings += std::string(g_warnings.empty() ? "" : "\n") + message;
}

} // namespace

bool StartVips(std::string& why)
{
    static const bool started = [] {
        if (VIPS_INIT("quorvant") != 0)
            return false;
        // Loaders libvips marks as not meant for untrusted files (ImageMagick,
        // PDF, SVG, FITS, its own formats, ...) are blocked. JPEG XL is let
        // back in: libjxl is the format's reference decoder, fuzzed upstream,
        // and libvips' wrapper only hands it the file. Its encoder is marked
        // with it; it only ever sees our own pixels.
        vips_block_untrusted_set(TRUE);
        vips_operation_block_set("VipsForeignLoadJxl", FALSE);
        vips_operation_block_set("VipsForeignSaveJxl", FALSE);
        // Each picture is decoded once: cached operations would only hold
        // memory.
        vips_cache_set_max(0);
        g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE), &KeepWarning,
                          nullptr);
        return true;
    }();
    if (!started)
        why = "the picture library libvips could not start: " + TakeVipsError();
    return started;
}

std::string TakeVipsError()
{
    std::string text = OneLine(vips_error_buffer());
    vips_error_clear();
    return text;
}

std::string TakeVipsWarnings()
{
    const std::lock_guard<std::mutex> lock(g_warningsMutex);
    std::string text = OneLine(g_warnings);
    g_warnings.clear();
    return text;
}

} // namespace quorvant
