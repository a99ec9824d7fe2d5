/* The C side of the Python overhead benchmark: loads a raw blue-green-red
 * picture from a file, then times REPEATS rounds of what a host does for one
 * picture in memory: qvtLoadImageFromMemory (copy in and the whole wave) and
 * the copy of the final picture out of the callback. Prints the median and
 * the fastest round in milliseconds on one line of standard output, then the
 * time of the first picture, untimed among the rounds: what a one-shot run
 * pays, with the engine's buffers new and its threads not yet started (with
 * "all": every round, in order); the engine's diagnostics go to /dev/null.
 *
 *   quorvant-memory-wave LIBRARY RAWFILE WIDTH HEIGHT REPEATS [all] */
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "QuorvantEngine.h"

static unsigned char* g_out;
static size_t g_outSize;

static void CopyOut(int width, int height, unsigned char* pixels, int stride, int channels, uintptr_t user)
{
    (void)user;
    const size_t row = (size_t)width * (size_t)channels;
    if (g_outSize < row * (size_t)height) {
        free(g_out);
        g_outSize = row * (size_t)height;
        g_out = malloc(g_outSize);
    }
    for (int y = 0; y < height && g_out; ++y)
        memcpy(g_out + (size_t)y * row, pixels + (size_t)y * (size_t)stride, row);
}

static double Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static int Ascending(const void* a, const void* b)
{
    const double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

int main(int argc, char** argv)
{
    if (argc != 6 && !(argc == 7 && strcmp(argv[6], "all") == 0)) {
        fprintf(stderr, "usage: %s LIBRARY RAWFILE WIDTH HEIGHT REPEATS [all]\n", argv[0]);
        return 2;
    }
    const int width = atoi(argv[3]), height = atoi(argv[4]), repeats = atoi(argv[5]);
    const size_t bytes = (size_t)width * (size_t)height * 3;
    unsigned char* pixels = malloc(bytes ? bytes : 1);
    FILE* f = fopen(argv[2], "rb");
    if (!pixels || !f || fread(pixels, 1, bytes, f) != bytes || repeats < 1) {
        fprintf(stderr, "%s: cannot read %zu bytes of pixels from %s\n", argv[0], bytes, argv[2]);
        return 1;
    }
    fclose(f);

    /* Results go to the original standard output; the engine's lines are dropped. */
    fflush(stdout);
    FILE* results = fdopen(dup(1), "w");
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    close(devnull);

    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "%s: %s\n", argv[0], dlerror());
        return 1;
    }
    int (*setCopyOut)(qvtCopyOutCallback, uintptr_t) =
        (int (*)(qvtCopyOutCallback, uintptr_t))dlsym(library, "qvtSetCopyOutFn");
    int (*load)(const unsigned char*, int, int, int, int) =
        (int (*)(const unsigned char*, int, int, int, int))dlsym(library, "qvtLoadImageFromMemory");
    if (!setCopyOut || !load) {
        fprintf(stderr, "%s: the library lacks qvtSetCopyOutFn or qvtLoadImageFromMemory\n", argv[0]);
        return 1;
    }
    setCopyOut(CopyOut, 0);
    double* rounds = malloc(sizeof(double) * (size_t)repeats);
    const double firstStart = Now();
    if (!load(pixels, width, height, width * 3, QVT_BGR)) { /* warm-up */
        fprintf(stderr, "%s: the picture was refused\n", argv[0]);
        return 1;
    }
    const double first = Now() - firstStart;
    for (int i = 0; i < repeats; ++i) {
        srand(1);
        const double start = Now();
        load(pixels, width, height, width * 3, QVT_BGR);
        rounds[i] = Now() - start;
    }
    if (argc == 7) {
        for (int i = 0; i < repeats; ++i)
            fprintf(results, "%s%.3f", i ? " " : "", rounds[i]);
        fprintf(results, "\n");
    } else {
        qsort(rounds, (size_t)repeats, sizeof(double), Ascending);
        fprintf(results, "median_ms %.3f min_ms %.3f first_ms %.3f\n", rounds[repeats / 2], rounds[0], first);
    }
    fclose(results);
    free(rounds);
    free(pixels);
    free(g_out);
    return 0;
}
