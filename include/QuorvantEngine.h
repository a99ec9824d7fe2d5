/* Quorvant image-abstraction engine: the public C interface of libQuorvantEngine.so.
 *
 * Loading the library builds the default engine: the seven-stage graph with its parameters.
 * Every parameter change re-executes the stages that depend on it before the call returns,
 * ending in the picture callback. All functions return 1 for success and 0 for failure
 * (qvtSaveParameters: -1 for success) and run on the caller's thread. Diagnostics are printed
 * on standard output, or handed to a callback of the host's (qvtSetDiagnosticFn).
 *
 * The functions below without a handle drive the default engine. More engines can be made
 * with qvtCreateEngine: each has its own parameters, stages, picture, history, pixel limit,
 * last error and picture callback, and every function has a twin that takes the engine first
 * (qvtSetParameterFloat(name, value) and qvtEngineSetParameterFloat(engine, name, value)),
 * declared at the end of this header. Different engines may be used from different threads at
 * the same time. One engine is used by one thread at a time: a call made while another thread
 * is inside the same engine returns 0 at once and prints one line on standard error; calls
 * from the picture callback, on the calling thread, go ahead. Shared by all engines of the
 * process: the worker threads (engines running at once share them, so a picture may be
 * computed on fewer threads while others run; the results do not change), the table of
 * processor-specific kernels, and DevIL, which one engine at a time uses behind a lock. */
#ifndef QUORVANT_ENGINE_H
#define QUORVANT_ENGINE_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(QUORVANT_BUILDING_ENGINE)
#define QVT_API __attribute__((visibility("default")))
#else
#define QVT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Receives a picture: width, height, first byte of the top row, row stride in bytes,
   channels per pixel (3: blue, green, red) and the host's user value. The pixels are
   valid only during the call. */
typedef void (*qvtCopyOutCallback)(int width, int height, unsigned char* pixels, int stride, int channels,
                                   uintptr_t user);

/* Parameter type codes reported by qvtGetParameterType. */
enum { QVT_FLOAT = 0, QVT_INT = 1, QVT_UINT = 2, QVT_BOOL = 3 };

/* ---- Parameters (by exact, case-sensitive name; setters re-execute what depends on them) ---- */

/* Sets a parameter from text, parsed for its current type. */
QVT_API int qvtSetParameter(const char* name, const char* text);
/* Stores a signed integer and types the parameter as int. */
QVT_API int qvtSetParameterInt(const char* name, int32_t value);
/* Stores an unsigned integer and types the parameter as uint. */
QVT_API int qvtSetParameterUINT(const char* name, uint32_t value);
/* Stores a float and types the parameter as float. */
QVT_API int qvtSetParameterFloat(const char* name, float value);
/* Stores a bool (only the low 8 bits of value count: 256 is false) and types it as bool. */
QVT_API int qvtSetParameterBool(const char* name, int value);
/* Copies the value's text into buffer: at most size bytes, zero-filled, unterminated if it does not fit. */
QVT_API int qvtGetParameter(const char* name, char* buffer, int size);
/* Copies the value's 32 bits unchanged; qvtGetParameterUINT is the same function. */
QVT_API int qvtGetParameterInt(const char* name, int32_t* out);
QVT_API int qvtGetParameterUINT(const char* name, uint32_t* out);
/* Copies the value read as a float. */
QVT_API int qvtGetParameterFloat(const char* name, float* out);
/* Writes true when the value's first byte is not 0. */
QVT_API int qvtGetParameterBool(const char* name, bool* out);
/* Copies the reported range as floats; either pointer may be null. */
QVT_API int qvtGetMinMaxFloat(const char* name, float* min, float* max);
/* Copies the range's 32-bit words unchanged; qvtGetMinMaxUINT is the same function. */
QVT_API int qvtGetMinMaxInt(const char* name, int32_t* min, int32_t* max);
QVT_API int qvtGetMinMaxUINT(const char* name, uint32_t* min, uint32_t* max);
/* Copies the description into buffer, by the rule of qvtGetParameter. */
QVT_API int qvtGetComment(const char* name, char* buffer, int size);

/* Additions to the original interface, for hosts that build their controls: */
/* Copies the name at position index in byte order of names (0 past the end), by the rule of qvtGetParameter. */
QVT_API int qvtGetParameterName(unsigned int index, char* buffer, int size);
/* Writes the parameter's current type code (QVT_FLOAT, QVT_INT, QVT_UINT, QVT_BOOL). */
QVT_API int qvtGetParameterType(const char* name, int* type);

/* ---- Images and stages ---- */

/* Loads a picture (null: ask for one) and runs the whole graph; 1 when the file was read. */
QVT_API int qvtLoadImage(const char* path);
/* Writes the current final picture; the format follows the extension. */
QVT_API int qvtSaveImage(const char* path);
/* Sets the most pixels a picture may have to be loaded by this engine (0: the default, 100000000); 0 above
   268435456. */
