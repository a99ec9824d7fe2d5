#pragma once
// A process-wide clipboard that holds one bitmap, with the open, empty,
// set-data and close steps of a desktop clipboard. Where a desktop session is
// present (WAYLAND_DISPLAY or DISPLAY set) and its clipboard tool (wl-copy or
// xclip) is on the PATH, a bitmap put on the clipboard is also handed to the
// desktop clipboard as a PNG picture. Failures leave errno set, so that the
// caller can print the system's text for them.
#include <cstdint>
#include <vector>

namespace Quorvant {

// Describes a 32-bit device-dependent bitmap: rows top row first, each
// bmWidthBytes long, pixels as blue, green, red, unused.
struct BitmapRecord {
    std::int32_t bmType = 0;
    std::int32_t bmWidth = 0;
    std::int32_t bmHeight = 0;
    std::int32_t bmWidthBytes = 0;
    std::uint16_t bmPlanes = 0;
    std::uint16_t bmBitsPixel = 0;
    void* bmBits = nullptr;
};

// A bitmap made from a record: the record's fields and its own copy of the
// pixels (record.bmBits points at pixels).
struct Bitmap {
    BitmapRecord record;
    std::vector<unsigned char> pixels;
};
using BitmapHandle = Bitmap*;

// Copies the record and its pixels. Null with errno EINVAL for a record that
// is not one plane of 32 bits with a positive size, a row of at least 4 bytes
// per pixel and pixels; null with ENOMEM when memory is missing.
BitmapHandle CreateBitmapIndirect(const BitmapRecord& record);
void DeleteBitmap(BitmapHandle bitmap);

// False with EBUSY when the clipboard is open already.
bool OpenClipboard();
// Drops the content. False with EPERM when the clipboard is not open.
bool EmptyClipboard();
// Gives the bitmap to the clipboard, which owns it from then on. False (the
// caller keeps the bitmap) with EPERM when the clipboard is not open, EINVAL
// for a null bitmap, or the error of the desktop hand-over (EIO when the
// desktop's tool reports a failure).
bool SetClipboardBitmap(BitmapHandle bitmap);
// False with EPERM when the clipboard is not open.
bool CloseClipboard();

// What the clipboard holds: a copy of its bitmap (out.record.bmBits points at
// out.pixels). False when it holds none.
bool ReadClipboardBitmap(Bitmap& out);

// The PNG picture (8-bit RGB) of a bitmap, as handed to the desktop.
std::vector<unsigned char> EncodeBitmapPng(const Bitmap& bitmap);

} // namespace Quorvant
