/* The "new version" of the update tests: records the arguments it was started with, one per
   line, in the file $LEAFDOCK_TEST_RELAUNCH_LOG, and ends. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    const char* log = getenv("LEAFDOCK_TEST_RELAUNCH_LOG");
    if (log == NULL) {
        return 2;
    }
    FILE* file = fopen(log, "w");
    if (file == NULL) {
        return 3;
    }
    for (int index = 1; index < argc; index++) {
        fprintf(file, "%s\n", argv[index]);
    }
    return fclose(file) == 0 ? 0 : 4;
}