QVT_API int qvtSetPixelLimit(uint64_t pixels);
/* Copies why this engine's last picture load or save failed (text to follow the file's name), always
   terminated; 0 if none. */
QVT_API int qvtGetLastError(char* buffer, int size);
/* Sets (or, with null, removes) the callback that receives every new final picture. */
QVT_API int qvtSetCopyOutFn(qvtCopyOutCallback fn, uintptr_t user);
/* Calls fn once with image index of a stage as 8-bit display pixels ("CopyOutProcess": the final picture). */
QVT_API int qvtGetImageViaCallback(const char* stage, unsigned int index, qvtCopyOutCallback fn, uintptr_t user);
/* Puts image index of a stage on the clipboard as a 32-bit bitmap. */
QVT_API int qvtCopyToClip(const char* stage, unsigned int index);
/* Writes the loaded picture's width, height and bytes per pixel (12 for Lab); any pointer may be null. */
QVT_API int qvtGetImageSize(int* width, int* height, int* bytesPerPixel);
/* 1 when a picture of non-zero size is loaded. */
QVT_API int qvtImageLoaded(void);
/* Switches a stage on and re-executes what depends on it. */
QVT_API int qvtActivate(const char* stage);
/* Switches a stage off and re-executes what depends on it. */
QVT_API int qvtDeactivate(const char* stage);
/* qvtActivate when the low 8 bits of on are not 0, else qvtDeactivate. */
QVT_API int qvtActivation(const char* stage, int on);

/* ---- The list of stages ---- */

/* The number of stages (7). */
QVT_API int qvtGetStageCount(void);
/* Copies the name of the stage at position index, in the order the pictures flow through them
   ("LoadProcess" first, "CopyOutProcess" last; 0 past the end), by the rule of qvtGetParameter. */
QVT_API int qvtGetStageName(unsigned int index, char* buffer, int size);
/* Copies the name of image index of a stage, the index qvtGetImageViaCallback takes ("Edges" for
   "DoGProcess" 0; "Final" for "CopyOutProcess" 0, the final picture), by the rule of
   qvtGetParameter; 0 for an unknown stage or past its images. */
QVT_API int qvtGetStageImageName(const char* stage, unsigned int index, char* buffer, int size);
/* Additions for hosts that group their controls by stage: copy a label for people ("Warp
   sharpening") and the prefix the names of the stage's parameters share ("WarpSharp"; "" for the
   stages whose parameters have none), by the rule of qvtGetParameter; 0 for an unknown stage. */
QVT_API int qvtGetStageLabel(const char* stage, char* buffer, int size);
QVT_API int qvtGetStageParameterGroup(const char* stage, char* buffer, int size);

/* ---- Pictures from memory ---- */

/* Pixel layouts of qvtLoadImageFromMemory: 8-bit samples, one (grey), three or four per pixel,
   in the order the name gives. */
enum { QVT_GREY = 1, QVT_BGR = 2, QVT_RGB = 3, QVT_BGRA = 4, QVT_RGBA = 5 };

/* Loads a picture from memory and runs the whole graph, exactly as qvtLoadImage does with a file
   holding these pixels (same conversion, SwapRedBlue included); the pixels are copied, and alpha
   is dropped. pixels is the top row's first byte, stride the bytes from one row to the next (at
   least width times the bytes per pixel). The copy stays the load stage's source, also for the
   reload of qvtLoadParameters, until the next qvtLoadImage or qvtLoadImageFromMemory. A null
   pointer, a size below 1, a short stride, a size the engine cannot hold or an unknown layout
   prints the reason, returns 0 and keeps the previous picture. */
QVT_API int qvtLoadImageFromMemory(const unsigned char* pixels, int width, int height, int stride, int layout);

/* ---- Pictures of 16 bits a sample ---- */

/* Receives a picture of 16-bit samples: width, height, first sample of the top row, row stride
   in bytes, channels per pixel (1: grey; 3: blue, green, red) and the host's user value. The
   samples are valid only during the call. */
typedef void (*qvtCopyOut16Callback)(int width, int height, const uint16_t* pixels, int stride, int channels,
                                     uintptr_t user);

/* qvtLoadImageFromMemory for 16-bit samples (0 to 65535, in the machine's byte order), in the
   same layouts: each sample is divided by 65535 on its way into Lab, so no precision is lost to
   8 bits. stride is in bytes, even, at least width times 2 times the samples per pixel; pixels
   must be 2-byte aligned. The copy stays the load stage's source as with 8 bits. */
