#include "PngDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <thread>

namespace quorvant {

namespace {

// Bands of 256 KB: big enough that the dictionary priming and the flush
// marker of each cost nothing measurable, small enough that a 1080p picture
// (6 MB of rows) keeps every thread busy.
constexpr std::size_t kBandBytes = 256 * 1024;
constexpr std::size_t kWindow = 32 * 1024;
// IDAT chunks of at most 1 MB.
constexpr std::size_t kChunkBytes = 1 << 20;

struct Band {
    std::size_t start = 0, size = 0;
    std::vector<unsigned char> out;
    uLong adler = 1;
    bool done = false;
};

bool DeflateBand(const unsigned char* data, Band& band, bool last, int level)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    bool ok = true;
    if (band.start > 0) {
        const std::size_t window = std::min(kWindow, band.start);
        ok = deflateSetDictionary(&z, data + band.start - window, static_cast<uInt>(window)) == Z_OK;
    }
    try {
        band.out.resize(deflateBound(&z, static_cast<uLong>(band.size)) + 16);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (ok) {
        z.next_in = const_cast<unsigned char*>(data + band.start);
        z.avail_in = static_cast<uInt>(band.size);
        z.next_out = band.out.data();
        z.avail_out = static_cast<uInt>(band.out.size());
        // A band ends on a byte boundary (an empty stored block) without
        // closing the stream; the last one closes it.
        const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        ok = (last ? result == Z_STREAM_END : result == Z_OK) && z.avail_in == 0 && z.avail_out > 0;
        band.out.resize(z.total_out);
    }
    deflateEnd(&z);
    band.adler = adler32(1L, data + band.start, static_cast<uInt>(band.size));
    return ok;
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

// The uncompressed pixel data of a PNG's IDAT stream (zlib level 0 keeps it
// in stored blocks, so this is little more than a copy).
bool Inflate(const std::vector<unsigned char>& stream, std::vector<unsigned char>& out, std::size_t expected)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    out.resize(expected);
    z.next_in = const_cast<unsigned char*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_FINISH);
    const bool ok = result == Z_STREAM_END && z.total_out == expected;
    inflateEnd(&z);
    return ok;
}

} // namespace

bool DeflateInBands(const unsigned char* data, std::size_t size, int level, int threads,
                    std::vector<unsigned char>& stream, std::string& why)
{
    why.clear();
    std::vector<Band> bands;
    try {
        for (std::size_t start = 0; start < size || bands.empty(); start += kBandBytes) {
            Band band;
            band.start = start;
            band.size = std::min(kBandBytes, size - start);
            bands.push_back(std::move(band));
            if (size == 0)
                break;
        }
    } catch (const std::bad_alloc&) {
        why = "out of memory";
        return false;
    }
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < bands.size(); i = next++)
            bands[i].done = DeflateBand(data, bands[i], i + 1 == bands.size(), level);
    };
    const std::size_t helpers =
        std::min<std::size_t>(bands.size(), static_cast<std::size_t>(std::max(1, threads))) - 1;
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

    uLong adler = 1;
    std::size_t total = 6;
    for (const Band& band : bands) {
        if (!band.done) {
            why = "out of memory";
            return false;
        }
        adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.size));
        total += band.out.size();
    }
    try {
        stream.clear();
        stream.reserve(total);
        // CMF: deflate with a 32 KB window; FLG: the level class, with the
        // check bits that make the pair a multiple of 31.
        stream.push_back(0x78);
        stream.push_back(level <= 1 ? 0x01 : level <= 5 ? 0x5E : level == 6 ? 0x9C : 0xDA);
        for (const Band& band : bands)
            stream.insert(stream.end(), band.out.begin(), band.out.end());
        PutBe32(stream, static_cast<std::uint32_t>(adler));
    } catch (const std::bad_alloc&) {
        why = "out of memory";
        return false;
    }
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
        std::vector<unsigned char> stored, head, tail;
        bool seenData = false, afterData = false;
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
                stored.insert(stored.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                              png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
                seenData = true;
            } else {
                afterData = afterData || seenData;
                std::vector<unsigned char>& part = seenData ? tail : head;
                part.insert(part.end(), png.begin() + static_cast<std::ptrdiff_t>(at),
                            png.begin() + static_cast<std::ptrdiff_t>(at + 12 + length));
            }
            at += 12 + length;
        }
        std::vector<unsigned char> filtered, stream;
        if (!seenData || rows > (std::uint64_t{1} << 40) || !Inflate(stored, filtered, rows)) {
            why = "the PNG's pixel data does not inflate to its rows";
            return false;
        }
        stored = std::vector<unsigned char>();
        if (!DeflateInBands(filtered.data(), filtered.size(), level, threads, stream, why))
            return false;
        std::vector<unsigned char> out;
        out.reserve(8 + head.size() + stream.size() + 12 * (stream.size() / kChunkBytes + 1) + tail.size());
        out.insert(out.end(), png.begin(), png.begin() + 8);
        out.insert(out.end(), head.begin() + 0, head.end());
        for (std::size_t from = 0; from < stream.size(); from += kChunkBytes)
            PutChunk(out, "IDAT", stream.data() + from, std::min(kChunkBytes, stream.size() - from));
        out.insert(out.end(), tail.begin(), tail.end());
        png.swap(out);
    } catch (const std::bad_alloc&) {
        why = "out of memory";
        return false;
    }
    return true;
}

} // namespace quorvant
