#include "PngDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

namespace quorvant {

namespace {

// Bands of 256 KB: big enough that the dictionary priming and the flush
// marker of each cost nothing measurable, small enough that a 1080p picture
// (6 MB of rows) keeps every thread busy.
constexpr std::size_t kBandBytes = 256 * 1024;
constexpr std::size_t kWindow = 32 * 1024;
// The most scratch kept between pictures, per buffer.
constexpr std::size_t kKeptBytes = 32u << 20;

// The filtered rows and the stream of one encode. They are kept between
// pictures, so that an encoder writing picture after picture does not ask
// the system for fresh pages each time, in a pool rather than in
// thread_local buffers: a shared library whose thread-local objects have
// destructors stays loaded until every thread that used them has ended, and
// libQuorvantPictures.so would keep the engine library loaded with it.
struct Scratch {
    std::vector<unsigned char> filtered, stream;
};

std::mutex g_scratchMutex;
std::vector<std::unique_ptr<Scratch>> g_scratch;

// A scratch from the pool for the lease's length (a new one when all are in
// use), given back trimmed to kKeptBytes a buffer.
class ScratchLease {
public:
    ScratchLease()
    {
        {
            const std::lock_guard<std::mutex> lock(g_scratchMutex);
            if (!g_scratch.empty()) {
                scratch_ = std::move(g_scratch.back());
                g_scratch.pop_back();
            }
        }
        if (!scratch_)
            scratch_ = std::make_unique<Scratch>();
    }
    ~ScratchLease()
    {
        for (std::vector<unsigned char>* kept : {&scratch_->filtered, &scratch_->stream})
            if (kept->size() > kKeptBytes)
                *kept = std::vector<unsigned char>();
        try {
            const std::lock_guard<std::mutex> lock(g_scratchMutex);
            g_scratch.push_back(std::move(scratch_));
        } catch (...) {
            // Without room in the pool the scratch simply goes.
        }
    }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;

    Scratch& operator*() { return *scratch_; }

private:
    std::unique_ptr<Scratch> scratch_;
};
// IDAT chunks of at most 1 MB.
constexpr std::size_t kChunkBytes = 1 << 20;

struct Band {
    std::size_t start = 0, size = 0;
    std::size_t at = 0, room = 0, length = 0; // its place in the output and what it filled
    uLong adler = 1;
    bool done = false;
};

bool DeflateBand(const unsigned char* data, Band& band, bool last, int level, unsigned char* out)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    bool ok = true;
    if (band.start > 0) {
        const std::size_t window = std::min(kWindow, band.start);
        ok = deflateSetDictionary(&z, data + band.start - window, static_cast<uInt>(window)) == Z_OK;
    }
    if (ok) {
        z.next_in = const_cast<unsigned char*>(data + band.start);
        z.avail_in = static_cast<uInt>(band.size);
        z.next_out = out + band.at;
        z.avail_out = static_cast<uInt>(band.room);
        // A band ends on a byte boundary (an empty stored block) without
        // closing the stream; the last one closes it.
        const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        ok = (last ? result == Z_STREAM_END : result == Z_OK) && z.avail_in == 0 && z.avail_out > 0;
        band.length = z.total_out;
    }
    deflateEnd(&z);
    band.adler = adler32(1L, data + band.start, static_cast<uInt>(band.size));
    return ok;
}

// The most a band of size bytes deflates to, with room for the flush marker.
std::size_t BandRoom(std::size_t size, int level)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return size + size / 8 + 1024;
    const std::size_t bound = deflateBound(&z, static_cast<uLong>(size));
    deflateEnd(&z);
    return bound + 16;
}

// Deflates data into out[0, length) as one zlib stream; out keeps its
// capacity from call to call, so that a thread encoding picture after picture
// does not ask the system for fresh pages each time.
bool Deflate(const unsigned char* data, std::size_t size, int level, int threads, std::vector<unsigned char>& out,
             std::size_t& length, std::string& why)
{
    why.clear();
    length = 0;
    std::vector<Band> bands;
    std::size_t room = 2;
    try {
        for (std::size_t start = 0; start < size || bands.empty(); start += kBandBytes) {
            Band band;
            band.start = start;
            band.size = std::min(kBandBytes, size - start);
            band.at = room;
            band.room = BandRoom(band.size, level);
            room += band.room;
            bands.push_back(band);
            if (size == 0)
                break;
        }
        if (out.size() < room + 4)
            out.resize(room + 4);
    } catch (const std::bad_alloc&) {
        why = "out of memory";
        return false;
    }
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < bands.size(); i = next++)
            bands[i].done = DeflateBand(data, bands[i], i + 1 == bands.size(), level, out.data());
    };
    const std::size_t helpers = std::min<std::size_t>(bands.size(), static_cast<std::size_t>(std::max(1, threads))) - 1;
    std::vector<std::thread> pool;
    try {
        for (std::size_t i = 0; i < helpers; ++i)
            pool.emplace_back(work);
    } catch (const std::exception&) {
        // Fewer threads than asked: the ones started and this one do it all.
    }
    work();
    for (std::thread& thread : pool)
        thread.join();

    // CMF: deflate with a 32 KB window; FLG: the level class, with the check
    // bits that make the pair a multiple of 31.
    out[0] = 0x78;
    out[1] = level <= 1 ? 0x01 : level <= 5 ? 0x5E : level == 6 ? 0x9C : 0xDA;
    uLong adler = 1;
    length = 2;
    for (const Band& band : bands) {
        if (!band.done) {
            why = "zlib could not deflate the pixel data";
            return false;
        }
        adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.size));
        // The bands close up behind each other.
        std::memmove(out.data() + length, out.data() + band.at, band.length);
        length += band.length;
    }
    for (int shift : {24, 16, 8, 0})
        out[length++] = static_cast<unsigned char>(adler >> shift);
    return true;
}