QVT_API int qvtLoadImageFromMemory16(const uint16_t* pixels, int width, int height, int stride, int layout);
/* qvtGetImageViaCallback in 16 bits: Lab images become blue, green, red by the same conversion
   with 65535 for 255, lightness images grey (100 giving 65535), other float images their
   samples times 65535; "CopyOutProcess" gives the final picture. 0 when the stage or the image
   does not exist or holds no picture. */
QVT_API int qvtGetImage16ViaCallback(const char* stage, unsigned int index, qvtCopyOut16Callback fn, uintptr_t user);

/* ---- Stage images as the engine holds them ---- */

/* Receives an image of float samples: width, height, first sample of the top row, row stride in
   bytes, samples per pixel (3: L*, a*, b* for Lab images; 1 for lightness and edge images) and
   the host's user value. The samples are valid only during the call. */
typedef void (*qvtCopyOutFloatCallback)(int width, int height, const float* pixels, int stride, int channels,
                                        uintptr_t user);
/* Addition: calls fn once with image index of a stage as its float samples, unconverted;
   "CopyOutProcess" gives the Lab picture the final picture is converted from. 0 when the stage
   or the image does not exist or holds no picture. */
QVT_API int qvtGetImageFloatViaCallback(const char* stage, unsigned int index, qvtCopyOutFloatCallback fn,
                                        uintptr_t user);

/* ---- Parameter sets ---- */

/* Saves every parameter to an XML file; -1 on success, 0 when it could not be written
   (an existing file is then left as it was). */
QVT_API int qvtSaveParameters(const char* path);
/* Loads a parameter file and replays its bilateral iterations; 0 when the file cannot be
   opened (nothing changes) or the picture cannot be read again. */
QVT_API int qvtLoadParameters(const char* path);
/* Restores every parameter to its built-in default and recomputes the picture. */
QVT_API int qvtResetParameters(void);

/* ---- Starting afresh ---- */

/* Addition: destroys the engine and builds a fresh one, exactly as unloading and loading the
   library again would (the same lines are printed): no picture, every parameter at its default,
   no history and no picture callback. Use it instead of unloading the library. */
QVT_API int qvtRestart(void);

/* ---- Diagnostics ---- */

/* Receives a piece of an engine's diagnostic text: length bytes from text (not terminated), and
   the host's user value. Every piece is one or more whole lines, each ending with a line feed;
   the pieces in order are exactly the bytes standard output would have got. The text is valid
   only during the call. The callback runs on the thread that called into the engine, inside
   that call: it must not call into the same engine from another thread. */
typedef void (*qvtDiagnosticCallback)(const char* text, int length, uintptr_t user);

/* Addition: sends the default engine's diagnostic lines to fn instead of standard output (null:
   standard output again). Engines made by qvtCreateEngine afterwards start with the same
   callback, so their creation lines go to it too; engines made before keep theirs. A restart
   keeps an engine's callback. fn must stay callable while an engine sends to it: until it is
   replaced, the engine destroyed or the library unloaded (whose lines go to it too). */
QVT_API int qvtSetDiagnosticFn(qvtDiagnosticCallback fn, uintptr_t user);

/* Addition, defined by the host, not the library: the lines of the library's own load (the
   default engine's creation) are printed before any function can be called. A host that loads
   the library (a plug-in that links it, or a program) and must keep even those off standard
   output defines this function, exported (default visibility; a program links with
   -Wl,--export-dynamic-symbol=qvtDiagnosticFnAtLoad). While being loaded, before it prints
   anything, the library calls it once, if it can be found among the symbols the library's
   references resolve against, and uses its result as if given to qvtSetDiagnosticFn (null:
   standard output; *user, 0 on entry, is the user value). */
qvtDiagnosticCallback qvtDiagnosticFnAtLoad(uintptr_t* user);

/* ---- Engines ---- */

/* An engine: created by qvtCreateEngine, destroyed by qvtDestroyEngine. */
typedef struct qvtEngine qvtEngine;

/* Builds a new engine, as loading the library builds the default one (the same lines are
   printed, on standard output or to the callback qvtSetDiagnosticFn gave): no picture, every parameter at its default, no history, no
   picture callback, the default pixel limit. Null when it cannot be built, with one line on
   standard error. Engines the host has not destroyed are destroyed when the library is
   unloaded. */
QVT_API qvtEngine* qvtCreateEngine(void);
/* Destroys an engine (null: nothing); the handle is invalid afterwards. While another thread,
   or this thread's picture callback, is inside the engine, it is refused with one line on
   standard error and the engine stays. */
QVT_API void qvtDestroyEngine(qvtEngine* engine);

/* The twins of every function above, on the given engine, with the same arguments after it
   and the same results. A null engine returns 0 with one line on standard error. */
