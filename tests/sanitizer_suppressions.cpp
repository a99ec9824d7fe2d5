// Leaks that belong to a library we call, not to the engine, kept out of the
// leak checker's report in the sanitizer build.
//
// DevIL 1.7.8's PNG reader leaks its row-pointer array (8 bytes per row) when
// libpng gives up on a damaged file; the loading test with a truncated PNG
// reaches it. The leak's stack holds only DevIL's allocator below the
// interceptor, so the suppression names the library. Every buffer the engine
// allocates itself is still checked, and the tests check separately that no
// DevIL image is left behind (ilIsImage).
//
// x265, the HEVC encoder libheif uses for HEIC outputs, keeps one buffer of
// its own for the life of the process; the command links this file too in
// the sanitizer build, for its HEIC outputs.
//
// dav1d, the AV1 decoder libheif uses for AVIF inputs, leaves two of its
// aligned frame buffers behind when libheif abandons a damaged AVIF mid-way
// (found by the fuzzer of the hosts' picture layer); the stack holds only
// dav1d's allocator, so the suppression names the library.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libIL.so\nleak:libx265.so\nleak:libdav1d.so\n";
}
