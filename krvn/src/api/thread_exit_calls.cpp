// Functions run on a library thread before it ends.
#include "solve/thread_exit.h"
#include "krvn.h"

int KRVNatthreadexit(void (*f)(void *data), void *data)
{
    return krvn::at_thread_exit(f, data) ? 0 : 1;
}