QVT_API int qvtEngineSetParameter(qvtEngine* engine, const char* name, const char* text);
QVT_API int qvtEngineSetParameterInt(qvtEngine* engine, const char* name, int32_t value);
QVT_API int qvtEngineSetParameterUINT(qvtEngine* engine, const char* name, uint32_t value);
QVT_API int qvtEngineSetParameterFloat(qvtEngine* engine, const char* name, float value);
QVT_API int qvtEngineSetParameterBool(qvtEngine* engine, const char* name, int value);
QVT_API int qvtEngineGetParameter(qvtEngine* engine, const char* name, char* buffer, int size);
QVT_API int qvtEngineGetParameterInt(qvtEngine* engine, const char* name, int32_t* out);
QVT_API int qvtEngineGetParameterUINT(qvtEngine* engine, const char* name, uint32_t* out);
QVT_API int qvtEngineGetParameterFloat(qvtEngine* engine, const char* name, float* out);
QVT_API int qvtEngineGetParameterBool(qvtEngine* engine, const char* name, bool* out);
QVT_API int qvtEngineGetMinMaxFloat(qvtEngine* engine, const char* name, float* min, float* max);
QVT_API int qvtEngineGetMinMaxInt(qvtEngine* engine, const char* name, int32_t* min, int32_t* max);
QVT_API int qvtEngineGetMinMaxUINT(qvtEngine* engine, const char* name, uint32_t* min, uint32_t* max);
QVT_API int qvtEngineGetComment(qvtEngine* engine, const char* name, char* buffer, int size);
QVT_API int qvtEngineGetParameterName(qvtEngine* engine, unsigned int index, char* buffer, int size);
QVT_API int qvtEngineGetParameterType(qvtEngine* engine, const char* name, int* type);

QVT_API int qvtEngineLoadImage(qvtEngine* engine, const char* path);
QVT_API int qvtEngineSaveImage(qvtEngine* engine, const char* path);
QVT_API int qvtEngineSetPixelLimit(qvtEngine* engine, uint64_t pixels);
QVT_API int qvtEngineGetLastError(qvtEngine* engine, char* buffer, int size);
QVT_API int qvtEngineSetCopyOutFn(qvtEngine* engine, qvtCopyOutCallback fn, uintptr_t user);
/* Sends this engine's diagnostic lines to fn (null: standard output); other engines keep theirs. */
QVT_API int qvtEngineSetDiagnosticFn(qvtEngine* engine, qvtDiagnosticCallback fn, uintptr_t user);
QVT_API int qvtEngineGetImageViaCallback(qvtEngine* engine, const char* stage, unsigned int index,
                                         qvtCopyOutCallback fn, uintptr_t user);
QVT_API int qvtEngineCopyToClip(qvtEngine* engine, const char* stage, unsigned int index);
QVT_API int qvtEngineGetImageSize(qvtEngine* engine, int* width, int* height, int* bytesPerPixel);
QVT_API int qvtEngineImageLoaded(qvtEngine* engine);
QVT_API int qvtEngineActivate(qvtEngine* engine, const char* stage);
QVT_API int qvtEngineDeactivate(qvtEngine* engine, const char* stage);
QVT_API int qvtEngineActivation(qvtEngine* engine, const char* stage, int on);

QVT_API int qvtEngineGetStageCount(qvtEngine* engine);
QVT_API int qvtEngineGetStageName(qvtEngine* engine, unsigned int index, char* buffer, int size);
QVT_API int qvtEngineGetStageImageName(qvtEngine* engine, const char* stage, unsigned int index, char* buffer,
                                       int size);
QVT_API int qvtEngineGetStageLabel(qvtEngine* engine, const char* stage, char* buffer, int size);
QVT_API int qvtEngineGetStageParameterGroup(qvtEngine* engine, const char* stage, char* buffer, int size);

QVT_API int qvtEngineLoadImageFromMemory(qvtEngine* engine, const unsigned char* pixels, int width, int height,
                                         int stride, int layout);
QVT_API int qvtEngineLoadImageFromMemory16(qvtEngine* engine, const uint16_t* pixels, int width, int height, int stride,
                                           int layout);
QVT_API int qvtEngineGetImage16ViaCallback(qvtEngine* engine, const char* stage, unsigned int index,
                                           qvtCopyOut16Callback fn, uintptr_t user);
QVT_API int qvtEngineGetImageFloatViaCallback(qvtEngine* engine, const char* stage, unsigned int index,
                                              qvtCopyOutFloatCallback fn, uintptr_t user);

QVT_API int qvtEngineSaveParameters(qvtEngine* engine, const char* path);
QVT_API int qvtEngineLoadParameters(qvtEngine* engine, const char* path);
QVT_API int qvtEngineResetParameters(qvtEngine* engine);
/* Rebuilds this engine afresh, as qvtRestart does the default engine; the handle stays valid. */
QVT_API int qvtEngineRestart(qvtEngine* engine);

#ifdef __cplusplus
}
#endif

#endif /* QUORVANT_ENGINE_H */
