/* A minimal host of the engine: load a picture, change one parameter, and
   receive each new picture through the callback. Build it with
   cc example_host.c $(pkg-config --cflags --libs quorvant) -o example_host */
#include <stdio.h>

#include "QuorvantEngine.h"

static void on_picture(int width, int height, unsigned char* pixels, int stride, int channels, uintptr_t user)
{
    /* pixels: rows top first, blue-green-red, valid only during this call */
    unsigned long* count = (unsigned long*)user;
    ++*count;
    printf("picture %lu: %d x %d, %d bytes per row, %d channels, first pixel B=%u G=%u R=%u\n", *count, width, height,
           stride, channels, pixels[0], pixels[1], pixels[2]);
}

int main(int argc, char** argv)
{
    unsigned long pictures = 0;
    const char* input = argc > 1 ? argv[1] : "samples/coffee.png";
    const char* output = argc > 2 ? argv[2] : "example-host.png";

    qvtSetCopyOutFn(on_picture, (uintptr_t)&pictures);
    if (!qvtLoadImage(input)) { /* runs the whole graph, then the callback */
        fprintf(stderr, "cannot read %s\n", input);
        return 1;
    }
    qvtSetParameterUINT("QuantLevels", 5); /* re-executes only what depends on it */
    qvtSetParameterFloat("DoGSoftness", 0.3f);
    if (!qvtSaveImage(output)) {
        fprintf(stderr, "cannot write %s\n", output);
        return 1;
    }
    fprintf(stderr, "%lu pictures, the last one saved as %s\n", pictures, output);
    return 0;
}