std::uint32_t Be32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

void PutBe32(std::vector<unsigned char>& out, std::uint32_t v)
{
    for (int shift : {24, 16, 8, 0})
        out.push_back(static_cast<unsigned char>(v >> shift));
}

void PutChunk(std::vector<unsigned char>& out, const char* type, const unsigned char* data, std::size_t size)
{
    PutBe32(out, static_cast<std::uint32_t>(size));
    const std::size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    PutBe32(out, static_cast<std::uint32_t>(crc32(0L, out.data() + at, static_cast<uInt>(size + 4))));
}

// The uncompressed pixel data of a PNG's IDAT chunks, given by their places
// in the file (zlib level 0 keeps it in stored blocks, so this is little more
// than a copy).
bool Inflate(const std::vector<unsigned char>& png, const std::vector<std::pair<std::size_t, std::size_t>>& chunks,
             std::vector<unsigned char>& out, std::size_t expected)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    if (out.size() < expected)
        out.resize(expected);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(expected);
    int result = Z_OK;
    for (const auto& [at, length] : chunks) {
        z.next_in = const_cast<unsigned char*>(png.data() + at);
        z.avail_in = static_cast<uInt>(length);
        result = inflate(&z, Z_NO_FLUSH);
        if (result != Z_OK)
            break;
    }
    const bool ok = result == Z_STREAM_END && z.total_out == expected;
    inflateEnd(&z);
    return ok;
}

} // namespace

bool DeflateInBands(const unsigned char* data, std::size_t size, int level, int threads,
                    std::vector<unsigned char>& stream, std::string& why)
{
    std::size_t length = 0;
    stream.clear();
    if (!Deflate(data, size, level, threads, stream, length, why))
        return false;
    stream.resize(length);
    return true;
}

bool CompressPngPixels(std::vector<unsigned char>& png, int level, int threads, std::string& why)
{
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 8 + 25 || std::memcmp(png.data(), kSignature, 8) != 0 ||
        std::memcmp(png.data() + 12, "IHDR", 4) != 0) {
        why = "not a PNG file";
        return false;
    }
    const unsigned char* ihdr = png.data() + 16;
    const std::uint64_t width = Be32(ihdr), height = Be32(ihdr + 4);
    const unsigned depth = ihdr[8], colourType = ihdr[9], interlace = ihdr[12];
    const unsigned samples = colourType == 0 ? 1 : colourType == 2 ? 3 : colourType == 3 ? 1 : colourType == 4 ? 2 : 4;
    if (interlace != 0 || (depth != 8 && depth != 16 && colourType != 3) || width == 0 || height == 0) {
        why = "an interlaced or packed PNG";
        return false;
    }
    // The filtered rows: a filter byte and the row's samples each.
    const std::uint64_t rows = height * (1 + (width * samples * depth + 7) / 8);

    try {
        // The rows and the stream are kept for the next picture, up to the
        // size of a 4K picture's; bigger ones are given back.
        ScratchLease lease;
        std::vector<unsigned char>& filtered = (*lease).filtered;
        std::vector<unsigned char>& stream = (*lease).stream;
        std::vector<std::pair<std::size_t, std::size_t>> chunks;
        std::vector<unsigned char> head, tail;
        bool afterData = false;
        std::size_t at = 8;
        while (at + 12 <= png.size()) {
            const std::size_t length = Be32(&png[at]);
            if (at + 12 + length > png.size()) {
                why = "a PNG chunk runs past the end of the file";
                return false;
            }
            const bool data = std::memcmp(&png[at + 4], "IDAT", 4) == 0;
            if (data && afterData) {
                why = "the PNG's pixel data is split";
                return false;
            }
            if (data) {
                chunks.emplace_back(at + 8, length);
            } else {
                afterData = afterData || !chunks.empty();
                std::vector<unsigned char>& part = chunks.empty() ? head : tail;
                part.insert(part.end(), png.begin() + static_cast<std::ptrdiff_t>(at),
                            png.begin() + static_cast<std::ptrdiff_t>(at + 12 + length));
            }
            at += 12 + length;
        }
        if (chunks.empty() || rows > (std::uint64_t{1} << 40) || !Inflate(png, chunks, filtered, rows)) {
            why = "the PNG's pixel data does not inflate to its rows";
            return false;
        }
        std::size_t length = 0;
        if (!Deflate(filtered.data(), rows, level, threads, stream, length, why))
            return false;
        std::vector<unsigned char> out;
        out.reserve(8 + head.size() + length + 12 * (length / kChunkBytes + 1) + tail.size());
        out.insert(out.end(), png.begin(), png.begin() + 8);
        out.insert(out.end(), head.begin(), head.end());
        for (std::size_t from = 0; from < length; from += kChunkBytes)
            PutChunk(out, "IDAT", stream.data() + from, std::min(kChunkBytes, length - from));
        out.insert(out.end(), tail.begin(), tail.end());
        png.swap(out);
    } catch (const std::bad_alloc&) {
        why = "out of memory";
        return false;
    }
    return true;
}

} // namespace quorvant
