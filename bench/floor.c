/* The least a process can do to deliver the report: the same bytes in
 * the same 92 writes, straight to the kernel, and nothing else. */
#include <unistd.h>

static void put(const char* text, size_t length)
{
    ssize_t written = write(STDOUT_FILENO, text, length);
    (void)written;
}

int main(void)
{
    char line[4] = {0, 0, 0, '\n'};
    for (char first = '1'; first <= '9'; ++first) {
        for (char middle = '0'; middle <= '9'; ++middle) {
            line[0] = first;
            line[1] = middle;
            line[2] = first;
            put(line, sizeof line);
        }
    }
    put("\n", 1);
    put("90", 2);
    return 0;
}
