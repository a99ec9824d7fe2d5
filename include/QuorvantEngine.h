/* Quorvant image-abstraction engine: the public C interface of libQuorvantEngine.so. */
#ifndef QUORVANT_ENGINE_H
#define QUORVANT_ENGINE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Receives a picture: width, height, first byte of the top row, row stride in bytes,
   channels per pixel (3: blue, green, red) and the host's user value. The pixels are
   valid only during the call. */
typedef void (*qvtCopyOutCallback)(int width, int height, unsigned char* pixels, int stride, int channels,
                                   uintptr_t user);

#ifdef __cplusplus
}
#endif

#endif /* QUORVANT_ENGINE_H */
