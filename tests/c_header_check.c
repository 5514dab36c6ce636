/* The public header must be usable from plain C. */
#include "ombrel.h"

#include <stdio.h>
#include <string.h>

int main(void)
{
    char text[32];
    int length = ombrel_version(text, sizeof text);
    ombrel_instance *instance = ombrel_open(16000, 512);
    ombrel_value v = ombrel_int(3);
    int32_t back = 0;
    /* The chain stops at the first failure, so a NULL instance never reaches ombrel_set. The
       length excludes the terminator: 6 + 1 + 8 = 15. */
    int ok = instance != NULL && ombrel_set(instance, OMBREL_KEY_PPQ, ombrel_int(480)) &&
             ombrel_get(instance, OMBREL_KEY_PPQ, &back) && back == 480 && v.i == 3 &&
             length == 15 && strcmp(text, "2.7.58 20250721") == 0;
    /* Takes the handle's address because the handle must read NULL afterwards, which is checked
       next. */
    ombrel_close(&instance);
    if (!ok || instance != NULL) {
        fprintf(stderr, "public header check failed\n");
        return 1;
    }
    return 0;
}
