/* The floor of an extraction: writes, on 4 threads into the current directory, as many files of
 * the sizes listed in SIZES (one size in bytes a line, in archive order) as an extractor would
 * write, without reading or inflating anything. What is left of an extractor's time above this
 * is its own.
 *
 *   write_floor SIZES [ARCHIVE]     (the archive, named as to the extractors, is not read)
 */
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

enum { kThreads = 4, kChunk = 1 << 20 };

static long long *sizes;
static size_t count;
static char chunk[kChunk];

static void *WriteShare(void *arg) {
    const size_t first = (size_t)arg;
    char name[32];
    for (size_t i = first; i < count; i += kThreads) {
        snprintf(name, sizeof name, "f%zu", i);
        int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) exit(1);
        for (long long left = sizes[i]; left > 0;) {
            ssize_t n = write(fd, chunk, left < kChunk ? (size_t)left : kChunk);
            if (n <= 0) exit(1);
            left -= n;
        }
        close(fd);
    }
    return NULL;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: write_floor SIZES [ARCHIVE]\n");
        return 2;
    }
    FILE *in = fopen(argv[1], "r");
    if (in == NULL) return 1;
    size_t room = 1024;
    sizes = malloc(room * sizeof *sizes);
    long long size;
    while (fscanf(in, "%lld", &size) == 1) {
        if (count == room) sizes = realloc(sizes, (room *= 2) * sizeof *sizes);
        sizes[count++] = size;
    }
    fclose(in);
    pthread_t threads[kThreads];
    for (size_t t = 0; t < kThreads; ++t) pthread_create(&threads[t], NULL, WriteShare, (void *)t);
    for (size_t t = 0; t < kThreads; ++t) pthread_join(threads[t], NULL);
    free(sizes);
    return 0;
}
